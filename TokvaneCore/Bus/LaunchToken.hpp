#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tokvane {

// The platform data a launch hands on with its request to the running
// program (org.freedesktop.Application's Activate and Open): the token its
// launcher gave it, without which a desktop that prevents focus stealing
// (KWin on Wayland) refuses to raise the window the request shows. A
// Wayland launcher passes it in XDG_ACTIVATION_TOKEN, an X11 one in
// DESKTOP_STARTUP_ID; it goes as "activation-token" and as
// "desktop-startup-id", each from its own variable where that is set and
// else from the other. An unset or empty variable is no token. Read the
// variables before Qt starts: its X11 plugin takes DESKTOP_STARTUP_ID out
// of the environment.
inline std::vector<std::pair<std::string, std::string>> launchPlatformData(const char* activationToken,
                                                                           const char* startupID) {
  const std::string wayland = activationToken != nullptr ? activationToken : "";
  const std::string x11 = startupID != nullptr ? startupID : "";
  std::vector<std::pair<std::string, std::string>> data;
  if (wayland.empty() && x11.empty()) return data;
  data.emplace_back("activation-token", wayland.empty() ? x11 : wayland);
  data.emplace_back("desktop-startup-id", x11.empty() ? wayland : x11);
  return data;
}

}  // namespace tokvane
