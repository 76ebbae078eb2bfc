#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "VuroHotkey/HotKeyCombo.hpp"

namespace vuro {

class KeyCaps;

// What the recorder shows for its state: the prompt or the combination's
// caps, the reset button, the help texts. Compares equal, so it is tested
// without a display.
struct RecorderLook {
  bool showsPrompt = false;
  QStringList keys;  // empty while recording
  bool showsReset = false;
  QString capsuleHelp;
  QString resetHelp;
  friend bool operator==(const RecorderLook&, const RecorderLook&) = default;
};
RecorderLook recorderLook(const HotKeyCombo& combo, const HotKeyCombo& defaultCombo, bool recording);

// Records a shortcut: a capsule showing the combination as key caps; a
// click starts recording ("Press a shortcut…"), and the next accepted key
// press becomes the combination (`comboChanged`). While it records, every
// key press in the application is its own, whichever widget it was meant
// for. A click on the capsule, Esc, an accepted press or the recorder
// hiding stop it. Beside the capsule, while idle and away from the
// default, a button puts the default back.
class HotKeyRecorder : public QWidget {
  Q_OBJECT

 public:
  // Draws a named symbol fitted into a rectangle, in a colour (the reset
  // button's "arrow.counterclockwise"); without one the recorder draws its
  // own arrow.
  using SymbolDrawing = std::function<void(QPainter&, const QString& symbol, const QRectF& rect, const QColor& tint)>;

  HotKeyRecorder(const HotKeyCombo& combo, const HotKeyCombo& defaultCombo, SymbolDrawing symbols = {},
                 QWidget* parent = nullptr);
  ~HotKeyRecorder() override;

  const HotKeyCombo& combo() const { return combo_; }
  // Emits `comboChanged` when the combination changes.
  void setCombo(const HotKeyCombo& combo);
  const HotKeyCombo& defaultCombo() const { return defaultCombo_; }

  bool isRecording() const { return recording_; }
  void toggleRecording();
  void startRecording();
  void stopRecording();
  // Puts the default combination back.
  void reset();

  // The cap texts of a combination: modifiers (control, option, shift,
  // command by their Linux names), then the key in the current layout.
  static QStringList keys(const HotKeyCombo& combo);

  QAbstractButton* capsule() const { return capsule_; }
  QAbstractButton* resetButton() const { return resetButton_; }

 signals:
  void comboChanged(const vuro::HotKeyCombo& combo);
  void recordingChanged(bool recording);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void handleKey(const QKeyEvent& event);
  void setRecording(bool recording);
  void refresh();

  HotKeyCombo combo_;
  HotKeyCombo defaultCombo_;
  bool recording_ = false;
  bool filtering_ = false;
  QAbstractButton* capsule_;
  QAbstractButton* resetButton_;
  KeyCaps* caps_;
};

}  // namespace vuro
