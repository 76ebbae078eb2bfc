#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vuro {

class SectionBox;

// A rounded grouped box of rows, with an optional header above it and an
// optional footer (secondary colour) below it. Rows are separated by
// hairlines; a hidden row takes no room and no hairline.
class SettingsSection : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

  void addRow(QWidget* row);
  int rowCount() const;
  QWidget* row(int index) const;
  void setRowVisible(QWidget* row, bool visible);
  // The rows a reader sees, in order (hidden ones left out).
  int visibleRowCount() const;

  QString header() const;
  void setHeader(const QString& header);
  QString footer() const;
  void setFooter(const QString& footer);

 private:
  QLabel* header_;
  QLabel* footer_;
  SectionBox* box_;
};

}  // namespace vuro
