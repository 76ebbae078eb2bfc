// An open request while the popover is shown: it stays shown and asks
// again for the limits that went stale, as opening it does.

#include <gtest/gtest.h>

#include <QApplication>

#include "Tokvane/App/OpenPopover.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "tests/interface/support/PopoverModel.hpp"

namespace tokvane {
namespace {

using popovertest::PopoverModel;
using popovertest::topPanelAnchor;
using popovertest::waitUntil;

TEST(OpenPopover, ARequestWhileShownAsksAgainForStaleLimits) {
  PopoverModel harness;
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  ASSERT_TRUE(waitUntil([&] { return controller.height().contentHeight() > 0; }));

  // Opened while no tool is found: nothing to ask for.
  openPopover(controller, *harness.model, topPanelAnchor());
  ASSERT_TRUE(controller.isShown());
  QApplication::processEvents();
  EXPECT_EQ(harness.provider(ProviderID::claude).fetches(), 0);

  // Claude Code turns up while the popover stays open; its limits were
  // never fetched. The widget's click asks to open the popover again.
  harness.makePresent(ProviderID::claude);
  openPopover(controller, *harness.model, topPanelAnchor());
  EXPECT_TRUE(controller.isShown());
  ASSERT_TRUE(
      waitUntil([&] { return !harness.model->isRefreshing() && harness.provider(ProviderID::claude).fetches() >= 1; }));

  // Asked again at once, the limits are fresh: no second fetch.
  openPopover(controller, *harness.model, topPanelAnchor());
  QApplication::processEvents();
  EXPECT_EQ(harness.provider(ProviderID::claude).fetches(), 1);
  EXPECT_TRUE(controller.isShown());
  EXPECT_FALSE(controller.closedAt());  // never closed on the way
}

}  // namespace
}  // namespace tokvane
