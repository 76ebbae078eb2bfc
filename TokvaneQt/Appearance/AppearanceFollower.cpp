#include "TokvaneQt/Appearance/AppearanceFollower.hpp"

#include <QApplication>

#include "TokvaneQt/Appearance/ColorScheme.hpp"

namespace tokvane {

AppearanceFollower::AppearanceFollower(std::function<QPalette(Appearance)> paletteFor, int portalWaitMilliseconds,
                                       QObject* parent)
    : QObject(parent), paletteFor_(std::move(paletteFor)), desktopPalette_(QApplication::palette()) {
  connect(&portal_, &ColorSchemePortal::schemeChanged, this, &AppearanceFollower::apply);
  // The portal's answer comes later (the start waits on no other program):
  // until then the palette the application started with decides.
  portal_.requestRead(portalWaitMilliseconds);
  appearance_ = appearanceForColorScheme(portal_.scheme(), desktopPalette_);
  QApplication::setPalette(paletteFor_(appearance_));
}

void AppearanceFollower::apply() {
  const Appearance next = appearanceForColorScheme(portal_.scheme(), desktopPalette_);
  QApplication::setPalette(paletteFor_(next));
  if (next == appearance_) return;
  appearance_ = next;
  Q_EMIT appearanceChanged(appearance_);
}

}  // namespace tokvane
