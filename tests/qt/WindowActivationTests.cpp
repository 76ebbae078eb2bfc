#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>

#include "TokvaneQt/Windows/WindowActivation.hpp"

namespace tokvane {
namespace {

TEST(WindowActivation, UserActionsNestAndEnd) {
  EXPECT_EQ(WindowActivation::currentUserAction(), std::nullopt);
  {
    const WindowActivation::UserAction outer(1000);
    EXPECT_EQ(WindowActivation::currentUserAction(), 1000U);
    {
      // A host that gives no time: nothing known inside.
      const WindowActivation::UserAction inner(0);
      EXPECT_EQ(WindowActivation::currentUserAction(), std::nullopt);
    }
    EXPECT_EQ(WindowActivation::currentUserAction(), 1000U);
  }
  EXPECT_EQ(WindowActivation::currentUserAction(), std::nullopt);
}

TEST(WindowActivation, ServerTimesCompareAcrossTheWrap) {
  struct Case {
    quint32 a, b;
    bool after;
  };
  const Case cases[] = {
      {2, 1, true},
      {1, 2, false},
      {5, 5, false},
      {0x00000010U, 0xFFFFFFF0U, true},  // just past the wrap
      {0xFFFFFFF0U, 0x00000010U, false},
      {0x7FFFFFFFU, 0, true},
      {0x80000000U, 0, false},  // half the clock ahead reads as behind
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowActivation::isAfter(c.a, c.b), c.after) << c.a << " vs " << c.b;
  }
}

TEST(WindowActivation, WithoutAnX11DisplayItOnlyMakesTheNativeWindow) {
  QWidget window;
  const WindowActivation::UserAction action(42);
  QElapsedTimer timer;
  timer.start();
  WindowActivation::prepare(window);
  EXPECT_TRUE(window.testAttribute(Qt::WA_WState_Created));
  EXPECT_FALSE(window.isVisible());
  EXPECT_LT(timer.elapsed(), 400);  // no wait for an answer that never comes
  WindowActivation::bringToFront(window);
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tokvane
