/*
 * Tests ProgramIdentity: that wmClass keeps or fills the instance field of a window's class and
 * always puts the given entry name in the class field, and that building an identity sets the
 * application's desktop file name and a window icon that actually renders.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <cstddef>

#include "TokvaneQt/Identity/ProgramIdentity.hpp"

namespace tokvane {
namespace {

// The bytes of a literal, its inner NULs included.
template <std::size_t N>
QByteArray bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, so N - 1 keeps every byte before it, inner NULs included:
  // bytes("a\0") is the two bytes 'a' and NUL.
  return QByteArray(text, N - 1);
}

TEST(ProgramIdentity, TheClassIsTheEntrysAndTheInstanceStays) {
  struct Case {
    const char* name;
    QByteArray current;
    QByteArray expected;
  };
  // The value is instance then class, each ended by a NUL. Empty input gets the entry name in both
  // fields, and an instance that lacks its NUL still gets one before the class.
  const Case cases[] = {
      {"as Qt set it", bytes("tokvane-widgets\0tokvane-widgets\0"),
       bytes("tokvane-widgets\0app.tokvane.TokvaneWidgets\0")},
      {"an instance chosen with -name", bytes("mine\0Tokvane\0"), bytes("mine\0app.tokvane.TokvaneWidgets\0")},
      {"unset", QByteArray(), bytes("app.tokvane.TokvaneWidgets\0app.tokvane.TokvaneWidgets\0")},
      {"an instance without its NUL", bytes("tokvane"), bytes("tokvane\0app.tokvane.TokvaneWidgets\0")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramIdentity::wmClass(c.current, "app.tokvane.TokvaneWidgets"), c.expected) << c.name;
  }
}

TEST(ProgramIdentity, SetsTheDesktopFileNameAndTheIconOfEveryWindow) {
  // The identity is made only for what it sets on QGuiApplication, which the checks below read
  // back.
  const ProgramIdentity identity("app.tokvane.TokvaneWidgets", ProgramIdentity::applicationIcon());
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("app.tokvane.TokvaneWidgets"));
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  // A non-null icon can still hold no image; a 48 px pixmap shows that it draws.
  EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}

}  // namespace
}  // namespace tokvane
