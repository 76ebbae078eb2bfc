// The portal's answers, the single instance's interface, and the observer that
// keeps the status title current.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QMetaClassInfo>
#include <QDBusVariant>
#include <deque>

#include "Tokvane/App/ObservingUpdater.hpp"
#include "Tokvane/App/SingleInstance.hpp"
#include "TokvaneQt/Appearance/ColorSchemePortal.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"

namespace tokvane {
namespace {

TEST(ColorSchemePortal, AnswersUnwrapFromOneOrTwoVariants) {
  // A bare unsigned answer and one wrapped in a single QDBusVariant both unwrap to their number.
  EXPECT_EQ(ColorSchemePortal::unwrap(QVariant(1u)), 1u);
  EXPECT_EQ(ColorSchemePortal::unwrap(QVariant::fromValue(QDBusVariant(QVariant(2u)))), 2u);
  // Version 1 of the portal: a variant inside a variant.
  EXPECT_EQ(
      ColorSchemePortal::unwrap(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))))),
      1u);
  // A string, a negative int and an empty variant each give std::nullopt rather than a number.
  EXPECT_EQ(ColorSchemePortal::unwrap(QVariant(QStringLiteral("dark"))), std::nullopt);
  EXPECT_EQ(ColorSchemePortal::unwrap(QVariant(-1)), std::nullopt);
  EXPECT_EQ(ColorSchemePortal::unwrap(QVariant()), std::nullopt);
}

TEST(SingleInstance, AnswersTheInterfaceTheContractNames) {
  const QMetaObject& adaptor = ApplicationAdaptor::staticMetaObject;
  // indexOfClassInfo returns -1 when the adaptor declares no such entry, so the ASSERT stops
  // before classInfo gets a bad index.
  const int index = adaptor.indexOfClassInfo("D-Bus Interface");
  ASSERT_GE(index, 0);
  EXPECT_STREQ(adaptor.classInfo(index).value(), BusNames::freedesktopApplication);
}

// A source of changes with an observer list, and a main queue run by hand.
struct Harness {
  ObserverList<int> source;
  // Work the updater posts waits here until runQueue runs it, so a test can check state before and
  // after the pass.
  std::deque<std::function<void()>> queue;
  int value = 0;
  // Counts calls to the compute function, so a test can see that construction computes nothing.
  int computes = 0;
  std::vector<int> applied;

  ObservingUpdater<int> make() {
    return ObservingUpdater<int>(
        [this] {
          ++computes;
          return value;
        },
        [this](const int& v) { applied.push_back(v); },
        [this](const std::function<void()>& changed) {
          // The subscription ignores the notified int and only signals that something changed.
          return std::vector<std::shared_ptr<Subscription>>{source.subscribe([changed](int) { changed(); })};
        },
        [this](std::function<void()> work) { queue.push_back(std::move(work)); });
  }
  void change(int to) {
    value = to;
    source.notify(0);
  }
  void runQueue() {
    while (!queue.empty()) {
      // The item is moved out before pop_front destroys it; work that queues more is still
      // drained, because the loop runs until the queue is empty.
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
    }
  }
};

TEST(ObservingUpdater, ArmsOnceAndAppliesAtOnce) {
  Harness h;
  auto updater = h.make();
  EXPECT_EQ(h.computes, 0);
  EXPECT_FALSE(updater.isArmed());
  updater.arm();
  // The second arm adds no subscription: armCount stays 1, and the first arm applied the current
  // value 0 at once.
  updater.arm();
  EXPECT_TRUE(updater.isArmed());
  EXPECT_EQ(updater.armCount(), 1);
  EXPECT_EQ(h.applied, (std::vector<int>{0}));
}

TEST(ObservingUpdater, AChangeIsComputedOnALaterTurnAfterTheChange) {
  Harness h;
  auto updater = h.make();
  updater.arm();
  h.change(5);
  EXPECT_EQ(h.applied.size(), 1u);  // not inside the change
  h.runQueue();
  EXPECT_EQ(h.applied, (std::vector<int>{0, 5}));
  // The queued pass applied 5 and armed again, so the count reaches 2.
  EXPECT_EQ(updater.armCount(), 2);
}

TEST(ObservingUpdater, ChangesBeforeThePassRunsAreCoveredByIt) {
  Harness h;
  auto updater = h.make();
  updater.arm();
  h.change(1);
  h.change(2);
  h.change(3);
  // Three changes before the pass share one queued pass, which reads the last value, 3.
  EXPECT_EQ(h.queue.size(), 1u);
  h.runQueue();
  EXPECT_EQ(h.applied, (std::vector<int>{0, 3}));
  h.change(4);
  h.runQueue();
  EXPECT_EQ(h.applied, (std::vector<int>{0, 3, 4}));
  // One arm from the start plus one from each of the two passes gives 3.
  EXPECT_EQ(updater.armCount(), 3);
}

TEST(ObservingUpdater, RefreshAppliesWithoutArmingAndAGoneUpdaterDoesNothing) {
  Harness h;
  {
    auto updater = h.make();
    updater.arm();
    h.value = 9;
    // refresh computes and applies 9 at once, without arming again.
    updater.refresh();
    EXPECT_EQ(updater.armCount(), 1);
    EXPECT_EQ(h.applied, (std::vector<int>{0, 9}));
    h.change(10);
  }
  // The pass was queued before the updater went.
  h.runQueue();
  // The pass queued before the updater was destroyed applies nothing.
  EXPECT_EQ(h.applied, (std::vector<int>{0, 9}));
  h.change(11);
  EXPECT_TRUE(h.queue.empty());
}

}  // namespace
}  // namespace tokvane
