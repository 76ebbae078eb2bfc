/*
 * Plugs widgets that derive from PaintedAccessible into Qt's accessibility tree. A factory gives
 * each such widget a PaintedWidgetAccessible, which reports the widget's role, meter and press
 * action. It lists the painted parts as its first children, followed by the real child widgets
 * unless the widget hides them. Each part is a PartAccessible, made on first request and
 * registered with Qt under an id kept per index; it re-reads the widget's part list on every
 * query. announcePaintedChange sends value, name, state and focus events after the widget changes
 * what it paints.
 */
#include "TokvaneQt/Accessibility/PaintedAccessible.hpp"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <map>

namespace tokvane {

namespace {

// One painted part: found again through its widget and index, so it is
// never out of date; invalid once the widget has fewer parts.
class PartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // `painted` is the same object as `widget` seen through its other base. It is only used after
  // the QPointer, which becomes null when the widget is destroyed, has been checked.
  PartAccessible(QWidget* widget, PaintedAccessible* painted, int index)
      : widget_(widget), painted_(painted), index_(index) {}

  bool isValid() const override { return widget_ && index_ < static_cast<int>(painted_->accessibleParts().size()); }
  // A part has no QObject of its own; it exists only as an index into the widget's part list.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    // The parent is the widget's own interface, which the factory below makes a
    // PaintedWidgetAccessible.
    return widget_ ? QAccessible::queryAccessibleInterface(widget_) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    // Only the name is answered; description, value and the other texts are empty.
    if (t != QAccessible::Name || !isValid()) return {};
    return part().name;
  }
  void setText(QAccessible::Text, const QString&) override {}

  // None while the widget is hidden, as for any widget.
  QRect rect() const override {
    if (!isValid() || !widget_->isVisible()) return {};
    const QRect local = part().rect.isEmpty() ? widget_->rect() : part().rect;
    // The local rect is mapped to screen coordinates. For example, a part at (10,4) sized 20x8 in
    // a widget whose origin is at global (100,50) gives (110,54) sized 20x8.
    return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
  }

  QAccessible::Role role() const override { return isValid() ? part().role : QAccessible::NoRole; }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    // The part is copied once, so every flag comes from the same list.
    const PaintedAccessible::Part p = part();
    s.invisible = !widget_->isVisible();
    s.disabled = !widget_->isEnabled();
    s.selectable = p.selectable;
    s.selected = p.selected;
    s.checkable = p.checkable;
    s.checked = p.checked;
    const bool choosable = p.selectable || p.checkable;
    // TabFocus is a bit of the focus policy: StrongFocus includes it, but ClickFocus alone does
    // not, so parts of a click-only widget are not focusable.
    s.focusable = choosable && (widget_->focusPolicy() & Qt::TabFocus) != 0;
    // Both conditions are needed: the widget must hold focus, and it must name this index as
    // focused.
    s.focused = widget_->hasFocus() && painted_->focusedAccessiblePart() == index_;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only a valid, pressable part exposes the action interface; every other query gets null.
    if (type == QAccessible::ActionInterface && isValid() && part().pressable)
      return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    if (!isValid() || !part().pressable) return {};
    return {pressAction()};
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& name) override {
    // A disabled widget or a part that is no longer pressable ignores the action.
    if (name == pressAction() && isValid() && part().pressable && widget_->isEnabled())
      painted_->pressAccessiblePart(index_);
  }

 private:
  // This fetches a fresh list on every call and indexes it without bounds checks. Callers check
  // isValid first.
  PaintedAccessible::Part part() const { return painted_->accessibleParts()[static_cast<size_t>(index_)]; }

  QPointer<QWidget> widget_;
  PaintedAccessible* painted_;
  int index_;
};

