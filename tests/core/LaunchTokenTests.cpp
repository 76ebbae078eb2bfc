/*
 * Checks that launchPlatformData reports the one non-empty launch token under both the
 * activation-token and desktop-startup-id keys, that it keeps each under its own key when both are
 * given, and that null or empty inputs give no pairs.
 */
#include <gtest/gtest.h>

#include "TokvaneCore/Bus/LaunchToken.hpp"

namespace tokvane {
namespace {

using Data = std::vector<std::pair<std::string, std::string>>;

TEST(LaunchToken, TheLaunchersTokenGoesUnderBothNames) {
  const struct {
    const char* name;
    const char* activationToken;
    const char* startupID;
    // These are the expected pairs in key order, activation-token first; EXPECT_EQ compares the
    // vectors element by element, so the order matters.
    Data data;
  } cases[] = {
      {"none", nullptr, nullptr, {}},
      {"empty ones are none", "", "", {}},
      {"Wayland", "kwin-42", nullptr, {{"activation-token", "kwin-42"}, {"desktop-startup-id", "kwin-42"}}},
      {"X11",
       nullptr,
       "xfce4-panel-1-host_TIME9",
       {{"activation-token", "xfce4-panel-1-host_TIME9"}, {"desktop-startup-id", "xfce4-panel-1-host_TIME9"}}},
      {"an empty one beside a token",
       "",
       "id_TIME1",
       {{"activation-token", "id_TIME1"}, {"desktop-startup-id", "id_TIME1"}}},
      {"both, each under its own name",
       "kwin-7",
       "id_TIME1",
       {{"activation-token", "kwin-7"}, {"desktop-startup-id", "id_TIME1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launchPlatformData(c.activationToken, c.startupID), c.data);
  }
}

}  // namespace
}  // namespace tokvane
