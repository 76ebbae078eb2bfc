/*
 * Tests SwayPlacement's parsing and framing against hand-written IPC bytes and JSON answers, then
 * checks that with no reachable compositor every call that would talk to it gives up. ipcMessage
 * frames a request, outputAt finds the active output under a pointer in an outputs answer and the
 * free area in a workspaces answer, and commandSucceeded reads a command's reply.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TokvaneQt/Windows/SwayPlacement.hpp"

namespace tokvane {
namespace {

TEST(SwayPlacement, IpcMessageIsMagicLengthTypeAndPayload) {
  const QByteArray message = SwayPlacement::ipcMessage(3, "abc");
  // 6 bytes of magic, a 4-byte length, a 4-byte type, then the payload: 6 + 4 + 4 + 3 = 17 bytes
  // for "abc".
  ASSERT_EQ(message.size(), 6 + 4 + 4 + 3);
  EXPECT_EQ(message.left(6), QByteArray("i3-ipc"));
  // Read from a copy: through QByteArray's own buffer g++ (under the
  // sanitizers) cannot tell it is not the shared empty one.
  const std::string bytes = message.toStdString();
  uint32_t length = 0;
  uint32_t type = 0;
  // memcpy reads both fields in this machine's byte order, so the checks pass only if ipcMessage
  // writes them in that order.
  std::memcpy(&length, bytes.data() + 6, 4);
  std::memcpy(&type, bytes.data() + 10, 4);
  EXPECT_EQ(length, 3U);
  EXPECT_EQ(type, 3U);
  EXPECT_EQ(message.mid(14), QByteArray("abc"));
  // An empty payload still gets the full 14-byte header.
  EXPECT_EQ(SwayPlacement::ipcMessage(1, {}).size(), 14);
}

// Two outputs side by side, a 34 px bar at the top of the first one's
// visible workspace, none on the second; a third output switched off.
const QByteArray kOutputs = R"([
  {"name": "DP-1", "active": true, "rect": {"x": 0, "y": 0, "width": 1440, "height": 900}},
  {"name": "DP-2", "active": true, "rect": {"x": 1440, "y": 0, "width": 1920, "height": 1080}},
  {"name": "HDMI-1", "active": false, "rect": {"x": 0, "y": 0, "width": 0, "height": 0}}
])";
// Workspace 1 on DP-1 is hidden, so only workspace 2's rectangle, which starts 34 px down, can
// give DP-1's free area.
const QByteArray kWorkspaces = R"([
  {"name": "1", "output": "DP-1", "visible": false, "rect": {"x": 0, "y": 0, "width": 1440, "height": 900}},
  {"name": "2", "output": "DP-1", "visible": true, "rect": {"x": 0, "y": 34, "width": 1440, "height": 866}},
  {"name": "3", "output": "DP-2", "visible": true, "rect": {"x": 1440, "y": 0, "width": 1920, "height": 1080}}
])";

TEST(SwayPlacement, TheOutputUnderThePointerAndWhatItsBarsLeaveFree) {
  struct Case {
    const char* name;
    QPoint pointer;
    QByteArray outputs;
    QByteArray workspaces;
    std::optional<SwayPlacement> expected;
  };
  // Each expected value holds the pointer, the output's rectangle and the free area. At (1428, 17)
  // the pointer is inside DP-1 (x 0 to 1439), so the free area is visible workspace 2's (0, 34,
  // 1440, 866), not hidden workspace 1's.
  const std::vector<Case> cases{
      {"on the first output's bar: the visible workspace less the bar",
       {1428, 17},
       kOutputs,
       kWorkspaces,
       SwayPlacement{{1428, 17}, QRect(0, 0, 1440, 900), QRect(0, 34, 1440, 866)}},
      {"on the second output, no bar",
       {2000, 5},
       kOutputs,
       kWorkspaces,
       SwayPlacement{{2000, 5}, QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080)}},
      {"no workspace answer for the output: the whole output",
       {100, 10},
       kOutputs,
       "[]",
       SwayPlacement{{100, 10}, QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}},
      {"off every output", {5000, 10}, kOutputs, kWorkspaces, std::nullopt},
      {"an answer that is no list", {100, 10}, R"({"error": "x"})", kWorkspaces, std::nullopt},
      {"broken text", {100, 10}, "[{", kWorkspaces, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each of the three cases expecting nullopt fails in its own way: a pointer on no active
    // output, an answer that is a JSON object rather than a list, and text that does not parse.
    EXPECT_EQ(SwayPlacement::outputAt(c.pointer, c.outputs, c.workspaces), c.expected) << c.name;
  }
}

// Success needs at least one part and every part true, so an empty list fails, and so does one
// false part among true ones.
TEST(SwayPlacement, ACommandSucceedsOnlyWhenSwaySaysSoForEveryPart) {
  EXPECT_TRUE(SwayPlacement::commandSucceeded(R"([{"success": true}])"));
  EXPECT_TRUE(SwayPlacement::commandSucceeded(R"([{"success": true}, {"success": true}])"));
  EXPECT_FALSE(SwayPlacement::commandSucceeded(R"([{"success": false, "error": "No matching node."}])"));
  EXPECT_FALSE(SwayPlacement::commandSucceeded(R"([{"success": true}, {"success": false}])"));
  EXPECT_FALSE(SwayPlacement::commandSucceeded("[]"));
  EXPECT_FALSE(SwayPlacement::commandSucceeded("not json"));
}

// Offscreen there is no X server and no sway: nothing is asked.
TEST(SwayPlacement, OffX11NothingIsLocatedOrMoved) {
  // SWAYSOCK points at a path that does not exist, so no running compositor on this machine is
  // reached. It is unset at the end so later tests do not see it.
  qputenv("SWAYSOCK", "/nonexistent/sway-ipc.sock");
  EXPECT_FALSE(SwayPlacement::available());
  EXPECT_EQ(SwayPlacement::locate(), std::nullopt);
  EXPECT_FALSE(SwayPlacement::moveWindow(1, {0, 0}));
  qunsetenv("SWAYSOCK");
}

}  // namespace
}  // namespace tokvane
