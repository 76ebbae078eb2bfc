/*
 * Motion is on except on the offscreen platform, unless setForced overrides it.
 */
#include "VuroDesktop/Motion.hpp"

#include <QGuiApplication>

namespace vuro::Motion {

namespace {

// A function-local static holds the override, so it exists from first use.
std::optional<bool>& forced() {
  static std::optional<bool> value;
  return value;
}

}  // namespace

bool enabled() {
  if (forced()) return *forced();
  return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

void setForced(std::optional<bool> on) { forced() = on; }

}  // namespace vuro::Motion
