#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

namespace tokvane {

// What a painted widget tells a screen reader: its own role, a value when it
// shows an amount (a bar, a slider), a press action when it is a button, and
// the parts it paints that stand alone (a segment, a cell, a chart) as
// children of their own. A widget derives from this beside QWidget;
// installPaintedAccessibility() makes Qt ask it. The widget's real child
// widgets follow its painted parts in the tree, unless it hides them (its
// parts then speak for them).
class PaintedAccessible {
 public:
  struct Part {
    QAccessible::Role role = QAccessible::StaticText;
    QString name;
    QRect rect;  // in the widget's coordinates; empty: the whole widget
    bool selectable = false;
    bool selected = false;
    bool checkable = false;
    bool checked = false;
    bool pressable = false;  // offers the press action (pressPart)

    friend bool operator==(const Part&, const Part&) = default;
  };

  // An amount in the units it is shown in (a percentage: 0...100).
  struct Meter {
    double value = 0;
    double minimum = 0;
    double maximum = 100;
    QString text;  // the value as shown, such as "58% left" or "25%"
    // How far one step of the user's moves it; 0: it only shows the amount.
    // Only a meter the user moves offers a value interface: Qt's bridges add
    // Increase and Decrease actions to every value interface, and on a bar
    // they would do nothing. A bar's value is its text.
    double step = 0;

    friend bool operator==(const Meter&, const Meter&) = default;
  };

  PaintedAccessible() = default;
  PaintedAccessible(const PaintedAccessible&) = delete;
  PaintedAccessible& operator=(const PaintedAccessible&) = delete;
  PaintedAccessible(PaintedAccessible&&) = delete;
  PaintedAccessible& operator=(PaintedAccessible&&) = delete;
  virtual ~PaintedAccessible() = default;

  virtual QAccessible::Role accessibleRole() const = 0;
  virtual std::optional<Meter> accessibleMeter() const { return std::nullopt; }
  virtual std::vector<Part> accessibleParts() const { return {}; }
  // The part with the keyboard focus while the widget has it; -1: none.
  virtual int focusedAccessiblePart() const { return -1; }
  virtual void pressAccessiblePart(int /*index*/) {}
  // Sets a meter the user moves (its step above 0), in its units.
  virtual void setAccessibleValue(double /*value*/) {}
  // Whether the widget itself offers the press action (a painted button),
  // and what it does.
  virtual bool accessiblePressable() const { return false; }
  virtual void pressAccessible() {}
  // Whether the real child widgets stay out of the tree.
  virtual bool hidesChildWidgets() const { return false; }
};

// Makes Qt's accessibility ask every PaintedAccessible widget; once per
// process, any number of calls.
void installPaintedAccessibility();

// Tells a screen reader that the widget's parts changed (a new selection,
// new cells, a new value). Does nothing while no assistive technology listens.
void announcePaintedChange(QWidget* widget);

}  // namespace tokvane
