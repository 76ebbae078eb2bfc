/*
 * Checks that ActivationToken accepts only non-empty tokens of at most maxLength printable ASCII
 * characters, and that adopt writes a token into XDG_ACTIVATION_TOKEN only when that rule accepts
 * it. The first test runs a table of named cases through isPlausible, each under SCOPED_TRACE so a
 * failure names its row; the second drives adopt against the real process environment.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include "TokvaneQt/Windows/ActivationToken.hpp"

namespace tokvane {
namespace {

// The rows bracket the length limit at maxLength and maxLength + 1, and cover each kind of
// character refused: control characters, DEL, a letter above ASCII and a character needing a
// surrogate pair.
TEST(ActivationToken, OnlyShortPrintableASCIIIsPlausible) {
  struct Case {
    const char* what;
    QString token;
    bool plausible;
  };
  const Case cases[] = {
      {"a desktop's token", QStringLiteral("kwin-3_1716902233"), true},
      {"a UUID", QStringLiteral("f81d4fae-7dec-11d0-a765-00a0c91e6bf6"), true},
      {"every printable character", QStringLiteral(" !~/:=+"), true},
      {"the longest allowed", QString(ActivationToken::maxLength, u'x'), true},
      {"empty", QString(), false},
      {"one too long", QString(ActivationToken::maxLength + 1, u'x'), false},
      {"200,000 bytes", QString(200000, u'x'), false},
      {"a line feed", QStringLiteral("abc\ndef"), false},
      {"a tab", QStringLiteral("abc\tdef"), false},
      {"a NUL", QString(QChar(0)) + QStringLiteral("abc"), false},
      {"DEL", QStringLiteral("abc\x7f"), false},
      {"a letter beyond ASCII", QStringLiteral("caf\u00e9"), false},
      {"an emoji", QStringLiteral("token-\U0001F600"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ActivationToken::isPlausible(c.token), c.plausible);
  }
}

TEST(ActivationToken, OnlyAPlausibleTokenEntersTheEnvironment) {
  // Clearing first means the IsSet check below sees only what adopt did, not anything the test run
  // inherited.
  qunsetenv("XDG_ACTIVATION_TOKEN");
  EXPECT_FALSE(ActivationToken::adopt(QString(200000, u'x')));
  EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));

  EXPECT_TRUE(ActivationToken::adopt(QStringLiteral("token-1")));
  EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-1"));
  // A refused one leaves the last good token as it was.
  EXPECT_FALSE(ActivationToken::adopt(QStringLiteral("bad\ntoken")));
  EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-1"));
  // Unset again so no later test in the same process starts with this token set.
  qunsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace
}  // namespace tokvane
