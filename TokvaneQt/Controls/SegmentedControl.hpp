#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "TokvaneQt/Accessibility/PaintedAccessible.hpp"
#include "TokvaneQt/Appearance/DynamicColor.hpp"
#include "TokvaneQt/Appearance/Motion.hpp"

namespace tokvane {

// A row of equally wide segments, one per option, the chosen one raised; at
// its ideal size. A click or the arrow keys choose; `chosen` reports a
// choice the user made (not one set from outside). With the keyboard focus
// it shows the focus ring (FocusRing). While shown, the raised segment
// slides to a new choice (a spring unless told otherwise). A screen reader
// finds one child per segment, the chosen one marked: tabs when it switches
// views, radio buttons when it chooses a setting.
class SegmentedControl : public QWidget, public PaintedAccessible {
  Q_OBJECT
 public:
  enum class Semantics { choice, tabs };

  // What a size of control looks like: its text, its height, the room
  // beside the widest label in each segment, and the chosen segment's
  // half-pixel outline: its colour, and how far inside the segment's edge
  // the line runs.
  struct Style {
    QFont font;
    int height = 0;
    int padding = 0;
    DynamicColor chosenOutline;
    qreal chosenInset = 0;

    // 13 px text, 24 high: switching between views.
    static Style regular();
    // 11 px medium text, 20 high: a choice beside a block of content.
    static Style small();
  };

  SegmentedControl(const QString& accessibleName, QStringList options, Style style, QWidget* parent = nullptr);

  void setSemantics(Semantics semantics) { semantics_ = semantics; }
  Semantics semantics() const { return semantics_; }
  const QStringList& options() const { return options_; }
  // Other options (a choice that comes and goes); the chosen index stays
  // while it exists, else the last option is chosen. Tells no one.
  void setOptions(QStringList options);

  int selectedIndex() const { return selected_; }
  // Shows `index` as chosen, without telling anyone.
  void setSelectedIndex(int index);
  // How long the raised segment takes to move (0: it jumps).
  void setSelectionMotion(int milliseconds) { selectionMilliseconds_ = milliseconds; }
  // Where the raised segment is drawn, in segments from the first: the
  // chosen index once at rest.
  double selectionPosition() const { return selectionPosition_; }
  // The segment under a point, or -1.
  int segmentAt(QPointF point) const;
  // Chooses as the user would: shows it and emits `chosen` when it changed.
  void choose(int index);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  QAccessible::Role accessibleRole() const override;
  std::vector<Part> accessibleParts() const override;
  int focusedAccessiblePart() const override { return selected_; }
  void pressAccessiblePart(int index) override { choose(index); }

 signals:
  void chosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  double segmentWidth() const;
  QRectF segmentRect(int index) const;
  void moveSelection(int index);

  QStringList options_;
  Style style_;
  int selected_ = 0;
  double selectionPosition_ = 0;
  int selectionMilliseconds_ = Motion::springMilliseconds;
  QPointer<QVariantAnimation> selectionMotion_;
  Semantics semantics_ = Semantics::choice;
};

}  // namespace tokvane
