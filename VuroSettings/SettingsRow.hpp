#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace vuro {

// One row of a grouped section: the title (and an optional subtitle in the
// secondary colour, wrapping) on the leading side, an optional control on
// the trailing side. A trailing control without an accessible name of its
// own is named after the title.
class SettingsRow : public QWidget {
  Q_OBJECT

 public:
  SettingsRow(const QString& title, const QString& subtitle = {}, QWidget* trailing = nullptr,
              QWidget* parent = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  // Empty when there is none; an empty subtitle takes no room.
  QString subtitle() const;
  void setSubtitle(const QString& subtitle);

  QWidget* trailing() const { return trailing_; }
  // Replaces the trailing control (the old one is deleted); null for none.
  void setTrailing(QWidget* trailing);

 private:
  void nameTrailing();

  QLabel* title_;
  QLabel* subtitle_;
  QHBoxLayout* layout_;
  QWidget* trailing_ = nullptr;
  bool namedTrailing_ = false;
};

}  // namespace vuro
