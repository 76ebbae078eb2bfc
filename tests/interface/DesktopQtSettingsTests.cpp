// The suites' main drops the Qt settings a desktop session may export
// (tests/qtmain/DesktopQtSettings.hpp); ctest runs these cases once more
// with every one of them set, as from a desktop's terminal.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <cstdlib>

#include "tests/qtmain/DesktopQtSettings.hpp"

namespace tokvane {
namespace {

TEST(DesktopQtSettings, NoneIsLeftForQt) {
  for (const char* name : testing::desktopQtSettings) {
    const char* value = std::getenv(name);
    EXPECT_TRUE(value == nullptr) << name << "=" << value;
  }
}

TEST(DesktopQtSettings, TheSuitesDrawInFusionAtNinetySixDotsAndOnePixelPerPoint) {
  EXPECT_EQ(QApplication::style()->name().toStdString(), "fusion");
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->logicalDotsPerInch(), 96);
  EXPECT_EQ(screen->devicePixelRatio(), 1);
  EXPECT_EQ(qApp->devicePixelRatio(), 1);
}

}  // namespace
}  // namespace tokvane
