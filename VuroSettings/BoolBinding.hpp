#pragma once

#include <QObject>

namespace vuro {

// A Boolean that the caller owns and several views share: a switch bound to
// it follows every change, whoever makes it. The caller decides where the
// value is kept (connect `valueChanged` to store it). Main thread only.
class BoolBinding : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)

 public:
  explicit BoolBinding(bool value = false, QObject* parent = nullptr) : QObject(parent), value_(value) {}

  bool value() const { return value_; }
  // Tells the observers only when the value changes.
  void setValue(bool value) {
    if (value == value_) return;
    value_ = value;
    emit valueChanged(value);
  }

 signals:
  void valueChanged(bool value);

 private:
  bool value_;
};

}  // namespace vuro
