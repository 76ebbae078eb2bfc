/*
 * Follows the desktop's colour scheme: each portal change picks an appearance and installs its
 * palette for the whole application.
 */
#include "Tokvane/App/AppearanceFollower.hpp"

#include <QApplication>

#include "TokvaneQt/Appearance/ColorScheme.hpp"

namespace tokvane {

// The desktop's palette is captured before the first apply() replaces it, so every later scheme is
// still judged against the original.
AppearanceFollower::AppearanceFollower(QObject* parent)
    : QObject(parent), desktopPalette_(QApplication::palette()) {
  connect(&portal_, &ColorSchemePortal::schemeChanged, this, &AppearanceFollower::apply);
  portal_.read();
  apply();
}

void AppearanceFollower::apply() {
  appearance_ = appearanceForColorScheme(portal_.scheme(), desktopPalette_);
  QApplication::setPalette(paletteFor(appearance_));
}

}  // namespace tokvane
