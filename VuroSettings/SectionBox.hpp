#pragma once

#include <QWidget>

class QVBoxLayout;

namespace vuro {

// The rounded box of a SettingsSection: paints its fill and a hairline
// under each shown row but the last.
class SectionBox : public QWidget {
  Q_OBJECT

 public:
  explicit SectionBox(QWidget* parent = nullptr);

  QVBoxLayout* rows() const { return layout_; }
  // The rows not hidden, in order.
  QList<QWidget*> shownRows() const;

  static constexpr qreal cornerRadius = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* layout_;
};

}  // namespace vuro
