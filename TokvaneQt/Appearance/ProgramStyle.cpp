/*
 * Restyles Qt's controls on top of Fusion: push buttons get a painted rounded face, and scroll
 * bars get a thin thumb laid out over the whole bar. The focus frames of buttons, combo boxes,
 * sliders, spin boxes and any control asking for one become FocusRing's ring, shown only for
 * keyboard focus. subControlRect lays out the scroll bar's parts, drawComplexControl paints the
 * thumb in the rect it returns, and pixelMetric and sizeFromContents report matching sizes.
 * install makes the style current and starts FocusRing's watch on keyboard input.
 */
#include "TokvaneQt/Appearance/ProgramStyle.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "TokvaneQt/Controls/FocusRing.hpp"

namespace tokvane {

namespace {

constexpr int scrollBarExtent = 12;
// The thumb is centred across the bar: in a 12 px bar it sits (12 - 6) / 2 = 3 px from each side.
constexpr qreal thumbThickness = 6;
constexpr int thumbMinimumLength = 28;
// The face of a push button sits this far inside the button, the ring
// around it.
constexpr qreal buttonInset = FocusRing::room;

// Dark means the window colour's lightness is below 128, the middle of 0 to 255.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// Whether a control drawn with `option` shows the keyboard focus.
bool showsFocus(const QStyleOption* option) {
  // Both flags are needed: a focused control shows the ring only when its state also marks the
  // focus as coming from the keyboard.
  return option->state.testFlag(QStyle::State_HasFocus) && option->state.testFlag(QStyle::State_KeyboardFocusChange);
}

qreal ringRadiusOf(const QWidget* widget) {
  const QVariant radius = widget != nullptr ? widget->property(FocusRing::radiusProperty) : QVariant();
  // A control names its ring's corner radius in the FocusRing::radiusProperty dynamic property;
  // with no such property, or no widget, the default radius is used.
  return radius.isValid() ? radius.toReal() : FocusRing::defaultRadius;
}

void paintButtonFace(const QStyleOptionButton& button, QPainter& painter) {
  const bool flat = button.features.testFlag(QStyleOptionButton::Flat);
  const bool down = button.state.testFlag(QStyle::State_Sunken) || button.state.testFlag(QStyle::State_On);
  // A flat button has no face at rest; pressed or checked, it gets one like any other button.
  if (flat && !down) return;
  const bool dark = isDark(button.palette);
  const bool main = button.features.testFlag(QStyleOptionButton::DefaultButton);
  QColor fill = button.palette.color(QPalette::Active, QPalette::Button);
  // A pressed face moves away from the background: lighter(125) in dark, darker(112) in light.
  if (down) fill = dark ? fill.lighter(125) : fill.darker(112);
  // The face is inset by the ring's room on every side, leaving that band free for the ring drawn
  // around it.
  const QRectF face = QRectF(button.rect).adjusted(buttonInset, buttonInset, -buttonInset, -buttonInset);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Disabled faces draw at half opacity; save and restore keep this, the brush and the pen from
  // reaching the label drawn next.
  if (!button.state.testFlag(QStyle::State_Enabled)) painter.setOpacity(0.5);
  painter.setBrush(fill);
  // The default button is a plain fill with no edge.
  if (main) {
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(face, ProgramStyle::buttonRadius, ProgramStyle::buttonRadius);
  } else {
    // A hairline edge just inside the face.
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 46), 1));
    // The half-pixel inset puts the 1 px antialiased pen on whole pixels inside the face, and the
    // radius shrinks by the same 0.5 so the curve follows the face's corner.
    painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), ProgramStyle::buttonRadius - 0.5,
                            ProgramStyle::buttonRadius - 0.5);
  }
  painter.restore();
}

}  // namespace

// Fusion draws everything not overridden here; QProxyStyle takes ownership of the base style.
ProgramStyle::ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

