/*
 * Builds the popover's three bands: a header with the tab picker, a scroll area whose content
 * frame holds the tab widgets, and a footer with refresh, settings and quit. Tab widgets are made
 * on first showing and then kept, hidden when not chosen. Layout requests from the bands and the
 * tabs are gathered into one zero-delay measure, which sums header, content and footer heights and
 * calls onHeightChange only when a height changed. The model and preferences are observed, so the
 * footer follows refresh state and the tab follows the stored preference.
 */
#include "Tokvane/Popover/PopoverRoot.hpp"

#include <unistd.h>

#include <algorithm>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Tokvane/Models/ModelsTab.hpp"
#include "Tokvane/Popover/PopoverFooter.hpp"
#include "Tokvane/Stats/StatsTab.hpp"
#include "Tokvane/Usage/UsageTab.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Appearance/DynamicColor.hpp"
#include "TokvaneQt/Appearance/Motion.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/FocusOrder.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"

namespace tokvane {

namespace {

// Top margin of the header and bottom margin of the footer, in pixels; cornerRadius is used only
// when painting rounded.
constexpr int headerTop = 12;
constexpr int footerBottom = 12;
constexpr double cornerRadius = 10;

// tabs_, tabHeights_ and the picker's options are all indexed by this value, so the enum order has
// to match the option order Usage, Stats, Models.
int indexOf(PopoverTab tab) { return static_cast<int>(tab); }

}  // namespace

// A light colour and a dark colour; paintEvent picks one by resolving against the current palette.
DynamicColor PopoverRoot::background() { return DynamicColor{QColor(246, 246, 246), QColor(40, 40, 42)}; }

// Order matters below: picker_ and footer_ must exist before the final updateFooter and showTab
// calls, which are the first to use them.
PopoverRoot::PopoverRoot(AppModel& model, Preferences& preferences, Actions actions, ProviderLocations locations,
                         QWidget* parent)
    : QWidget(parent),
      model_(model),
      preferences_(preferences),
      actions_(std::move(actions)),
      locations_(std::move(locations)),
      clock_([] { return Date::now(); }) {
  setFixedWidth(width);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  header_ = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(padding, headerTop, padding, 0);
  picker_ = new SegmentedControl(QStringLiteral("View"),
                                 {QStringLiteral("Usage"), QStringLiteral("Stats"), QStringLiteral("Models")},
                                 SegmentedControl::Style::regular(), header_);
  picker_->setSelectionMotion(Motion::fadeMilliseconds);
  picker_->setSemantics(SegmentedControl::Semantics::tabs);
  headerLayout->addStretch(1);
  headerLayout->addWidget(picker_);
  headerLayout->addStretch(1);
  // The picker's index is mapped through allPopoverTabs, and chooseTab also stores the choice in
  // the preferences.
  connect(picker_, &SegmentedControl::chosen, this,
          [this](int index) { chooseTab(allPopoverTabs[static_cast<size_t>(index)]); });
  stack->addWidget(header_);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Only the controls inside take the keyboard focus; Tab scrolls to them.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // Resizable, so the content frame takes the viewport's width and wrapping text lays out at the
  // popover's width; horizontal scrolling is off.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  // Created without a parent; setWidget below reparents it into the scroll area.
  contentFrame_ = new QWidget;
  contentLayout_ = new QVBoxLayout(contentFrame_);
  contentLayout_->setContentsMargins(padding, padding, padding, padding);
  contentLayout_->setSpacing(0);
  scroll_->setWidget(contentFrame_);
  // The popover's surface shows through (setWidget turned filling on).
  contentFrame_->setAutoFillBackground(false);
  stack->addWidget(scroll_, 1);

  footerFrame_ = new QWidget(this);
  auto* footerLayout = new QVBoxLayout(footerFrame_);
  footerLayout->setContentsMargins(padding, 0, padding, footerBottom);
  // With no onQuit action, quitting calls _exit(0), which ends the process at once without
  // returning to the event loop.
  footer_ = new PopoverFooter([this] { model_.refresh(true); },
                              [this] {
                                if (actions_.onSettings) actions_.onSettings();
                              },
                              [this] {
                                if (actions_.onQuit) actions_.onQuit();
                                else ::_exit(0);
                              },
                              footerFrame_);
  footerLayout->addWidget(footer_);
  stack->addWidget(footerFrame_);

  // Each of these sends LayoutRequest through eventFilter, which schedules a measure; tab widgets
  // get the same filter in builtTab.
  for (QWidget* watched : {header_, contentFrame_, footerFrame_}) watched->installEventFilter(this);

  modelSubscription_ = model_.observe([this](AppModel::Property property) {
    // Only these three properties change what the footer shows; every other property is ignored
    // here.
    if (property == AppModel::Property::lastUpdated || property == AppModel::Property::isRefreshing ||
        property == AppModel::Property::savesHistory) {
      updateFooter();
    }
  });
  preferencesSubscription_ = preferences_.observe([this](Preferences::Property property) {
    // chooseTab shows the tab before it writes the preference, so its own write finds tab_ already
    // equal and nothing is shown twice.
    if (property == Preferences::Property::popoverTab && preferences_.popoverTab() != tab_) {
      showTab(preferences_.popoverTab());
    }
  });
  updateFooter();
  showTab(preferences_.popoverTab());
}

PopoverRoot::~PopoverRoot() = default;

// Every tab is parented to the content frame. The plain widget at the end is returned only for a
// value outside the three cases.
QWidget* PopoverRoot::makeTab(PopoverTab tab) {
  switch (tab) {
    case PopoverTab::usage: {
      auto* usage = new UsageTab(model_, preferences_, locations_, contentFrame_);
      usage->setClock(clock_);
      return usage;
    }
    case PopoverTab::stats: return makeStatsTab(model_, preferences_, contentFrame_);
    case PopoverTab::models: return makeModelsTab(model_, preferences_, contentFrame_);
  }
  return new QWidget(contentFrame_);
}

void PopoverRoot::chooseTab(PopoverTab tab) {
  // Returns early only when the tab is both current and built; otherwise it is shown and written
  // to the preferences, even if unchanged.
  if (tab == tab_ && tabs_[indexOf(tab)] != nullptr) return;
  showTab(tab);
  preferences_.setPopoverTab(tab);
}

void PopoverRoot::showTab(PopoverTab tab) {
  // Worked out before tab_ changes: false on the first showing, when nothing is built yet, and
  // when the same tab is shown again, so neither of those fades.
  const bool switching = tabs_[indexOf(tab_)] != nullptr && tab != tab_;
  tab_ = tab;
  picker_->setSelectedIndex(indexOf(tab));
  QWidget* content = builtTab(tab);
  // Hidden tabs stay in contentLayout_, but a hidden widget takes no room in it.
  for (QWidget* other : tabs_) {
    if (other != nullptr && other != content) other->hide();
  }
  content->show();
  // The scrolled content, which the keyboard reaches, named by its tab.
  scroll_->setAccessibleName(picker_->options()[indexOf(tab)] + QStringLiteral(" page"));
  scroll_->verticalScrollBar()->setValue(0);
  // The new tab fades in; the old one went at once.
  if (switching && Motion::enabled()) {
    // The effect belongs to the content and the animation to the effect; once the fade finishes,
    // setGraphicsEffect(nullptr) deletes the effect, so the tab is drawn without it again.
    auto* effect = new QGraphicsOpacityEffect(content);
    content->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(Motion::fadeMilliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QPropertyAnimation::finished, content, [content] { content->setGraphicsEffect(nullptr); });
    fade->start();
  }
  scheduleMeasure();
}

QWidget* PopoverRoot::builtTab(PopoverTab tab) {
  // A reference into tabs_, so the new widget is stored in its slot; each tab is made, filtered
  // and added to the layout only once.
  QWidget*& content = tabs_[indexOf(tab)];
  if (content == nullptr) {
    content = makeTab(tab);
    content->installEventFilter(this);
    contentLayout_->addWidget(content);
  }
  return content;
}

// Builds the tabs not yet built and hides all but the current one; measure then fills tabHeights_
// for every tab, because it skips only empty slots.
void PopoverRoot::measureEveryTab() {
  for (const PopoverTab tab : allPopoverTabs) {
    QWidget* content = builtTab(tab);
    if (tab != tab_) content->hide();
  }
  scheduleMeasure();
}

void PopoverRoot::setClock(std::function<Date()> clock) {
  clock_ = std::move(clock);
  // Only a usage tab that is already built is updated; one built later gets clock_ in makeTab.
  if (auto* usage = usageTab()) usage->setClock(clock_);
  footer_->setClock(clock_);
}

QWidget* PopoverRoot::tabContent() const { return tabs_[indexOf(tab_)]; }

// The usage slot holds only a UsageTab made by makeTab, or null while it is not built.
UsageTab* PopoverRoot::usageTab() const { return static_cast<UsageTab*>(tabs_[indexOf(PopoverTab::usage)]); }

void PopoverRoot::updateFooter() {
  footer_->setValue({model_.lastUpdated(), model_.isRefreshing(), model_.savesHistory()});
}

bool PopoverRoot::eventFilter(QObject* watched, QEvent* event) {
  // Only watches the event and never consumes it, so the watched widget still handles its own
  // layout.
  if (event->type() == QEvent::LayoutRequest) scheduleMeasure();
  return QWidget::eventFilter(watched, event);
}

// Many layout requests in one turn of the event loop lead to a single measure. The flag is cleared
// before measure runs, so requests that measure itself causes can schedule one more.
void PopoverRoot::scheduleMeasure() {
  if (measurePending_) return;
  measurePending_ = true;
  QTimer::singleShot(0, this, [this] {
    measurePending_ = false;
    measure();
  });
}

void PopoverRoot::measure() {
  // A tab's content and the cards in it are made after the footer: Tab
  // still goes top to bottom.
  FocusOrder::follow(*this);
  Heights heights;
  heights.header = header_->sizeHint().height();
  // Activated first so that size hints and heights reflect the latest changes.
  contentLayout_->activate();
  // Measured at the fixed width of 420, because wrapping text grows taller as it gets narrower.
  heights.content = contentLayout_->hasHeightForWidth() ? contentLayout_->totalHeightForWidth(width)
                                                        : contentLayout_->totalSizeHint().height();
  heights.footer = footerFrame_->sizeHint().height();
  // A hidden tab is measured alone: the content layout leaves it out.
  std::array<double, 3> tabHeights{};
  for (const PopoverTab tab : allPopoverTabs) {
    QWidget* content = tabs_[indexOf(tab)];
    if (content == nullptr) continue;
    // Example: header 40, content 300 and footer 36 give the current tab 376; unbuilt tabs keep 0.
    const double middle = tab == tab_ ? heights.content : contentHeightOf(content);
    tabHeights[indexOf(tab)] = heights.header + middle + heights.footer;
  }
  const bool tabsChanged = tabHeights != tabHeights_;
  tabHeights_ = tabHeights;
  // Nothing is reported unless the band heights or some tab's height changed, so repeated layout
  // passes do not call onHeightChange again.
  if (heights == heights_ && !tabsChanged) return;
  heights_ = heights;
  updateScrolling();
  if (actions_.onHeightChange) actions_.onHeightChange(heights_.total());
}

double PopoverRoot::contentHeightOf(QWidget* tab) {
  // Re-armed, so a later change inside the hidden tab asks for a layout
  // (and so a new measure) again.
  if (tab->layout() != nullptr) tab->layout()->activate();
  const QMargins margins = contentLayout_->contentsMargins();
  // Inner width is 420 - 16 - 16 = 388, and the result adds the 16 + 16 vertical margins, giving
  // body + 32.
  const int inner = width - margins.left() - margins.right();
  const int body = tab->hasHeightForWidth() ? tab->heightForWidth(inner) : tab->sizeHint().height();
  // Negative heights, such as the -1 of an invalid size hint, count as 0.
  return margins.top() + std::max(body, 0) + margins.bottom();
}

void PopoverRoot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new height changes the room the middle has, so whether it scrolls is decided again.
  updateScrolling();
}

void PopoverRoot::updateScrolling() {
  // The middle scrolls only when the popover is lower than its content
  // (decided here: a scroll bar that narrows a wrapping text would
  // otherwise keep itself shown).
  const double room = height() - heights_.header - heights_.footer;
  // The half pixel absorbs fractional heights. Example: height 500, header 40 and footer 36 leave
  // 424; content of 424.3 does not scroll, but 425 does.
  const bool scrolls = heights_.content > room + 0.5;
  scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void PopoverRoot::setRoundedCorners(bool rounded) {
  // Repaints only when the setting actually changes.
  if (rounded_ == rounded) return;
  rounded_ = rounded;
  update();
}

void PopoverRoot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor background = PopoverRoot::background().resolve(palette());
  // Square mode fills the whole rectangle, so the window is opaque.
  if (!rounded_) {
    painter.fillRect(rect(), background);
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(background);
  painter.setPen(QPen(SystemColors::separator().resolve(palette()), 1));
  // Inset by half a pixel so that the 1 px outline falls on whole pixels inside the widget; the
  // corners outside the curve are left unpainted.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

}  // namespace tokvane
