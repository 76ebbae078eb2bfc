#pragma once

#include <QObject>
#include <QPalette>
#include <functional>

#include "TokvaneQt/Appearance/Appearance.hpp"
#include "TokvaneQt/Appearance/ColorSchemePortal.hpp"

namespace tokvane {

// Gives the application the palette of the appearance the desktop asks for
// (its colour-scheme setting, else the lightness of the palette the
// application started with), and again whenever the setting changes. Each
// program hands in its own palette of an appearance, and how long the
// portal's first answer may take (it is not waited for).
class AppearanceFollower final : public QObject {
  Q_OBJECT
 public:
  AppearanceFollower(std::function<QPalette(Appearance)> paletteFor, int portalWaitMilliseconds,
                     QObject* parent = nullptr);

  Appearance appearance() const { return appearance_; }

 Q_SIGNALS:
  // The appearance changed, after the application's palette did.
  void appearanceChanged(Appearance appearance);

 private:
  void apply();

  std::function<QPalette(Appearance)> paletteFor_;
  QPalette desktopPalette_;
  ColorSchemePortal portal_;
  Appearance appearance_ = Appearance::light;
};

}  // namespace tokvane