void ProgramStyle::install() {
  // QApplication takes ownership of the new style.
  QApplication::setStyle(new ProgramStyle);
  FocusRing::watchInput();
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  // Returning without painting replaces Fusion's frame, so nothing is drawn when focus did not
  // come from the keyboard.
  if (element == PE_FrameFocusRect) {
    // A control (or an item of a list) asks for its focus frame: the ring,
    // with the corners its control names.
    if (showsFocus(option)) FocusRing::paint(*painter, option->rect, ringRadiusOf(widget), option->palette);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ProgramStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  if (element == CE_PushButton) {
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
      paintButtonFace(*button, *painter);
      QStyleOptionButton label(*button);
      // Fusion draws the label in the contents rect over the face painted here. The ring comes
      // last, around the full rect, with the face's radius plus the inset so it runs parallel to
      // the face.
      label.rect = subElementRect(SE_PushButtonContents, button, widget);
      QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
      if (showsFocus(option)) FocusRing::paint(*painter, option->rect, buttonRadius + buttonInset, option->palette);
      return;
    }
  }
  // A bevel drawn on its own gets the same face, without label or ring.
  if (element == CE_PushButtonBevel) {
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
      paintButtonFace(*button, *painter);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
  if (control == CC_ScrollBar) {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      // With nothing to scroll, nothing is drawn, not even a groove.
      if (bar->minimum == bar->maximum) return;
      const QRectF slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
      const bool horizontal = bar->orientation == Qt::Horizontal;
      const qreal across = ((horizontal ? slider.height() : slider.width()) - thumbThickness) / 2;
      const QRectF thumb =
          horizontal ? slider.adjusted(2, across, -2, -across) : slider.adjusted(across, 2, -across, -2);
      // Pressed only while the mouse holds the thumb itself, not a page area; the thumb then shows
      // at 55% alpha instead of 35%.
      const bool pressed = bar->state.testFlag(State_Sunken) && bar->activeSubControls.testFlag(SC_ScrollBarSlider);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(withAlpha(bar->palette.color(QPalette::WindowText), pressed ? 0.55 : 0.35));
      painter->drawRoundedRect(thumb, thumbThickness / 2, thumbThickness / 2);
      painter->restore();
      return;
    }
  }
  if (control == CC_ComboBox || control == CC_Slider || control == CC_SpinBox) {
    // Fusion's own focus outline gives way to the ring.
    QStyleOptionComplex* copy = nullptr;
    // The option is const, so a mutable copy of its exact kind is needed to drop the focus flag;
    // only the copy that matches is used.
    QStyleOptionComboBox combo;
    QStyleOptionSlider slider;
    QStyleOptionSpinBox spin;
    if (const auto* c = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
      combo = *c;
      copy = &combo;
    } else if (const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      slider = *s;
      copy = &slider;
    } else if (const auto* b = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
      spin = *b;
      copy = &spin;
    }
    if (copy != nullptr) {
      // Clearing HasFocus stops Fusion from drawing its own outline; the ring is still checked
      // against the original option, which keeps the flag.
      copy->state &= ~State_HasFocus;
      QProxyStyle::drawComplexControl(control, copy, painter, widget);
      if (showsFocus(option)) FocusRing::paint(*painter, option->rect, ringRadiusOf(widget), option->palette);
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect ProgramStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                   const QWidget* widget) const {
  if (control == CC_ScrollBar) {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      // The thumb runs the whole length: no arrow buttons.
      const QRect whole = bar->rect;
      const bool horizontal = bar->orientation == Qt::Horizontal;
      const int length = horizontal ? whole.width() : whole.height();
      const int range = bar->maximum - bar->minimum;
      // With no range (or a reversed one), the thumb fills the bar.
      int thumb = length;
      if (range > 0) {
        // The page is at least 1, so an empty range never gets a zero-sized page; 64-bit math
        // keeps length times page from overflowing.
        const qint64 page = std::max(bar->pageStep, 1);
        // The thumb's share of the bar is the page over page plus range: length 200, range 300 and
        // pageStep 100 give 200 · 100 / 400 = 50, clamped to at least 28, or to the whole length
        // if that is shorter.
        thumb = static_cast<int>(qint64(length) * page / (qint64(range) + page));
        thumb = std::clamp(thumb, std::min(thumbMinimumLength, length), length);
      }
      const int start =
          sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
      auto along = [&](int from, int size) {
        return horizontal ? QRect(whole.left() + from, whole.top(), size, whole.height())
                          : QRect(whole.left(), whole.top() + from, whole.width(), size);
      };
      QRect part;
      switch (subControl) {
        case SC_ScrollBarGroove: part = whole; break;
        case SC_ScrollBarSlider: part = along(start, thumb); break;
        case SC_ScrollBarSubPage: part = along(0, start); break;
        case SC_ScrollBarAddPage: part = along(start + thumb, length - start - thumb); break;
        // Arrow buttons and any other part get an empty rect, so they have no area to paint or
        // hit.
        default: return QRect();
      }
      // Mirrors the part for right-to-left layouts.
      return visualRect(bar->direction, whole, part);
    }
  }
  return QProxyStyle::subControlRect(control, option, subControl, widget);
}

int ProgramStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    // These are the same 12 and 28 that subControlRect and drawComplexControl use.
    case PM_ScrollBarExtent: return scrollBarExtent;
    case PM_ScrollBarSliderMin: return thumbMinimumLength;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QSize ProgramStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const {
  QSize measured = QProxyStyle::sizeFromContents(type, option, size, widget);
  // Room for the ring around a push button's face, and for its text to
  // stand clear of the face's edge.
  if (type == CT_PushButton) measured += QSize(2 * static_cast<int>(buttonInset) + 12, 4);
  return measured;
}

}  // namespace tokvane
