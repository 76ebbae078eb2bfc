#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "VuroSettings/FamilyApp.hpp"

namespace vuro {

// The maker's apps, the running one among them, and the maker's home page.
struct VuroFamily {
  std::vector<FamilyApp> apps;  // display order, ids unique
  QUrl studio;

  // The list this kit ships, built once on first use.
  static const VuroFamily& current();

  // Every app whose id is not exactly `than`, in order.
  std::vector<FamilyApp> others(const QString& than) const;
  // The first app whose id is exactly `id`.
  std::optional<FamilyApp> app(const QString& id) const;
};

}  // namespace vuro
