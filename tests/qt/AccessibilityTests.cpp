// What a screen reader finds in the painted controls: roles, names, the
// painted parts as children, the chosen segment, values and actions.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <limits>
#include <memory>
#include <vector>

#include "TokvaneQt/Accessibility/PaintedAccessible.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"

namespace tokvane {
namespace {

// One child as a screen reader sees it, compared as a whole so that a mismatch prints every field.
struct Child {
  QAccessible::Role role;
  QString name;
  bool marked;  // selected for a tab, checked for a radio button

  friend bool operator==(const Child&, const Child&) = default;
};

std::ostream& operator<<(std::ostream& out, const Child& child) {
  return out << "{role " << child.role << ", " << child.name.toStdString() << (child.marked ? ", marked}" : "}");
}

// A null child is recorded as NoRole "(none)", so it shows up as a mismatch instead of being
// dereferenced.
std::vector<Child> childrenOf(QAccessibleInterface* parent) {
  std::vector<Child> children;
  for (int i = 0; i < parent->childCount(); ++i) {
    QAccessibleInterface* child = parent->child(i);
    if (child == nullptr) {
      children.push_back({QAccessible::NoRole, QStringLiteral("(none)"), false});
      continue;
    }
    const QAccessible::State state = child->state();
    // Tabs report selection and radio buttons report checked, so either one counts as the mark.
    children.push_back({child->role(), child->text(QAccessible::Name), state.selected || state.checked});
  }
  return children;
}

TEST(SegmentedControlAccessibility, OneChildPerSegmentWithTheChosenOneMarked) {
  const QStringList options = {QStringLiteral("Usage"), QStringLiteral("Stats"), QStringLiteral("Models")};
  const struct {
    const char* name;
    SegmentedControl::Semantics semantics;
    int selected;
    QAccessible::Role role;
    QAccessible::Role childRole;
  } cases[] = {
      {"tabs, first chosen", SegmentedControl::Semantics::tabs, 0, QAccessible::PageTabList, QAccessible::PageTab},
      {"tabs, last chosen", SegmentedControl::Semantics::tabs, 2, QAccessible::PageTabList, QAccessible::PageTab},
      {"choice, middle chosen", SegmentedControl::Semantics::choice, 1, QAccessible::Grouping,
       QAccessible::RadioButton},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentedControl control(QStringLiteral("View"), options, SegmentedControl::Style::regular());
    control.setSemantics(c.semantics);
    // Sizing and showing the control gives its segments real rectangles for the geometry checks
    // below.
    control.resize(control.sizeHint());
    control.show();
    control.setSelectedIndex(c.selected);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), c.role);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("View"));
    std::vector<Child> expected;
    expected.reserve(static_cast<size_t>(options.size()));
    for (int i = 0; i < options.size(); ++i) expected.push_back({c.childRole, options[i], i == c.selected});
    EXPECT_EQ(childrenOf(accessible), expected);
    for (int i = 0; i < accessible->childCount(); ++i) {
      // indexOfChild must invert child(i), and each child must name the control as its parent.
      EXPECT_EQ(accessible->indexOfChild(accessible->child(i)), i);
      EXPECT_EQ(accessible->child(i)->parent(), accessible);
    }
    // Each child covers its own segment, left to right, inside the control.
    const QRect whole = accessible->rect();
    for (int i = 0; i < accessible->childCount(); ++i) {
      const QRect segment = accessible->child(i)->rect();
      EXPECT_TRUE(whole.contains(segment)) << i;
      // Hit-testing the centre of a segment must return that same child. Each segment starts at or
      // after the right edge of the one before it.
      EXPECT_EQ(accessible->childAt(segment.center().x(), segment.center().y()), accessible->child(i)) << i;
      if (i > 0) {
        EXPECT_LE(accessible->child(i - 1)->rect().right(), segment.left()) << i;
      }
    }
  }
}

TEST(SegmentedControlAccessibility, TheMarkFollowsAChoiceAndThePressActionChooses) {
  SegmentedControl control(QStringLiteral("Unit"), {QStringLiteral("$"), QStringLiteral("Tokens")},
                           SegmentedControl::Style::small());
  control.resize(control.sizeHint());
  std::vector<int> chosen;
  QObject::connect(&control, &SegmentedControl::chosen, [&](int index) { chosen.push_back(index); });
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
  ASSERT_NE(accessible, nullptr);
  QAccessibleInterface* tokens = accessible->child(1);
  ASSERT_NE(tokens, nullptr);
  EXPECT_FALSE(tokens->state().checked);
  QAccessibleActionInterface* action = tokens->actionInterface();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  // The press action chooses the segment and emits `chosen` with its index.
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(control.selectedIndex(), 1);
  EXPECT_EQ(chosen, std::vector<int>{1});
  EXPECT_TRUE(tokens->state().checked);
  EXPECT_FALSE(accessible->child(0)->state().checked);
  // Chosen from outside: the mark moves, nobody is told of a choice.
  control.setSelectedIndex(0);
  EXPECT_TRUE(accessible->child(0)->state().checked);
  EXPECT_FALSE(tokens->state().checked);
  EXPECT_EQ(chosen, std::vector<int>{1});
  // A disabled control chooses nothing.
  control.setEnabled(false);
  // On a disabled control, the press leaves the selection at 0.
  accessible->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(control.selectedIndex(), 0);
}

