// The message that ends a launch's busy pointer, and how client messages
// carry it.

#include "VuroDesktop/StartupFeedback.hpp"

#include <gtest/gtest.h>

#include <QByteArray>

namespace vuro {
namespace {

TEST(StartupFeedback, TheRemoveMessageEscapesWhatWouldEndItsValue) {
  const struct {
    const char* what;
    QByteArray id;
    QByteArray message;
  } cases[] = {
      {"GNOME's kind of id", "gnome-shell/Tokvane/1234-5-host_TIME42",
       "remove: ID=gnome-shell/Tokvane/1234-5-host_TIME42"},
      {"a space", "a b", "remove: ID=a\\ b"},
      {"a double quote", "a\"b", "remove: ID=a\\\"b"},
      {"a backslash", "a\\b", "remove: ID=a\\\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StartupFeedback::removeMessage(c.id), c.message);
  }
}

TEST(StartupFeedback, AMessageTravelsInTwentyBytePiecesEndingWithItsNul) {
  const struct {
    qsizetype length;
    size_t pieces;
  } cases[] = {{1, 1}, {19, 1}, {20, 2}, {39, 2}, {40, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    QByteArray message(c.length, 'x');
    message[0] = 'r';
    message[c.length - 1] = 'z';
    const std::vector<StartupFeedback::Piece> pieces = StartupFeedback::pieces(message);
    ASSERT_EQ(pieces.size(), c.pieces);
    QByteArray joined;
    for (const StartupFeedback::Piece& piece : pieces)
      joined.append(piece.data(), static_cast<qsizetype>(piece.size()));
    // The message, its NUL, and NULs up to the end of the last piece.
    EXPECT_EQ(joined.left(c.length), message);
    EXPECT_EQ(joined.mid(c.length), QByteArray(joined.size() - c.length, '\0'));
  }
}

}  // namespace
}  // namespace vuro
