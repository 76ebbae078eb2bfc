#pragma once

#include <QtGlobal>
#include <optional>

namespace vuro {

// Keys of the user's current keyboard layout, as X key codes.
namespace LayoutKeys {

// The key that types "v" in the current layout, none when no key does.
std::optional<quint8> vKey();

}  // namespace LayoutKeys

}  // namespace vuro
