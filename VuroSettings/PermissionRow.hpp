#pragma once

#include <QString>
#include <functional>

#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SymbolPainter.hpp"

namespace vuro {

// A permission with its state: "Allowed" with a green check mark when
// granted, else a button "Open System Settings…" that calls `openSettings`.
class PermissionRow : public SettingsRow {
  Q_OBJECT

 public:
  PermissionRow(const QString& name, const QString& detail, bool isGranted, std::function<void()> openSettings,
                const SymbolPainter& symbols, QWidget* parent = nullptr);
};

}  // namespace vuro
