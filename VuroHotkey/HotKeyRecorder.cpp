/*
 * A shortcut recorder: a capsule button showing the current combination as key caps, with a reset
 * button beside it. Clicking the capsule starts recording, which puts an event filter on the whole
 * application. The next non-modifier key press is turned into a combination by decideRecordedKey,
 * and is then accepted, refused with a beep, or taken as a cancel. Every change of state goes
 * through refresh(), which asks recorderLook what to show and pushes that into the capsule, its
 * caps and the reset button.
 */
#include "VuroHotkey/HotKeyRecorder.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

#include "VuroHotkey/KeyCap.hpp"
#include "VuroHotkey/RecorderDecision.hpp"
#include "VuroTheme/FocusFrame.hpp"
#include "VuroDesktop/Motion.hpp"

namespace vuro {

namespace {

QString localized(const char* text) { return QCoreApplication::translate("VuroHotkey", text); }

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor secondary(const QPalette& palette) {
  const QColor placeholder = palette.color(QPalette::PlaceholderText);
  // The placeholder colour is used only when the palette gives one that differs from the text
  // colour; otherwise the text colour at 55% opacity.
  if (placeholder.isValid() && placeholder != primary(palette)) return placeholder;
  return withOpacity(primary(palette), 0.55);
}

// Each channel, alpha included, moves in a straight line: t 0 gives from, t 1 gives to, t 0.5 the
// midpoint.
QColor mixed(const QColor& from, const QColor& to, qreal t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
                          static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

// How long the capsule takes to change between idle and recording.
constexpr int recordingChangeMs = 120;

QFont mediumFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  return font;
}

// The capsule: the prompt while recording, else the combination's caps, on
// a rounded fill with an inner border.
class Capsule : public QAbstractButton {
 public:
  explicit Capsule(KeyCaps* caps, QWidget* parent = nullptr) : QAbstractButton(parent), caps_(caps) {
    // The capsule owns the caps, and they let the mouse through, so a click on them lands on the
    // button.
    caps_->setParent(this);
    caps_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(mediumFont(font()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusFrame::setRadius(*this, 8);
  }

  void setRecording(bool recording) {
    // The look eases only on a real change; setting the same state again just lays out the caps.
    const bool changed = recording != recording_;
    recording_ = recording;
    caps_->setVisible(!recording);
    // The size hint depends on recording, so the layout is told before the caps are placed.
    updateGeometry();
    placeCaps();
    if (changed) easeIntoLook();
    update();
  }

  static QString prompt() { return localized("Press a shortcut…"); }

  QSize sizeHint() const override {
    constexpr int padding = 4;
    QSize content;
    if (recording_) {
      const QFontMetricsF metrics(font());
      content = QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(prompt()))) + 12,
                      static_cast<int>(std::ceil(metrics.height())));
    } else {
      content = caps_->sizeHint();
    }
    // Never under 130x32: a prompt 100 wide gives 100+12+8 = 120, so 130; caps 150 wide give 158.
    return {std::max(130, content.width() + 2 * padding), std::max(32, content.height() + 2 * padding)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

  void refreshCaps() {
    updateGeometry();
    placeCaps();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QAbstractButton::resizeEvent(event);
    placeCaps();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // How far the look is from idle (0) to recording (1).
    const qreal look = recording_ ? progress_ : 1 - progress_;
    // The border thickens from 1 to 1.5 pixels as the capsule turns to recording.
    const qreal line = 1.0 + 0.5 * look;
    const QColor fill = mixed(withOpacity(primary(pal), 0.04), withOpacity(accent(pal), 0.12), look);
    const QColor stroke = mixed(withOpacity(primary(pal), 0.12), accent(pal), look);
    constexpr qreal radius = 8;
    const QRectF shape(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, line));
    // Inset by half the pen width so the whole stroke stays inside the widget, with the radius
    // shrunk to match.
    painter.drawRoundedRect(shape.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2,
                            radius - line / 2);
    if (recording_) {
      // The prompt fades in with the ease, while the caps are already hidden.
      painter.setOpacity(progress_);
      painter.setPen(accent(pal));
      painter.setFont(font());
      painter.drawText(shape, Qt::AlignCenter, prompt());
      painter.setOpacity(1);
    }
    FocusFrame::paint(painter, *this, rect());
  }

