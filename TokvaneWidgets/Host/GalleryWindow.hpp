#pragma once

#include <QWidget>
#include <array>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneQt/Accessibility/PaintedAccessible.hpp"
#include "TokvaneWidgets/Timeline/SnapshotEntry.hpp"
#include "TokvaneWidgets/Timeline/WidgetKind.hpp"

class QLabel;
class QPushButton;

namespace tokvane::widgets {

class WidgetView;

// The window from which widgets are placed: each kind with its display
// name, its description, a preview of the preview entry (the user's data
// when a snapshot is stored, else the sample) and an "Add" button, after
// which the host closes it. A screen reader finds a window, and each "Add"
// button named by what it adds ("Add small widget").
class GalleryWindow : public QWidget, public PaintedAccessible {
  Q_OBJECT

 public:
  // The previews' size relative to the widgets themselves.
  static constexpr qreal previewScale = 0.62;

  // What a screen reader calls the "Add" button of a kind.
  static QString addButtonName(WidgetKind kind);

  explicit GalleryWindow(QWidget* parent = nullptr);

  // The preview entry the three previews show (each for its own kind).
  void setPreview(const SnapshotEntry& entry, Date clock);
  WidgetView* preview(WidgetKind kind) const { return previews_[static_cast<size_t>(kind)]; }
  QPushButton* addButton(WidgetKind kind) const { return buttons_[static_cast<size_t>(kind)]; }
  // A line above the previews (why the placed widgets are missing); hidden
  // when empty.
  void setNote(const QString& note);
  QString note() const;

  QAccessible::Role accessibleRole() const override { return QAccessible::Window; }

 signals:
  void addRequested(WidgetKind kind);

 private:
  std::array<WidgetView*, 3> previews_{};
  std::array<QPushButton*, 3> buttons_{};
  QLabel* note_ = nullptr;
};

}  // namespace tokvane::widgets
