/*
 * Draws a checkable button as a rounded track with a white round knob. The track uses the
 * highlight colour when on and a faint primary tint when off, and both are drawn at half their
 * opacity when the switch is disabled. The fixed size leaves a margin on every side for the focus
 * frame. A click is relayed as userToggled, while setChecked changes the state without emitting
 * it.
 */
#include "VuroSettings/SettingsSwitch.hpp"

#include <QPainter>

#include "VuroSettings/SettingsColors.hpp"
#include "VuroTheme/FocusFrame.hpp"

namespace vuro {

namespace {
constexpr int trackWidth = 32;
constexpr int trackHeight = 18;
// Room around the track for the focus frame.
constexpr int frameRoom = 3;
}  // namespace

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  FocusFrame::setRadius(*this, trackHeight / 2.0 + frameRoom);
  // A click or Space reaches `clicked`; setChecked does not.
  connect(this, &QAbstractButton::clicked, this, &SettingsSwitch::userToggled);
}

// With a 32 by 18 track and 3 pixels of frame room on each side, the switch is 38 by 24.
QSize SettingsSwitch::sizeHint() const { return {trackWidth + 2 * frameRoom, trackHeight + 2 * frameRoom}; }

void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // The extra half pixel puts the track on pixel centres. Example: a 38 by 24 rect is inset by 3.5
  // on each side, giving a track from 3.5 to 34.5 across, 17 high, with a radius of 8.5.
  const QRectF track = QRectF(rect()).adjusted(frameRoom + 0.5, frameRoom + 0.5, -frameRoom - 0.5, -frameRoom - 0.5);
  const qreal radius = track.height() / 2;
  QColor fill =
      isChecked() ? pal.color(QPalette::Highlight) : SettingsColors::withOpacity(SettingsColors::primary(pal), 0.15);
  // This halves whatever alpha the fill already has, so the off tint of 0.15 becomes 0.075.
  if (!isEnabled()) fill = SettingsColors::withOpacity(fill, fill.alphaF() * 0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, radius, radius);

  // The knob leaves 1.5 pixels on each side. Example: a 17-high track gives a 14-pixel knob, with
  // x at 5 when off and 34.5 - 1.5 - 14 = 19 when on.
  const qreal knob = track.height() - 3;
  const qreal x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
  painter.setBrush(QColor(255, 255, 255));
  painter.setPen(QPen(SettingsColors::withOpacity(Qt::black, 0.12), 0.5));
  painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));

  FocusFrame::paint(painter, *this, rect());
}

}  // namespace vuro
