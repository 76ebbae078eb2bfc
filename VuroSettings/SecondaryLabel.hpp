#pragma once

#include <QLabel>
#include <QString>

namespace vuro {

// Plain text in the secondary colour of the palette it inherits, following
// that palette when it changes (light to dark). Set the size with
// `pixelSize`.
class SecondaryLabel : public QLabel {
  Q_OBJECT

 public:
  explicit SecondaryLabel(const QString& text = {}, int pixelSize = 11, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void follow();
  bool following_ = false;
};

}  // namespace vuro
