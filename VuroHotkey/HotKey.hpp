#pragma once

// A system-wide keyboard shortcut bound to an action. On X11 the combination
// is grabbed on the root window; a press anywhere on the desktop runs the
// action one turn of the main loop later. Without X11 (offscreen, a Wayland
// session) no shortcut is taken. Main thread only.

#include <QtGlobal>
#include <functional>
#include <memory>

#include "VuroHotkey/HotKeyCombo.hpp"

namespace vuro {

class HotKey {
 public:
  // Registers the combination, or gives nothing when it cannot be had:
  // another program holds it, this process already has it, its key is not
  // on the key table, there is no X server, or the identifiers are used up.
  // Each call uses up an identifier, also one that is refused.
  static std::unique_ptr<HotKey> make(HotKeyCombo combo, std::function<void()> action);

  // Gives the combination back and forgets the action, once: after it the
  // destructor does nothing more, so it cannot release the same combination
  // registered again later by another object.
  void unregister();
  ~HotKey();

  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  quint32 id() const { return id_; }
  HotKeyCombo combo() const { return combo_; }
  bool isRegistered() const { return registered_; }

  // The identifier the next registration takes (1 in a fresh process). The
  // last 32-bit value is never handed out: once the counter stands there,
  // every registration is refused.
  static quint32 nextId();
  static void setNextIdForTesting(quint32 next);

 private:
  HotKey(quint32 id, HotKeyCombo combo) : id_(id), combo_(combo) {}

  quint32 id_;
  HotKeyCombo combo_;
  bool registered_ = true;
};

}  // namespace vuro
