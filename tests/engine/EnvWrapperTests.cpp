/*
 * Checks that EnvWrapper hands each runtime call to the Env it wraps: posting, the main-thread
 * check, the clock, timers, background work, logging and file watching. It also checks that a
 * subclass overriding one call leaves the others reaching that target. Both tests build the
 * wrapper over a FakeEnv whose queue, clock, timers and log lines are inspected directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TokvaneEngine/Runtime/EnvWrapper.hpp"
#include "tests/engine/support/FakeEnv.hpp"

namespace tokvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeEnv;

TEST(EnvWrapper, HandsEveryCallToItsTarget) {
  FakeEnv target(Date::fromUnix(1000));
  EnvWrapper env(target);
  EXPECT_EQ(&env.target(), &target);

  int posted = 0;
  env.postToMain([&] { ++posted; });
  EXPECT_EQ(posted, 0) << "posted work waits for the target's queue";
  EXPECT_EQ(target.drain(), 1);
  EXPECT_EQ(posted, 1);

  EXPECT_TRUE(env.isMainThread());
  bool mainElsewhere = true;
  // The test thread counts as main, so a fresh thread asking the same wrapper must get false.
  std::thread([&] { mainElsewhere = env.isMainThread(); }).join();
  EXPECT_FALSE(mainElsewhere);

  EXPECT_EQ(env.now(), Date::fromUnix(1000));
  // Moving the target's clock after construction shows that now() reads through on every call.
  target.setNow(Date::fromUnix(2000));
  EXPECT_EQ(env.now(), Date::fromUnix(2000));

  int fired = 0;
  const auto timer = env.scheduleOnMain(5, [&] { ++fired; });
  ASSERT_NE(timer, nullptr);
  EXPECT_THAT(target.pendingTimerDelays(), ElementsAre(5.0));
  // Advancing by exactly the 5 scheduled seconds is enough to fire the timer once.
  target.advance(5);
  EXPECT_EQ(fired, 1);

  int background = 0;
  env.runInBackground([&] { ++background; });
  EXPECT_EQ(background, 1) << "the target runs background work inline";

  env.log("a line");
  EXPECT_THAT(target.logLines(), ElementsAre("a line"));

  const auto stream = env.watchFiles(
      {"/r"}, 2.0, [](const std::vector<FileEvent>&) {}, WatchDepth::tree);
  EXPECT_NE(stream, nullptr);
  EXPECT_EQ(target.streamsMade(), 1);
  ASSERT_NE(target.lastStream(), nullptr);
  EXPECT_THAT(target.lastStream()->roots, ElementsAre("/r"));
  EXPECT_DOUBLE_EQ(target.lastStream()->latency, 2.0);
}

TEST(EnvWrapper, AnOverrideReplacesOnlyItsOwnCall) {
  class StoppedClock final : public EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    // Only now() is replaced; the target's own clock stays at 1000 and log still reaches the
    // target.
    Date now() override { return Date::fromUnix(5); }
  };
  FakeEnv target(Date::fromUnix(1000));
  StoppedClock env(target);

  EXPECT_EQ(env.now(), Date::fromUnix(5));
  EXPECT_EQ(target.now(), Date::fromUnix(1000));
  env.log("still the target's");
  EXPECT_THAT(target.logLines(), ElementsAre("still the target's"));
}

}  // namespace
}  // namespace tokvane