// The widget: its role and value from what it says, its painted parts
// first among its children, then its child widgets unless it hides them.
class PaintedWidgetAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  PaintedWidgetAccessible(QWidget* widget, PaintedAccessible* painted)
      : QAccessibleWidget(widget, painted->accessibleRole()), painted_(painted) {}

  ~PaintedWidgetAccessible() override {
    // Every part interface this widget registered is deleted with it, so none outlives the
    // widget's interface. Copying and moving are deleted because these ids are owned.
    for (const auto& [index, id] : parts_) QAccessible::deleteAccessibleInterface(id);
  }
  PaintedWidgetAccessible(const PaintedWidgetAccessible&) = delete;
  PaintedWidgetAccessible& operator=(const PaintedWidgetAccessible&) = delete;
  PaintedWidgetAccessible(PaintedWidgetAccessible&&) = delete;
  PaintedWidgetAccessible& operator=(PaintedWidgetAccessible&&) = delete;

  QAccessible::Role role() const override { return painted_->accessibleRole(); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      // The meter's text answers Value even when step is 0, so a bar is read through its text.
      if (const auto shown = painted_->accessibleMeter()) return shown->text;
    }
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // The press action comes first, ahead of the base class's actions.
    if (painted_->accessiblePressable()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // The press action is handled here alone; a disabled widget ignores it.
      if (painted_->accessiblePressable() && widget()->isEnabled()) painted_->pressAccessible();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

  int childCount() const override { return partCount() + widgetChildCount(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0) return nullptr;
    if (index < partCount()) return partInterface(index);
    // Indices past the parts shift down. With 3 parts, index 4 is the base's child 1, unless child
    // widgets are hidden.
    return painted_->hidesChildWidgets() ? nullptr : QAccessibleWidget::child(index - partCount());
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [index, id] : parts_) {
      // A cached id can outlive a shrunken part list; its index then counts as not a child.
      if (QAccessible::accessibleInterface(id) == child) return index < partCount() ? index : -1;
    }
    if (painted_->hidesChildWidgets()) return -1;
    const int found = QAccessibleWidget::indexOfChild(child);
    // The base's widget index shifts past the parts: with 3 parts, base index 0 becomes 3.
    return found < 0 ? -1 : found + partCount();
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const int count = partCount();
    for (int i = 0; i < count; ++i) {
      QAccessibleInterface* part = partInterface(i);
      // Parts with an empty rect stand for the whole widget and would cover every point, so they
      // are skipped, letting child widgets answer.
      if (part->rect().contains(x, y) && !painted_->accessibleParts()[static_cast<size_t>(i)].rect.isEmpty())
        return part;
    }
    return painted_->hidesChildWidgets() ? nullptr : QAccessibleWidget::childAt(x, y);
  }

  QAccessibleInterface* focusChild() const override {
    const int focused = painted_->focusedAccessiblePart();
    // A part is the focus child only while the widget holds focus and the index is in range.
    if (widget()->hasFocus() && focused >= 0 && focused < partCount()) return partInterface(focused);
    return painted_->hidesChildWidgets() ? nullptr : QAccessibleWidget::focusChild();
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // With no meter, meter() gives step 0, so no value interface is offered.
    if (type == QAccessible::ValueInterface && meter().step > 0) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return meter().value; }
  void setCurrentValue(const QVariant& value) override {
    bool number = false;
    const double wanted = value.toDouble(&number);
    // Input that is not a number, is NaN or infinite, or arrives while the widget is disabled is
    // dropped. For example, "abc" leaves `number` false.
    if (number && std::isfinite(wanted) && widget()->isEnabled()) painted_->setAccessibleValue(wanted);
  }
  QVariant maximumValue() const override { return meter().maximum; }
  QVariant minimumValue() const override { return meter().minimum; }
  QVariant minimumStepSize() const override { return meter().step; }

 private:
  // An absent meter reads as the default: 0 in 0...100, step 0.
  PaintedAccessible::Meter meter() const { return painted_->accessibleMeter().value_or(PaintedAccessible::Meter{}); }
  int partCount() const { return static_cast<int>(painted_->accessibleParts().size()); }
  int widgetChildCount() const { return painted_->hidesChildWidgets() ? 0 : QAccessibleWidget::childCount(); }

  // Part interfaces are made lazily and cached by index; Qt holds them under the registered id.
  // The map is mutable because const queries fill it.
  QAccessibleInterface* partInterface(int index) const {
    auto found = parts_.find(index);
    if (found != parts_.end()) return QAccessible::accessibleInterface(found->second);
    auto* made = new PartAccessible(widget(), painted_, index);
    parts_[index] = QAccessible::registerAccessibleInterface(made);
    return made;
  }

  PaintedAccessible* painted_;
  mutable std::map<int, QAccessible::Id> parts_;
};

// Returning null for non-widgets and for widgets that are not PaintedAccessible lets Qt fall back
// to its other factories.
QAccessibleInterface* paintedFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  auto* painted = dynamic_cast<PaintedAccessible*>(widget);
  return painted != nullptr ? new PaintedWidgetAccessible(widget, painted) : nullptr;
}

}  // namespace

void installPaintedAccessibility() {
  // A function-local static is initialised once, even across threads, so the factory is installed
  // once however often this is called.
  static const bool installed = [] {
    QAccessible::installFactory(paintedFactory);
    return true;
  }();
  (void)installed;
}

void announcePaintedChange(QWidget* widget) {
  if (widget == nullptr || !QAccessible::isActive()) return;
  auto* painted = dynamic_cast<PaintedAccessible*>(widget);
  if (painted == nullptr) return;
  // Only meters the user moves announce value changes, which matches where the value interface is
  // offered.
  if (const auto meter = painted->accessibleMeter(); meter && meter->step > 0) {
    QAccessibleValueChangeEvent changed(widget, meter->value);
    QAccessible::updateAccessibility(&changed);
  }
  // NameChanged is sent on every call, whether or not the name changed.
  QAccessibleEvent named(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  // The parts are read once so that the events and indices agree.
  const std::vector<PaintedAccessible::Part> parts = painted->accessibleParts();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].selectable && !parts[i].checkable) continue;
    QAccessible::State changed;
    // The state event marks which flags may have changed. Index i matches child() numbering
    // because parts come first.
    changed.selected = parts[i].selectable;
    changed.checked = parts[i].checkable;
    QAccessibleStateChangeEvent event(widget, changed);
    event.setChild(static_cast<int>(i));
    QAccessible::updateAccessibility(&event);
  }
  const int focused = painted->focusedAccessiblePart();
  // A focused part is announced only while the widget itself has focus.
  if (widget->hasFocus() && focused >= 0) {
    QAccessibleEvent focus(widget, QAccessible::Focus);
    focus.setChild(focused);
    QAccessible::updateAccessibility(&focus);
  }
}

}  // namespace tokvane
