#pragma once

#include <QScrollArea>
#include <QString>

class QVBoxLayout;

namespace vuro {

class SettingsSection;

// A settings page's body: grouped sections one under another, scrolling when
// they are taller than the pane.
class SettingsForm : public QScrollArea {
  Q_OBJECT

 public:
  explicit SettingsForm(QWidget* parent = nullptr);

  // A new section at the bottom; the form owns it.
  SettingsSection* addSection(const QString& header = {}, const QString& footer = {});
  // A free widget at the bottom, such as an AppHeader.
  void addWidget(QWidget* widget);

  int sectionCount() const;
  SettingsSection* section(int index) const;

 private:
  QVBoxLayout* layout_;
};

}  // namespace vuro