// A painted widget with parts, a value and one real child.
class Painted final : public QWidget, public PaintedAccessible {
 public:
  explicit Painted(bool hides) : hides_(hides) {
    installPaintedAccessibility();
    resize(200, 40);
    // The button is the widget's one real child widget, listed after the parts unless
    // hidesChildWidgets is true.
    button_ = new QPushButton(QStringLiteral("Go"), this);
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
  std::optional<Meter> accessibleMeter() const override { return meter; }
  std::vector<Part> accessibleParts() const override { return parts; }
  bool hidesChildWidgets() const override { return hides_; }
  void setAccessibleValue(double value) override { setTo.push_back(value); }
  bool accessiblePressable() const override { return pressable; }
  void pressAccessible() override { ++presses; }

  std::optional<Meter> meter;
  std::vector<Part> parts;
  std::vector<double> setTo;
  bool pressable = false;
  int presses = 0;

 private:
  bool hides_;
  QPushButton* button_;
};

TEST(PaintedAccessibility, PartsComeBeforeTheChildWidgetsUnlessTheyAreHidden) {
  const struct {
    const char* name;
    bool hides;
    std::vector<Child> expected;
  } cases[] = {
      {"children shown",
       false,
       {{QAccessible::StaticText, QStringLiteral("One"), false},
        {QAccessible::Chart, QStringLiteral("Two"), false},
        {QAccessible::Button, QStringLiteral("Go"), false}}},
      {"children hidden",
       true,
       {{QAccessible::StaticText, QStringLiteral("One"), false}, {QAccessible::Chart, QStringLiteral("Two"), false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Painted widget(c.hides);
    widget.show();
    // The parts are set after the widget is shown and before the interface is queried. The
    // interface reads them on each call.
    widget.parts = {{QAccessible::StaticText, QStringLiteral("One")}, {QAccessible::Chart, QStringLiteral("Two")}};
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(childrenOf(accessible), c.expected);
    for (int i = 0; i < accessible->childCount(); ++i) EXPECT_EQ(accessible->indexOfChild(accessible->child(i)), i);
    // A part without a rectangle covers the widget; a hidden widget's
    // parts have none.
    EXPECT_EQ(accessible->child(0)->rect(), accessible->rect());
    EXPECT_FALSE(accessible->rect().isEmpty());
    widget.hide();
    EXPECT_TRUE(accessible->child(0)->rect().isEmpty());
    // A part offers no action interface.
    EXPECT_EQ(accessible->child(0)->actionInterface(), nullptr);
  }
}

TEST(PaintedAccessibility, AShownAmountIsATextAndOnlyAMovableOneIsAValue) {
  Painted widget(true);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
  ASSERT_NE(accessible, nullptr);
  // With no meter, there is no value interface and the value text is empty.
  EXPECT_EQ(accessible->valueInterface(), nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Value), QString());

  // A bar: its value read as shown, and nothing to set, so no value
  // interface (which would bring Increase and Decrease with it).
  widget.meter = PaintedAccessible::Meter{58, 0, 100, QStringLiteral("58% left")};
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("58% left"));
  EXPECT_EQ(accessible->valueInterface(), nullptr);

  // A slider in percent, stepped every 5.
  widget.meter = PaintedAccessible::Meter{25, 10, 50, QStringLiteral("25%"), 5};
  QAccessibleValueInterface* value = accessible->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 25);
  EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 10);
  EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 50);
  EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 5);
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("25%"));
  value->setCurrentValue(30.0);
  value->setCurrentValue(QStringLiteral("not a number"));
  value->setCurrentValue(std::numeric_limits<double>::quiet_NaN());
  // Only 30.0 reaches setAccessibleValue. A non-numeric string and NaN are dropped.
  EXPECT_EQ(widget.setTo, std::vector<double>{30.0});
  // A disabled slider is not moved.
  widget.setEnabled(false);
  value->setCurrentValue(35.0);
  // A disabled widget ignores setCurrentValue.
  EXPECT_EQ(widget.setTo, std::vector<double>{30.0});
}

TEST(PaintedAccessibility, APaintedButtonOffersThePressAction) {
  Painted widget(true);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(accessible->actionInterface(), nullptr);
  // While pressable is false, the press action is not listed and invoking it does nothing.
  EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(widget.presses, 0);

  widget.pressable = true;
  EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(widget.presses, 1);
  widget.setEnabled(false);
  // Once disabled, a press is ignored even though pressable is true.
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(widget.presses, 1);
}

TEST(PaintedAccessibility, APartGoneFromTheWidgetIsNoLongerValid) {
  auto widget = std::make_unique<Painted>(true);
  widget->parts = {{QAccessible::StaticText, QStringLiteral("One")}, {QAccessible::StaticText, QStringLiteral("Two")}};
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget.get());
  ASSERT_NE(accessible, nullptr);
  // The id of the second part is kept, so that part can be looked up after it is gone.
  const QAccessible::Id second = QAccessible::uniqueId(accessible->child(1));
  widget->parts.pop_back();
  EXPECT_EQ(accessible->childCount(), 1);
  // The id still finds an interface after the part is removed, but that interface is invalid, has
  // an empty name and has no index under the widget.
  QAccessibleInterface* gone = QAccessible::accessibleInterface(second);
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->isValid());
  EXPECT_EQ(gone->text(QAccessible::Name), QString());
  EXPECT_EQ(accessible->indexOfChild(gone), -1);
  // The widget's end takes its parts with it.
  widget.reset();
  // Destroying the widget releases the ids of its parts.
  EXPECT_EQ(QAccessible::accessibleInterface(second), nullptr);
}

}  // namespace
}  // namespace tokvane
