#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tokvane/Models/SummaryTable.hpp"
#include "Tokvane/Popover/PopoverTransition.hpp"
#include "Tokvane/Stats/SummarySection.hpp"
#include "Tokvane/Usage/LimitRow.hpp"
#include "TokvaneQt/Appearance/Motion.hpp"
#include "TokvaneQt/Controls/CountingText.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"
#include "tests/interface/support/SummaryModelHarness.hpp"

namespace tokvane {
namespace {

using testing::SummaryModelHarness;

// Motion forced on or off for one test, whatever the platform says.
class ForcedMotion {
 public:
  explicit ForcedMotion(bool on) { Motion::setForced(on); }
  ~ForcedMotion() { Motion::setForced(std::nullopt); }
  ForcedMotion(const ForcedMotion&) = delete;
  ForcedMotion& operator=(const ForcedMotion&) = delete;
};

std::vector<QVariantAnimation*> runningAnimations(QObject* root) {
  std::vector<QVariantAnimation*> running;
  for (auto* animation : root->findChildren<QVariantAnimation*>()) {
    if (animation->state() == QAbstractAnimation::Running) running.push_back(animation);
  }
  return running;
}

// Runs every animation under `root` to its end, as time passing would.
void finishMotion(QObject* root) {
  for (int round = 0; round < 4; ++round) {
    const auto running = runningAnimations(root);
    if (running.empty()) break;
    for (auto* animation : running) animation->setCurrentTime(animation->duration());
    QCoreApplication::processEvents();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const Date now = Date::fromUnix(1767225600);

LimitRow::Value limitValue(double used) {
  return {"Session", LimitBarModel(LimitWindow("s", "Session", used, 18000, now + 3600, LimitSource::live()), now),
          DynamicColor{QColor(Qt::red), QColor(Qt::red)}, false};
}

// A summary of eight models, so that the breakdown folds after five.
UsageSummary eightModels(SummaryModelHarness& h) {
  static const char* const models[] = {"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5", "gpt-5",
                                       "gpt-5-mini",        "gpt-5-codex",     "claude-opus-4-5",  "claude-sonnet-4"};
  int i = 0;
  for (const char* model : models) {
    const ProviderID provider = model[0] == 'g' ? ProviderID::codex : ProviderID::claude;
    h.add(provider, model, i % 5, TokenCounts{int64_t{10'000} * (i + 1), 0, 0, 0, 100, 0}, "m");
    ++i;
  }
  h.publish();
  return h.model->summary();
}

// One animated change: the widget at its first state, the change, and
// what shows the change is on its way (checked right after it, with motion).
struct MotionCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
  std::function<void(QWidget*)> change;
  std::function<bool(QWidget*)> isOnTheWay;
};

std::vector<MotionCase> motionCases() {
  auto harness = std::make_shared<SummaryModelHarness>();
  const UsageSummary summary = eightModels(*harness);
  auto calendar = harness->calendar;
  return {
      {"the segmented control's raised segment",
       [] {
         return std::make_unique<SegmentedControl>(QStringLiteral("Unit"),
                                                   QStringList{QStringLiteral("$"), QStringLiteral("Tokens")},
                                                   SegmentedControl::Style::small());
       },
       [](QWidget* w) { static_cast<SegmentedControl*>(w)->choose(1); },
       [](QWidget* w) {
         const double position = static_cast<SegmentedControl*>(w)->selectionPosition();
         return position >= 0 && position < 1;
       }},
      {"a limit row's percentage and bar", [] { return std::make_unique<LimitRow>(limitValue(0.42)); },
       [](QWidget* w) { static_cast<LimitRow*>(w)->setValue(limitValue(0.87)); },
       [](QWidget* w) {
         auto* row = static_cast<LimitRow*>(w);
         return row->percent().isMoving() && row->shownLeftFraction() > 0.13;
       }},
      {"the headline counting to the other unit",
       [calendar, summary] {
         auto section = std::make_unique<SummarySection>(calendar);
         section->setContent(summary, std::nullopt, SummaryUnit::cost);
         return section;
       },
       [summary](QWidget* w) {
         static_cast<SummarySection*>(w)->setContent(summary, std::nullopt, SummaryUnit::tokens);
       },
       [](QWidget* w) {
         auto* picker = static_cast<SummarySection*>(w)->unitPicker();
         return picker->selectionPosition() < 1 && !runningAnimations(w).empty();
       }},
      // The list's height moves from where it was: right after the change it
      // is still as high as before.
      {"Show all opening",
       [calendar, summary] {
         auto table = std::make_unique<SummaryTable>(calendar);
         table->setSummary(summary, SummaryUnit::cost);
         return table;
       },
       [](QWidget* w) {
         w->setProperty("heightBefore", w->sizeHint().height());
         static_cast<SummaryTable*>(w)->setShowAll(true);
       },
       [](QWidget* w) {
         // All eight rows are there, the list still as high as five.
         return static_cast<SummaryTable*>(w)->visibleRowCount() == 8 &&
                w->sizeHint().height() == w->property("heightBefore").toInt();
       }},
      {"Show less closing",
       [calendar, summary] {
         auto table = std::make_unique<SummaryTable>(calendar);
         table->setSummary(summary, SummaryUnit::cost);
         table->setShowAll(true);
         return table;
       },
       [](QWidget* w) {
         w->setProperty("heightBefore", w->sizeHint().height());
         static_cast<SummaryTable*>(w)->setShowAll(false);
       },
       [](QWidget* w) {
         // The rows stay until the list has closed over them.
         auto* table = static_cast<SummaryTable*>(w);
         return table->visibleRowCount() == 8 && table->toggleButton()->text() == QStringLiteral("Show all 8") &&
                w->sizeHint().height() == w->property("heightBefore").toInt();
       }},
  };
}

// What the widget shows after the change, with or without motion (motion
// run to its end).
QImage afterChange(const MotionCase& c, bool motion) {
  const ForcedMotion forced(motion);
  std::unique_ptr<QWidget> widget = c.make();
  widget->resize(widget->sizeHint().expandedTo(QSize(388, 10)));
  widget->show();
  QCoreApplication::processEvents();
  c.change(widget.get());
  if (motion) {
    EXPECT_FALSE(runningAnimations(widget.get()).empty()) << c.name << ": nothing moves";
    EXPECT_TRUE(c.isOnTheWay(widget.get())) << c.name << ": not on its way";
  } else {
    EXPECT_TRUE(runningAnimations(widget.get()).empty()) << c.name << ": moves with motion off";
  }
  finishMotion(widget.get());
  QCoreApplication::processEvents();
  widget->resize(widget->sizeHint().expandedTo(QSize(388, 10)));
  return widget->grab().toImage();
}

TEST(Motion, EachAnimationComesToRestWhereTheChangeWithoutMotionIs) {
  for (const MotionCase& c : motionCases()) {
    SCOPED_TRACE(c.name);
    const QImage still = afterChange(c, false);
    const QImage moved = afterChange(c, true);
    ASSERT_FALSE(still.isNull());
    EXPECT_EQ(moved.size(), still.size());
    EXPECT_TRUE(moved == still) << "the end of the motion differs from the change without it";
  }
}

TEST(Motion, OffscreenNothingMovesUnlessForced) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  EXPECT_FALSE(Motion::enabled());
  {
    const ForcedMotion forced(true);
    EXPECT_TRUE(Motion::enabled());
  }
  EXPECT_FALSE(Motion::enabled());
  // A shown control changes at once.
  SegmentedControl picker(QStringLiteral("Unit"), {QStringLiteral("$"), QStringLiteral("Tokens")},
                          SegmentedControl::Style::small());
  picker.show();
  picker.choose(1);
  EXPECT_EQ(picker.selectionPosition(), 1);
  EXPECT_TRUE(runningAnimations(&picker).empty());
}

TEST(Motion, AChangeWhileNotShownJumpsToItsEnd) {
  const ForcedMotion forced(true);
  LimitRow row(limitValue(0.42));
  row.setValue(limitValue(0.87));
  EXPECT_FALSE(row.percent().isMoving());
  EXPECT_DOUBLE_EQ(row.shownLeftFraction(), row.value().bar.leftFraction);
  EXPECT_TRUE(runningAnimations(&row).empty());
}

TEST(CountingText, RollsOnlyTheCharactersThatChangeAndRestsOnTheNewText) {
  const ForcedMotion forced(true);
  QWidget owner;
  owner.show();
  CountingText text;
  EXPECT_TRUE(text.set(&owner, QStringLiteral("42%"), 350));
  EXPECT_FALSE(text.isMoving());  // the first text has nothing to roll from
  EXPECT_FALSE(text.set(&owner, QStringLiteral("42%"), 350));
  EXPECT_TRUE(text.set(&owner, QStringLiteral("13%"), 350));
  EXPECT_TRUE(text.isMoving());
  EXPECT_EQ(text.text(), QStringLiteral("13%"));
  finishMotion(&owner);
  EXPECT_FALSE(text.isMoving());

  // At the end of a roll only the new text shows; at its start only the old.
  const QFont font = QApplication::font();
  auto paint = [&](const QString& from, const QString& to, double progress) {
    QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    CountingText::paintRoll(painter, font, QPointF(4, 28), from, to, progress);
    return image;
  };
  auto plain = [&](const QString& text) { return paint(text, text, 1); };
  EXPECT_TRUE(paint(QStringLiteral("42%"), QStringLiteral("13%"), 1) == plain(QStringLiteral("13%")));
  EXPECT_TRUE(paint(QStringLiteral("42%"), QStringLiteral("13%"), 0) == plain(QStringLiteral("42%")));
  EXPECT_FALSE(paint(QStringLiteral("42%"), QStringLiteral("13%"), 0.5) == plain(QStringLiteral("13%")));
}

// Whether each step of a show and a close leaves the window's opacity as
// wanted; a window that does not fade (a platform that cannot change its
// opacity, and logs each attempt) never has it touched.
TEST(PopoverTransition, FadesInAndOutWithMotionAndIsAtOnceWithoutOrWhereWindowsCannotFade) {
  struct Case {
    bool motion;
    bool fades;
    double opacityRightAfterShowing;
    bool hiddenRightAfterClosing;
  };
  const Case cases[] = {
      {false, true, 1.0, true},
      {true, true, 0.0, false},
      {true, false, 1.0, true},
      {false, false, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.motion ? "with motion" : "without motion") + (c.fades ? ", fades" : ", no fade"));
    const ForcedMotion forced(c.motion);
    // What the platform says of opacity (offscreen, like Qt's Wayland
    // plugin, logs that it cannot set it).
    static int opacityLines = 0;
    opacityLines = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
          if (m.contains(QLatin1String("opacity"))) ++opacityLines;
        });
    QWidget window;
    auto* transition = new PopoverTransition(window, c.fades);
    window.show();
    // Qt keeps the opacity on the window it asked the platform for: no fade
    // leaves it as Qt made it, never set.
    const bool opacitySetBefore = window.testAttribute(Qt::WA_WState_WindowOpacitySet);
    transition->appeared();
    EXPECT_DOUBLE_EQ(window.windowOpacity(), c.opacityRightAfterShowing);
    finishMotion(&window);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);

    int hides = 0;
    transition->close([&] {
      ++hides;
      window.hide();
    });
    transition->close([&] { ++hides; });  // a second close waits for the first
    EXPECT_EQ(window.isHidden(), c.hiddenRightAfterClosing);
    EXPECT_EQ(transition->isClosing(), !c.hiddenRightAfterClosing);
    finishMotion(&window);
    EXPECT_TRUE(window.isHidden());
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(transition->isClosing());
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);  // opaque when shown again
    qInstallMessageHandler(previous);
    if (!c.fades) {
      EXPECT_EQ(window.testAttribute(Qt::WA_WState_WindowOpacitySet), opacitySetBefore);
      EXPECT_EQ(opacityLines, 0);
    }
  }
}

}  // namespace
}  // namespace tokvane