 private:
  void placeCaps() {
    const QSize size = caps_->sizeHint();
    caps_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  }

  // An ease-out from the other look to this one; at once where nothing
  // animates (offscreen, pictures) or while the capsule is not shown.
  void easeIntoLook() {
    // Any running ease is stopped first, so two never drive progress_ at once.
    if (motion_) motion_->stop();
    if (!Motion::enabled() || !isVisible()) {
      progress_ = 1;
      return;
    }
    // Starts at 0 so the first frame still shows the old look.
    progress_ = 0;
    motion_ = new QVariantAnimation(this);
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    motion_->setDuration(recordingChangeMs);
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      progress_ = value.toDouble();
      update();
    });
    motion_->start(QAbstractAnimation::DeleteWhenStopped);
  }

  KeyCaps* caps_;
  bool recording_ = false;
  qreal progress_ = 1;
  QPointer<QVariantAnimation> motion_;
};

// The reset button: a counter-clockwise arrow in the secondary colour.
class ResetButton : public QAbstractButton {
 public:
  explicit ResetButton(HotKeyRecorder::SymbolDrawing symbols, QWidget* parent = nullptr)
      : QAbstractButton(parent), symbols_(std::move(symbols)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(20, 20);
    FocusFrame::setRadius(*this, 10);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn in the stronger text colour while held down.
    const QColor tint = isDown() ? primary(palette()) : secondary(palette());
    // The symbol at the size of 12 px medium text.
    const QRectF box(QPointF(3, 3), QSizeF(14, 14));
    if (symbols_) {
      // When a drawing callback is given, it draws the symbol by name; otherwise the arrow is
      // drawn here.
      symbols_(painter, QStringLiteral("arrow.counterclockwise"), box, tint);
    } else {
      drawArrow(painter, box, tint);
    }
    FocusFrame::paint(painter, *this, rect());
  }

 private:
  // Most of a circle, open at the top, with its head at the upper left
  // pointing the counter-clockwise way.
  static void drawArrow(QPainter& painter, const QRectF& box, const QColor& tint) {
    // Inset by 1.5 on each side so the 1.6-pixel pen stays inside the box.
    const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
    QPen pen(tint, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // From the top, clockwise round to the upper left (Qt's angles run
    // counter-clockwise from three o'clock, in sixteenths of a degree).
    painter.drawArc(ring, 90 * 16, -300 * 16);
    const qreal r = ring.width() / 2;
    const QPointF centre = ring.center();
    // The ring is 11 wide, so r is 5.5 and the tip sits 5.5 above the centre, where the arc
    // begins.
    const QPointF tip(centre.x(), centre.y() - r);
    QPainterPath head;
    // Both arms open to the right of the tip, so the head points left into the gap.
    head.moveTo(tip + QPointF(3.2, -2.6));
    head.lineTo(tip);
    head.lineTo(tip + QPointF(3.2, 2.6));
    painter.drawPath(head);
  }

  HotKeyRecorder::SymbolDrawing symbols_;
};

}  // namespace

RecorderLook recorderLook(const HotKeyCombo& combo, const HotKeyCombo& defaultCombo, bool recording) {
  RecorderLook look;
  look.showsPrompt = recording;
  // Keys are filled in only while idle; while recording the capsule shows the prompt instead.
  if (!recording) look.keys = keysOf(combo);
  look.showsReset = !recording && combo != defaultCombo;
  look.capsuleHelp = recording ? localized("Press Esc to cancel") : localized("Click to record a new shortcut");
  // The reset help names the default even while the button is hidden.
  look.resetHelp = localized("Reset to ") + defaultCombo.displayString();
  return look;
}

