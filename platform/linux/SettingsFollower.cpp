/*
 * Watches the settings file's folder and, for each batch of events, posts a reread to the main
 * thread; the sharing settings are read again only when the reload succeeds.
 */
#include "platform/linux/SettingsFollower.hpp"

#include <string>
#include <vector>

namespace tokvane {

// What a batch that arrives after the follower is gone must not touch.
struct SettingsFollower::State {
  JSONFileUserDefaults* defaults;
  Preferences* preferences;
};

SettingsFollower::SettingsFollower(Env& env, JSONFileUserDefaults& defaults, Preferences& preferences)
    : state_(std::make_shared<State>(State{&defaults, &preferences})) {
  const std::weak_ptr<State> weak = state_;
  Env* runtime = &env;
  stream_ = env.watchFiles(
      {defaults.file().parent_path().string()}, latencySeconds,
      [weak, runtime](const std::vector<FileEvent>&) {
        // The posted work may run after the follower is gone; the weak pointer then locks to
        // nothing and neither object is touched.
        runtime->postToMain([weak] {
          const auto state = weak.lock();
          if (state && state->defaults->reload()) state->preferences->rereadSharing();
        });
      },
      WatchDepth::topLevel);
}

SettingsFollower::~SettingsFollower() {
  stream_.reset();
  state_.reset();
}

}  // namespace tokvane
