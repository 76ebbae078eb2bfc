// The Linux runtime on Qt's loop: its going away while background work
// still runs, and what it hears of the clock reaching the main thread.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneEngine/Model/DayWatch.hpp"
#include "platform/qt/QtEnv.hpp"

namespace tokvane {
namespace {

// The work that posts to the main thread while the runtime goes posts
// through the Qt runtime, not through a half-destroyed one, and nothing it
// posted runs afterwards.
TEST(QtEnv, BackgroundWorkThatPostsWhileTheRuntimeGoesIsWaitedFor) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto posted = std::make_shared<std::atomic<int>>(0);
  {
    QtEnv env;
    for (int i = 0; i < 4; ++i) {
      env.runInBackground([&env, ran, posted] {
        // Still running when the destructor starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        env.postToMain([ran] { ran->fetch_add(1); });
        posted->fetch_add(1);
      });
    }
  }
  EXPECT_EQ(posted->load(), 4);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran->load(), 0);
}

// On Qt's loop, the watch of the day hears the system's zone change and
// tells its owner on the main thread (the GUI thread), through Qt's queue.
TEST(QtEnv, TheDayWatchHearsAZoneChangeOnTheMainThread) {
  const QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path folder = dir.path().toStdString();
  const std::filesystem::path zone = folder / "localtime";
  std::filesystem::create_symlink("/usr/share/zoneinfo/Etc/UTC", zone);
  QtEnv env(zone);
  std::vector<DayWatch::Reason> heard;
  bool onMainThread = true;
  auto watch = DayWatch::start(env, std::make_shared<LocalCalendar>(), [&](DayWatch::Reason reason) {
    heard.push_back(reason);
    onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", folder / ".#localtime");
  std::filesystem::rename(folder / ".#localtime", zone);
  QDeadlineTimer deadline(3000);
  while (heard.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], DayWatch::Reason::zoneChanged);
  EXPECT_TRUE(onMainThread);
}

}  // namespace
}  // namespace tokvane
