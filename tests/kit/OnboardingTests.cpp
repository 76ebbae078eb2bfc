/*
 * Tests the onboarding kit: the flow's clamped start and forward paging, the bottom-row look
 * computed from a flow, the view's slide and polled skip link, its layout paddings, the window
 * controller's lifecycle, and the step dots and shortcut badge. `onboardingLook` turns a flow, a
 * finish title and an optional completeness flag into the dot count, dot index, main button title
 * and whether Skip shows. `MotionOn` forces animation so slides run under the offscreen platform;
 * without it, `advance` swaps content at once. The window controller builds its window only on
 * `show` and calls its end handler at most once over its lifetime, however the flow ends.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "VuroOnboarding/OnboardingFlow.hpp"
#include "VuroOnboarding/OnboardingView.hpp"
#include "VuroOnboarding/OnboardingWindowController.hpp"
#include "VuroOnboarding/ShortcutBadge.hpp"
#include "VuroOnboarding/StepDots.hpp"
#include "VuroDesktop/Motion.hpp"

namespace vuro {
namespace {

// Title used on the last step's main button. Tests compare button text against it to tell the last
// step from the others.
const QString finishTitle = QStringLiteral("Start Using");

// Motion on for one test, though the platform is offscreen.
struct MotionOn {
  // Forcing motion on overrides the platform's setting. The destructor restores `std::nullopt`,
  // meaning no override, so later tests see the offscreen default. Copying is deleted so exactly
  // one restore runs.
  MotionOn() { Motion::setForced(true); }
  ~MotionOn() { Motion::setForced(std::nullopt); }
  MotionOn(const MotionOn&) = delete;
  MotionOn& operator=(const MotionOn&) = delete;
};

// Where a flow starts, and what its bottom row shows there.
struct StartCase {
  // `count` and `startAt` build the flow. `index` and `mainTitle` are what the flow and its look
  // are expected to show.
  const char* name;
  int count;
  int startAt;
  int index;
  QString mainTitle;
};

// The start is clamped into `[0, count-1]`: -5 becomes 0 and 99 becomes 2 for three steps. With no
// steps the index is 0 and the finish title shows. Passing `std::nullopt` for completeness never
// offers Skip.
TEST(OnboardingFlow, TheStartIsClampedIntoTheListAndTheLastStepCarriesTheFinishTitle) {
  const std::vector<StartCase> cases = {
      {"one step", 1, 0, 0, finishTitle},
      {"three steps from the first", 3, 0, 0, QStringLiteral("Continue")},
      {"three steps from the second", 3, 1, 1, QStringLiteral("Continue")},
      {"below zero", 3, -5, 0, QStringLiteral("Continue")},
      {"past the end", 3, 99, 2, finishTitle},
      {"exactly the last", 3, 2, 2, finishTitle},
      {"no steps", 0, 4, 0, finishTitle},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OnboardingFlow flow(c.count, c.startAt);
    EXPECT_EQ(flow.index(), c.index);
    const OnboardingLook look = onboardingLook(flow, finishTitle, std::nullopt);
    EXPECT_EQ(look, (OnboardingLook{c.count, c.index, c.mainTitle, false}));
  }
}

// `advance` reports `moved` until the last step. There it reports `finished` and leaves the index
// at 2, so a flow never pages past its end. A one-step flow finishes on its first advance.
TEST(OnboardingFlow, PagesForwardOnlyAndFinishesOnTheLastStep) {
  OnboardingFlow flow(3, 0);
  EXPECT_EQ(flow.advance(), OnboardingFlow::Advance::moved);
  EXPECT_EQ(flow.index(), 1);
  EXPECT_EQ(flow.advance(), OnboardingFlow::Advance::moved);
  EXPECT_EQ(flow.index(), 2);
  EXPECT_EQ(onboardingLook(flow, finishTitle, std::nullopt).mainTitle, finishTitle);
  EXPECT_EQ(flow.advance(), OnboardingFlow::Advance::finished);
  EXPECT_EQ(flow.index(), 2);

  OnboardingFlow single(1, 0);
  EXPECT_EQ(single.advance(), OnboardingFlow::Advance::finished);
}

// Skip shows only when the step's check says false. With no check (`std::nullopt`) or a check
// saying true, it is hidden.
TEST(OnboardingFlow, SkipIsOfferedOnlyWhileTheStepSaysItIsNotDone) {
  const OnboardingFlow flow(2, 0);
  const std::vector<std::pair<std::optional<bool>, bool>> cases = {{std::nullopt, false}, {false, true}, {true, false}};
  for (const auto& [complete, shows] : cases) {
    EXPECT_EQ(onboardingLook(flow, finishTitle, complete).showsSkip, shows);
  }
}

// Steps whose content is a label naming the step.
std::vector<OnboardingStep> steps(const std::vector<QString>& ids) {
  std::vector<OnboardingStep> result;
  result.reserve(ids.size());
  for (const QString& id : ids) {
    // Each step is its id, a factory making a fresh label, and no completeness check.
    result.push_back({id, [id] { return new QLabel(id); }, {}});
  }
  return result;
}

// Reads the content's object name rather than the label text; the tests compare it against the
// step ids.
QString shownStep(const OnboardingView& view) { return view.content()->objectName(); }

// With motion on, the content switches to "b" as soon as the click lands while the slide is still
// running. The third click, on the last step, calls the finish callback once and leaves "c" shown.
TEST(OnboardingView, TheMainButtonPagesThroughAndFinishesOnce) {
  const MotionOn motion;
  int finishes = 0;
  OnboardingView view(steps({"a", "b", "c"}), 0, finishTitle, [&] { ++finishes; });
  view.resize(500, 400);
  view.show();
  EXPECT_EQ(shownStep(view), QStringLiteral("a"));
  EXPECT_EQ(view.dots()->count(), 3);
  EXPECT_EQ(view.dots()->current(), 0);
  EXPECT_EQ(view.mainButton()->text(), QStringLiteral("Continue"));
  // No step here has a completeness check, so Skip stays hidden.
  EXPECT_FALSE(view.skipButton()->isVisible());

  QTest::mouseClick(view.mainButton(), Qt::LeftButton);
  EXPECT_EQ(shownStep(view), QStringLiteral("b"));
  EXPECT_EQ(view.dots()->current(), 1);
  EXPECT_TRUE(view.isSliding());
  QTest::mouseClick(view.mainButton(), Qt::LeftButton);
  EXPECT_EQ(shownStep(view), QStringLiteral("c"));
  EXPECT_EQ(view.mainButton()->text(), finishTitle);
  EXPECT_EQ(finishes, 0);
  QTest::mouseClick(view.mainButton(), Qt::LeftButton);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(shownStep(view), QStringLiteral("c"));
}

// Mid-slide, the new content sits away from the stage rectangle. Once `isSliding` turns false,
// within the 2 s wait, it fills the stage exactly and only one label remains under the stage's
// parent.
TEST(OnboardingView, TheSlideEndsWithTheNewContentFillingTheStage) {
  const MotionOn motion;
  OnboardingView view(steps({"a", "b"}), 0, finishTitle, [] {});
  view.resize(500, 400);
  view.show();
  const QRect stage = view.content()->geometry();
  view.advance();
  EXPECT_NE(view.content()->geometry(), stage);  // sliding in from the right
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isSliding(); }, 2000));
  EXPECT_EQ(view.content()->geometry(), stage);
  EXPECT_EQ(view.content()->parentWidget()->findChildren<QLabel*>().size(), 1);  // the old content is gone
}

// Without `MotionOn`, the offscreen platform has motion off, so `advance` places the next step on
// the stage with no slide.
TEST(OnboardingView, OffscreenTheNextStepTakesTheStageAtOnce) {
  OnboardingView view(steps({"a", "b"}), 0, finishTitle, [] {});
  view.resize(500, 400);
  view.show();
  const QRect stage = view.content()->geometry();
  view.advance();
  EXPECT_FALSE(view.isSliding());
  EXPECT_EQ(shownStep(view), QStringLiteral("b"));
  EXPECT_EQ(view.content()->geometry(), stage);
  EXPECT_EQ(view.content()->parentWidget()->findChildren<QLabel*>().size(), 1);
}

// The window must be active to receive the key clicks. Return moves from "a" to "b", and keypad
// Enter on the last step finishes.
TEST(OnboardingView, ReturnIsTheMainButton) {
  int finishes = 0;
  OnboardingView view(steps({"a", "b"}), 0, finishTitle, [&] { ++finishes; });
  view.resize(500, 400);
  view.show();
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(shownStep(view), QStringLiteral("b"));
  QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(finishes, 1);
}

// The check is polled on a timer, so changing `done` is not seen until the next tick. The wait
// allows one `tickMilliseconds` interval plus 500 ms of slack.
TEST(OnboardingView, TheSkipLinkFollowsTheStepsCheckWithinATick) {
  bool done = false;
  std::vector<OnboardingStep> list = steps({"a", "b"});
  list[0].isComplete = [&] { return done; };
  OnboardingView view(std::move(list), 0, finishTitle, [] {});
  view.resize(500, 400);
  view.show();
  EXPECT_TRUE(view.skipButton()->isVisible());
  EXPECT_EQ(view.skipButton()->text(), QStringLiteral("Skip for now"));
  done = true;
  EXPECT_TRUE(view.skipButton()->isVisible());  // until the next tick
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.skipButton()->isVisible(); }, OnboardingView::tickMilliseconds + 500));
  EXPECT_GE(view.ticks(), 1);
  // The main button stays the same action whatever the check says.
  EXPECT_TRUE(view.mainButton()->isEnabled());
}

// Clicking Skip advances exactly as the main button does. The next step has no check, so Skip
// hides there.
TEST(OnboardingView, SkipMovesOnLikeTheMainButton) {
  std::vector<OnboardingStep> list = steps({"a", "b"});
  list[0].isComplete = [] { return false; };
  OnboardingView view(std::move(list), 0, finishTitle, [] {});
  view.resize(500, 400);
  view.show();
  QTest::mouseClick(view.skipButton(), Qt::LeftButton);
  EXPECT_EQ(shownStep(view), QStringLiteral("b"));
  EXPECT_FALSE(view.skipButton()->isVisible());  // "b" has no check
}

// `processEvents` lets the layout settle before geometry is read. Content position is mapped into
// view coordinates to compare with the paddings. `QRect::right()` and `bottom()` are `left + width
// - 1` and `top + height - 1`, hence the `- 1` on the button edges. With one step the button shows
// the finish title, so its width must fit that text plus padding on both sides.
TEST(OnboardingView, KeepsTheSidePaddingsAroundItsRows) {
  OnboardingView view(steps({"a"}), 0, finishTitle, [] {});
  view.resize(500, 400);
  view.show();
  QApplication::processEvents();
  const QRect content(view.content()->mapTo(&view, QPoint(0, 0)), view.content()->size());
  EXPECT_EQ(content.left(), OnboardingView::horizontalPadding);
  EXPECT_EQ(content.top(), OnboardingView::topPadding);
  EXPECT_EQ(content.width(), 500 - 2 * OnboardingView::horizontalPadding);
  const QRect button = view.mainButton()->geometry();
  EXPECT_GE(button.width(),
            view.mainButton()->fontMetrics().horizontalAdvance(finishTitle) + 2 * OnboardingView::mainButtonPadding);
  EXPECT_GE(button.height(), OnboardingView::mainButtonHeight);
  EXPECT_EQ(button.right(), 500 - OnboardingView::horizontalPadding - 1);
  EXPECT_EQ(button.bottom(), 400 - OnboardingView::bottomPadding - 1);
  EXPECT_EQ(view.dots()->geometry().left(), OnboardingView::horizontalPadding);
}

// Each test gets a fresh controller whose end handler counts how often the flow ended.
class OnboardingWindowTest : public ::testing::Test {
 protected:
  // The lambda captures `this`, and `ends` is declared after `controller`. It must stay valid
  // before the handler can first run.
  std::unique_ptr<OnboardingWindowController> controller =
      std::make_unique<OnboardingWindowController>(QStringLiteral("Welcome"), QSize(500, 400), [this] { ++ends; });
  int ends = 0;

  // Dereferences without a check, so it is called only after `show` has built a view.
  OnboardingView& view() { return *controller->view(); }
  // Re-fetches the view on every click, so pressing keeps working after `show` replaces the view.
  void press(int times) {
    for (int i = 0; i < times; ++i) QTest::mouseClick(view().mainButton(), Qt::LeftButton);
  }
  // Lets the closed window go (it is deleted by the event loop).
  static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The window is created lazily. Title and size are only stored until `show`.
TEST_F(OnboardingWindowTest, BuildsNoWindowUntilShown) {
  EXPECT_EQ(controller->window(), nullptr);
  EXPECT_FALSE(controller->finished());
  EXPECT_EQ(controller->title(), QStringLiteral("Welcome"));
  EXPECT_EQ(controller->size(), QSize(500, 400));
}

// `onWindowCreated` and `beforeShow` each run once for a new window. Minimum and maximum both
// equal the size, so it cannot be resized, and only the close button is offered.
TEST_F(OnboardingWindowTest, TheWindowIsFixedInSizeAndHasOnlyACloseButton) {
  int created = 0, prepared = 0;
  controller->onWindowCreated = [&](QWidget&) { ++created; };
  controller->beforeShow = [&](QWidget&) { ++prepared; };
  controller->show(steps({"a", "b"}), 0, finishTitle);
  QWidget* window = controller->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome"));
  EXPECT_EQ(window->size(), QSize(500, 400));
  EXPECT_EQ(window->minimumSize(), QSize(500, 400));
  EXPECT_EQ(window->maximumSize(), QSize(500, 400));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(created, 1);
  EXPECT_EQ(prepared, 1);
}

// Two presses reach "c". The third finishes: the end handler runs once, `window()` is cleared at
// once, and the widget itself is deleted later, which `settle` then confirms.
TEST_F(OnboardingWindowTest, TheFinishButtonClosesTheWindowAndEndsTheFlowOnce) {
  controller->show(steps({"a", "b", "c"}), 0, finishTitle);
  QPointer<QWidget> window = controller->window();
  press(2);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(view().mainButton()->text(), finishTitle);
  press(1);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(controller->finished());
  EXPECT_EQ(controller->window(), nullptr);
  settle();
  EXPECT_TRUE(window.isNull());
}

// Closing on a middle step counts as the end. A later `show` builds a new window, but neither
// finishing it nor closing a third one calls the end handler again, so `ends` stays 1.
TEST_F(OnboardingWindowTest, ClosingOnAMiddleStepEndsTheFlowOnceAndALaterShowNeverAgain) {
  controller->show(steps({"a", "b", "c"}), 0, finishTitle);
  press(1);
  QPointer<QWidget> first = controller->window();
  first->close();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(controller->window(), nullptr);
  settle();
  EXPECT_TRUE(first.isNull());

  controller->show(steps({"a", "b"}), 0, finishTitle);
  ASSERT_NE(controller->window(), nullptr);
  EXPECT_NE(controller->window(), first.data());
  press(2);  // through to the end
  controller->show(steps({"a"}), 0, finishTitle);
  controller->window()->close();
  EXPECT_EQ(ends, 1);
}

// Showing while a window exists keeps that window, its moved position and title, and starts the
// new flow at index 1 ("y"). The old view is deleted later, hence `settle` before counting views.
// Two presses go "y" to "z" to finish.
TEST_F(OnboardingWindowTest, ShowingAgainStartsANewFlowInTheSameWindowWhereTheUserLeftIt) {
  controller->show(steps({"a", "b", "c"}), 0, finishTitle);
  press(2);
  QWidget* window = controller->window();
  window->move(window->pos() + QPoint(40, 30));
  const QPoint moved = window->pos();
  controller->show(steps({"x", "y", "z"}), 1, finishTitle);
  EXPECT_EQ(controller->window(), window);
  EXPECT_EQ(window->pos(), moved);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome"));
  EXPECT_EQ(shownStep(view()), QStringLiteral("y"));
  settle();
  // Only the new flow is left in the window.
  EXPECT_EQ(window->findChildren<OnboardingView*>().size(), 1);
  press(2);
  EXPECT_EQ(ends, 1);
}

// An empty step list ends the flow without building a window. A second empty `show` does not end
// it again.
TEST_F(OnboardingWindowTest, AnEmptyListShowsNoWindowAndEndsTheFlowAtOnce) {
  controller->show({}, 0, finishTitle);
  EXPECT_EQ(controller->window(), nullptr);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(controller->finished());
  controller->show({}, 0, finishTitle);
  EXPECT_EQ(ends, 1);
}

// An empty list while a window is up closes that window and ends the flow once.
TEST_F(OnboardingWindowTest, AnEmptyListWhileShownClosesTheWindow) {
  controller->show(steps({"a", "b"}), 0, finishTitle);
  controller->show({}, 0, finishTitle);
  EXPECT_EQ(controller->window(), nullptr);
  EXPECT_EQ(ends, 1);
}

// The end handler destroys the controller from inside the callback, so the controller must not
// touch itself after calling it. The window is still deleted once events settle.
TEST_F(OnboardingWindowTest, TheEndHandlerMayLetGoOfTheController) {
  controller = std::make_unique<OnboardingWindowController>(QStringLiteral("Welcome"), QSize(500, 400), [this] {
    ++ends;
    controller.reset();
  });
  controller->show(steps({"a"}), 0, finishTitle);
  QPointer<QWidget> window = controller->window();
  press(1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(controller, nullptr);
  settle();
  EXPECT_TRUE(window.isNull());
}

// Dots are 7 px with 6 px gaps: three dots give 3·7 + 2·6 = 33 by 7, and dot 2 starts at 2·(7 + 6)
// = 26. The accessible name counts from 1. The current dot is painted in the palette's Highlight
// color and the others in a different color.
TEST(StepDots, DrawsOneDotPerStepSixApartAndNamesTheStep) {
  StepDots dots;
  dots.set(3, 1);
  EXPECT_EQ(dots.sizeHint(), QSize(3 * 7 + 2 * 6, 7));
  EXPECT_EQ(StepDots::dotRect(0), QRect(0, 0, 7, 7));
  EXPECT_EQ(StepDots::dotRect(2), QRect(26, 0, 7, 7));
  EXPECT_EQ(dots.accessibleName(), QStringLiteral("Step 2 of 3"));

  dots.resize(dots.sizeHint());
  dots.setPalette(QPalette(Qt::white));
  const QImage image = dots.grab().toImage();
  const QColor current = image.pixelColor(StepDots::dotRect(1).center());
  const QColor other = image.pixelColor(StepDots::dotRect(0).center());
  EXPECT_EQ(current.rgb(), dots.palette().color(QPalette::Highlight).rgb());
  EXPECT_NE(other.rgb(), current.rgb());
}

// The badge uses a 22 px DemiBold font. Its size hint adds 32 to the text's advance and 16 to the
// line height. Its accessible name is the raw text.
TEST(ShortcutBadge, PadsItsTextAndIsNamedByIt) {
  ShortcutBadge badge(QStringLiteral("⌘⇧Space"));
  EXPECT_EQ(badge.font().pixelSize(), 22);
  EXPECT_EQ(badge.font().weight(), QFont::DemiBold);
  const QFontMetrics metrics(badge.font());
  EXPECT_EQ(badge.sizeHint(), QSize(metrics.horizontalAdvance(badge.text()) + 32, metrics.height() + 16));
  EXPECT_EQ(badge.accessibleName(), QStringLiteral("⌘⇧Space"));
}

}  // namespace
}  // namespace vuro
