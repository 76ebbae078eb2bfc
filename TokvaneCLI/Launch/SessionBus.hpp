#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tokvane::cli {

// The few session-bus calls `open` and `refresh` make, through libdbus,
// which is loaded only when they run (dlopen), so that no other command
// loads it or what it depends on.
class SessionBus {
 public:
  // Connects to the user's session bus; throws std::runtime_error, with
  // the reason, when libdbus or the bus cannot be reached.
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Whether some connection owns the name.
  bool hasOwner(const std::string& name);
  // Calls org.freedesktop.Application.Open(uris, platform data) on `path`
  // of `name`, the platform data holding the launcher's activation token
  // (launchPlatformData of the environment), and waits for its answer;
  // throws std::runtime_error with the error the bus or the callee gave.
  void openURIs(const std::string& name, const std::string& path, const std::vector<std::string>& uris);
  // Emits the signal interface.member(text) from `path` to whoever listens,
  // and hands it to the bus before returning.
  void emitSignal(const std::string& path, const std::string& interface, const std::string& member,
                  const std::string& text);

 private:
  struct Library;
  std::unique_ptr<Library> library_;
  void* connection_ = nullptr;
};

}  // namespace tokvane::cli