HotKeyRecorder::HotKeyRecorder(const HotKeyCombo& combo, const HotKeyCombo& defaultCombo, SymbolDrawing symbols,
                               QWidget* parent)
    : QWidget(parent),
      combo_(combo),
      defaultCombo_(defaultCombo),
      capsule_(nullptr),
      resetButton_(new ResetButton(std::move(symbols))),
      caps_(new KeyCaps) {
  // Built here once caps_ exists, since the capsule takes the caps and reparents them.
  capsule_ = new Capsule(caps_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // The layout reparents the capsule and the reset button, both made without a parent, to this
  // widget.
  layout->addWidget(capsule_, 0, Qt::AlignVCenter);
  layout->addWidget(resetButton_, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(capsule_, &QAbstractButton::clicked, this, &HotKeyRecorder::toggleRecording);
  connect(resetButton_, &QAbstractButton::clicked, this, &HotKeyRecorder::reset);
  refresh();
}

HotKeyRecorder::~HotKeyRecorder() {
  // If the widget is destroyed while recording, the filter is still on the application and is
  // removed here.
  if (filtering_) qApp->removeEventFilter(this);
}

void HotKeyRecorder::setCombo(const HotKeyCombo& combo) {
  // An unchanged combination emits nothing, so a reset while at the default is silent.
  if (combo == combo_) return;
  combo_ = combo;
  refresh();
  emit comboChanged(combo_);
}

void HotKeyRecorder::toggleRecording() { setRecording(!recording_); }
void HotKeyRecorder::startRecording() { setRecording(true); }
void HotKeyRecorder::stopRecording() { setRecording(false); }
void HotKeyRecorder::reset() { setCombo(defaultCombo_); }

QStringList HotKeyRecorder::keys(const HotKeyCombo& combo) { return keysOf(combo); }

void HotKeyRecorder::setRecording(bool recording) {
  if (recording == recording_) return;
  recording_ = recording;
  // The application's filter sees every key press before the widget it is
  // meant for, and every shortcut check before any shortcut fires.
  if (recording && !filtering_) {
    qApp->installEventFilter(this);
    filtering_ = true;
  } else if (!recording && filtering_) {
    qApp->removeEventFilter(this);
    filtering_ = false;
  }
  refresh();
  emit recordingChanged(recording_);
}

bool HotKeyRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (!recording_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Taken as the focused widget's own key, so no shortcut fires; the
    // press that follows is swallowed below.
    event->accept();
    return true;
  }
  // Every other event type passes on; every key press, whichever widget it is meant for, is
  // consumed.
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  handleKey(*static_cast<QKeyEvent*>(event));
  return true;
}

void HotKeyRecorder::handleKey(const QKeyEvent& event) {
  // Pressing a modifier only changes what is held.
  if (isModifierKey(event.key())) return;
  const std::optional<quint16> code =
      event.key() == Qt::Key_Escape ? std::optional<quint16>(quint16(53)) : macKeyCodeOf(event);
  if (!code) {
    QApplication::beep();
    return;
  }
  const RecorderDecision decision = decideRecordedKey(*code, HotKeyCombo::carbonFlags(event.modifiers()));
  switch (decision.verdict) {
    case RecorderDecision::Verdict::cancel: stopRecording(); return;
    // A refused key beeps, and recording continues for another try.
    case RecorderDecision::Verdict::refuse: QApplication::beep(); return;
    case RecorderDecision::Verdict::accept:
      // The combination is set before recording stops, so comboChanged comes before
      // recordingChanged.
      setCombo(decision.combo);
      stopRecording();
      return;
  }
}

void HotKeyRecorder::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hiding ends recording and removes the application filter, so no keys are captured for a widget
  // out of view.
  stopRecording();
}

void HotKeyRecorder::refresh() {
  const RecorderLook look = recorderLook(combo_, defaultCombo_, recording_);
  // The caps get their keys before the capsule measures and places them.
  caps_->setKeys(look.keys);
  auto* capsule = static_cast<Capsule*>(capsule_);
  capsule->setRecording(look.showsPrompt);
  capsule->refreshCaps();
  capsule_->setToolTip(look.capsuleHelp);
  // Screen readers hear the prompt while recording, otherwise the keys joined by +.
  capsule_->setAccessibleName(look.showsPrompt ? Capsule::prompt() : look.keys.join(QLatin1Char('+')));
  capsule_->setAccessibleDescription(look.capsuleHelp);
  resetButton_->setToolTip(look.resetHelp);
  resetButton_->setAccessibleName(look.resetHelp);
  resetButton_->setVisible(look.showsReset);
}

}  // namespace vuro
