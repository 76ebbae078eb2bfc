#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>

namespace vuro {

// Puts a text into another program as if the user had pasted it: the text
// goes on the clipboard, then Control+V goes to the program's window.
namespace PasteService {

// Writes `text` to the clipboard (this program then owns it, so it must run
// until the other program has read it) and returns how many writes this
// program made so far, this one included.
int copy(const QString& text);

// Sends the paste keystroke to `target` (an X window; none: whichever window
// is active then). Returns false, doing nothing, where key events cannot be
// sent (see Accessibility::isTrusted). Otherwise it asks the window manager
// to activate the target unless it already is the active window, and
// returns at once; the keystroke follows from the event loop, at least
// 80 ms later, once the target is active and the user has let go of every
// modifier key (the shortcut that asked for the paste is usually still
// held), or after two seconds at most. The text must be on the clipboard
// already (copy).
bool paste(std::optional<uint32_t> target);

// Control+V at once: press Control, press and release V, release Control.
// V is the key that types "v" in the current keyboard layout, else the V
// key's position; `layoutVKey` is that layout's key when the caller knows
// it. Sends every event or none; returns whether they were sent.
bool sendPasteKeystroke();
bool sendPasteKeystroke(std::optional<quint8> layoutVKey);

// How long paste waits at most, and polls meanwhile.
constexpr int minimumDelayMs = 80;
constexpr int longestWaitMs = 2000;
constexpr int pollMs = 10;

}  // namespace PasteService

}  // namespace vuro
