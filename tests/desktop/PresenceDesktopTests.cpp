// A tool that turns up while the program runs: its logs appear in the home
// after the launch, and the Usage card and the status item's label follow
// without a refresh, as a panel host reads them back from the bus.

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <vector>

#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/Popover/PopoverRoot.hpp"
#include "Tokvane/Usage/UsageTab.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "tests/desktop/support/ShellOnDesktop.hpp"
#include "tests/interface/support/ShellEngine.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::pumpUntil;
using testing::ShellOnDesktop;
using testing::writeFile;

// The world of the shell tests with Claude Code logged in but never run yet
// (no projects folder), and no Codex at all.
class ToolInstalledLater : public ShellOnDesktop {
 protected:
  void SetUp() override {
    ShellOnDesktop::SetUp();
    if (IsSkipped()) return;
    fs::remove_all(world.home / ".claude" / "projects");
    fs::remove_all(world.home / ".codex");
  }

  UsageTab* usageTab() { return delegate->popover()->root()->usageTab(); }
  bool started() { return delegate->model()->watcher() != nullptr && testing::engineIsIdle(*delegate->engine()); }
};

TEST_F(ToolInstalledLater, ItsCardAndTheLabelAppearWithoutARefreshAndGoWithIt) {
  launch(true);
  ASSERT_TRUE(pumpUntil([&] { return started(); }));
  ASSERT_TRUE(delegate->model()->present().empty());
  EXPECT_TRUE(label().isEmpty());
  EXPECT_TRUE(usageTab()->showsEmptyState());

  // Claude Code's first session.
  const Date now = Date::now();
  writeFile(world.home / ".claude" / "projects" / "demo" / "session.jsonl",
            testing::claudeLine(
                "msg-a",
                {.timestamp = ISO8601::format(now - 60), .model = "claude-sonnet-4-5", .input = 1000, .output = 100}));
  ASSERT_TRUE(waitForLabel(QStringLiteral("60% · "))) << label().toStdString();
  EXPECT_FALSE(delegate->model()->isRefreshing());
  EXPECT_FALSE(usageTab()->showsEmptyState());
  EXPECT_EQ(usageTab()->shownProviders(), std::vector<ProviderID>{ProviderID::claude});
  EXPECT_TRUE(pumpUntil([&] { return delegate->model()->summary().tokens.processed() == 1100; }));

  // Removed again: back to the state of a machine without tools.
  fs::remove_all(world.home / ".claude" / "projects");
  EXPECT_TRUE(pumpUntil([&] { return label().isEmpty(); })) << label().toStdString();
  EXPECT_TRUE(usageTab()->showsEmptyState());
}

}  // namespace
}  // namespace tokvane
