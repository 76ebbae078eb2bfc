#pragma once

#include <QString>

#include "VuroSettings/SettingsRow.hpp"

namespace vuro {

// A labelled button "Show in Finder" that creates a folder (with its
// parents, ignoring failure) and opens it in the file manager.
class ShowInFinderRow : public SettingsRow {
  Q_OBJECT

 public:
  ShowInFinderRow(const QString& label, const QString& folder, QWidget* parent = nullptr);

  // What the button does.
  static void reveal(const QString& folder);
};

}  // namespace vuro
