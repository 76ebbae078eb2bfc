#include "VuroPaste/LayoutKeys.hpp"

namespace vuro::LayoutKeys {

std::optional<quint8> vKey() { return std::nullopt; }

}  // namespace vuro::LayoutKeys
