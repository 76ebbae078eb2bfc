#include "VuroTheme/GlassSurface.hpp"

#include <QPalette>
#include <QVBoxLayout>

#include "VuroDesktop/Compositor.hpp"

namespace vuro::GlassSurface {

bool isAvailable() { return false; }

qreal panelCornerRadius() { return isAvailable() ? 22.0 : 14.0; }

qreal floatingShadowMargin() { return isAvailable() ? 28.0 : 0.0; }

VisualEffectView* wrap(QWidget* content, QSize size, qreal cornerRadius, bool masksCorners) {
  auto* view = new VisualEffectView;
  view->resize(size);
  view->setContent(content);
  if (masksCorners) view->setMaskImage(maskImage(cornerRadius));
  return view;
}

MaskImage maskImage(qreal cornerRadius) { return MaskImage::roundedRect(cornerRadius); }

Floating floating(QWidget* content, QSize size, qreal cornerRadius) {
  return Floating{wrap(content, size, cornerRadius, true), size, true};
}

void configure(QWidget& window, QWidget* content, QSize size) {
  // Able to show translucent pixels wherever the desktop can, so the
  // surface follows a compositor that starts or stops (VisualEffectView).
  if (Compositor::isRunning() || Compositor::windowsMayBeTranslucent())
    window.setAttribute(Qt::WA_TranslucentBackground);
  auto* view = new VisualEffectView;
  view->resize(size);
  view->setContent(content);
  view->setMovesWindow(true);
  delete window.layout();
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view);
  window.resize(size);
}

void primaryGlassButtonStyle(QPushButton& button) {
  QPalette palette = button.palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    // A style like Fusion draws the face well lighter than the button's
    // colour, which left the white title faint on a pale blue: the colour
    // handed to the style is the accent darkened, so that the face it draws
    // is a full accent on which the title reads.
    palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight).darker(200));
    palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
  }
  button.setPalette(palette);
  button.setFlat(false);
  button.setDefault(true);
}

void secondaryGlassButtonStyle(QPushButton& button) {
  button.setFlat(false);
  button.setDefault(false);
}

VuroCard* vuroCard(QWidget* content, qreal cornerRadius) { return new VuroCard(content, cornerRadius); }

}  // namespace vuro::GlassSurface
