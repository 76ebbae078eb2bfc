#pragma once

#include <QAbstractButton>

namespace vuro {

// A painted on/off switch. A screen reader gets a check box with its state;
// its name is the row's title (SettingsRow sets it). `userToggled` comes only
// from the user (a click, Space), never from setChecked.
class SettingsSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;

 signals:
  void userToggled(bool checked);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vuro
