#pragma once

#include <memory>

#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"

namespace tokvane {

// Follows the settings file while a program runs: when another program
// rewrites it (`tokvane share on`), the file is read again on the main
// thread and the sharing settings follow it, so the engine's shared folder
// starts, moves or stops without a restart. The file's folder is watched
// (the file is replaced whole), and waited for while it does not exist.
// A file that does not read whole changes nothing.
class SettingsFollower {
 public:
  static constexpr double latencySeconds = 0.2;

  // `defaults` and `preferences` outlive the follower.
  SettingsFollower(Env& env, JSONFileUserDefaults& defaults, Preferences& preferences);
  ~SettingsFollower();
  SettingsFollower(const SettingsFollower&) = delete;
  SettingsFollower& operator=(const SettingsFollower&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<FileEventStream> stream_;
};

}  // namespace tokvane
