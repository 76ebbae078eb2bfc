#pragma once

#include <QProxyStyle>

namespace tokvane {

// The style both programs draw Qt's own controls in, over Fusion, so that no
// control looks unstyled beside the painted ones and they look the same on
// every desktop:
// - push buttons: a rounded face in the palette's button colour (the
//   highlight for a window's main action, whose palette says so) with a
//   hairline edge;
// - scroll bars: a thin rounded thumb in the text colour, faint, over no
//   groove and without arrow buttons (darker than the page in light, lighter
//   in dark);
// - the keyboard focus: the one ring of `FocusRing`, for these buttons, combo
//   boxes, sliders and for any control that asks for a focus frame (the
//   kit's rows, switches and sidebar), only while the window is worked with
//   the keyboard.
class ProgramStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  ProgramStyle();

  // Makes a new ProgramStyle the application's style and starts following
  // the keyboard use that shows the focus ring.
  static void install();

  // The corner radius of a push button's face.
  static constexpr qreal buttonRadius = 6.0;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                       const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
};

}  // namespace tokvane
