#pragma once

#include <QWidget>

#include "TokvaneCore/Providers/ProviderLocations.hpp"

namespace tokvane {

// The Usage tab without a card. When no enabled tool was found: a title,
// and the folders the program watches, each selectable so it can be
// copied. When the user switched every provider off, that is what it says:
// no folder is watched then.
class NoProvidersView final : public QWidget {
  Q_OBJECT

 public:
  enum class Reason { noneFound, allSwitchedOff };

  // Why there is no card: every provider switched off, or none found.
  static Reason reasonFor(bool anyProviderEnabled) {
    return anyProviderEnabled ? Reason::noneFound : Reason::allSwitchedOff;
  }

  explicit NoProvidersView(const ProviderLocations& locations, Reason reason = Reason::noneFound,
                           QWidget* parent = nullptr);

  Reason reason() const { return reason_; }

  // The texts shown, top to bottom.
  QStringList texts() const;

 private:
  Reason reason_;
};

}  // namespace tokvane
