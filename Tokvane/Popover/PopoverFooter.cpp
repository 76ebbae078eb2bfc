/*
 * Builds the popover's bottom strip and keeps its status text current. The constructor lays out
 * the divider, the status label and the buttons, wiring each button to its callback only when that
 * callback is set, then starts a repeating timer that calls refreshText. setValue stores a new
 * value, swaps the refresh button and spinner when the refreshing flag flips, and redraws at once.
 * refreshText passes value_ and clock_() through statusLine, so the static text functions decide
 * every wording. setClock replaces the time source and redraws with it.
 */
#include "Tokvane/Popover/PopoverFooter.hpp"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/Divider.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"
#include "TokvaneQt/Controls/ProgressSpinner.hpp"
#include "TokvaneQt/Controls/SymbolButton.hpp"
#include "TokvaneQt/Controls/TextButton.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"

namespace tokvane {

namespace {

// Half a minute between redraws, so the age shown lags the clock by at most thirty seconds.
constexpr int tickMilliseconds = 30'000;

}  // namespace

PopoverFooter::PopoverFooter(const std::function<void()>& onRefresh, const std::function<void()>& onSettings,
                             const std::function<void()>& onQuit, QWidget* parent)
    : QWidget(parent), clock_([] { return Date::now(); }) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new Divider(this));

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  // Twelve points between the buttons' faces, the ring's room included.
  row->setSpacing(12 - 2 * static_cast<int>(FocusRing::room));
  status_ = new TextLabel(Fonts::monospacedDigits(12), SystemColors::secondaryLabel(), this);
  row->addWidget(status_);
  row->addStretch(1);

  refresh_ = new SymbolButton(QStringLiteral("arrow.clockwise"), 16, this);
  refresh_->setToolTip(QStringLiteral("Refresh"));
  refresh_->setAccessibleName(QStringLiteral("Refresh"));
  connect(refresh_, &QAbstractButton::clicked, this, [onRefresh] {
    if (onRefresh) onRefresh();
  });
  // Hidden from the start to match the default value, which is not refreshing: setValue only swaps
  // the two when the flag changes.
  spinner_ = new ProgressSpinner(16, this);
  spinner_->hide();
  row->addWidget(refresh_);
  row->addWidget(spinner_);

  auto* settings = new SymbolButton(QStringLiteral("gearshape"), 16, this);
  settings->setToolTip(QStringLiteral("Settings"));
  settings->setAccessibleName(QStringLiteral("Settings"));
  connect(settings, &QAbstractButton::clicked, this, [onSettings] {
    if (onSettings) onSettings();
  });
  row->addWidget(settings);

  auto* quit = new TextButton(QStringLiteral("Quit"), Fonts::system(13), SystemColors::label(), this);
  quit->setToolTip(QStringLiteral("Quit Tokvane"));
  connect(quit, &QAbstractButton::clicked, this, [onQuit] {
    if (onQuit) onQuit();
  });
  row->addWidget(quit);
  column->addLayout(row);

  ticker_ = new QTimer(this);
  ticker_->setInterval(tickMilliseconds);
  connect(ticker_, &QTimer::timeout, this, &PopoverFooter::refreshText);
  ticker_->start();
  // Draws the first text now instead of after the first tick, once status_ exists.
  refreshText();
}

void PopoverFooter::setValue(const Value& value) {
  // An equal value returns here, so it neither restarts the timer nor redraws.
  if (value_ == value) return;
  const bool refreshingChanged = value_.isRefreshing != value.isRefreshing;
  value_ = value;
  if (refreshingChanged) {
    refresh_->setVisible(!value_.isRefreshing);
    spinner_->setVisible(value_.isRefreshing);
  }
  // A new value restarts the 30-second schedule from now.
  ticker_->start();
  refreshText();
}

void PopoverFooter::setClock(std::function<Date()> clock) {
  clock_ = std::move(clock);
  refreshText();
}

std::string PopoverFooter::updatedText(const std::optional<Date>& lastUpdated, Date now) {
  if (!lastUpdated) return "Not updated yet";
  const double age = now - *lastUpdated;
  // Written as a negation so that a negative age (a date in the future) or NaN also reads "just
  // now"; for example an age of 59.9 gives "just now" and 60 goes to the countdown.
  if (!(age >= 60.0)) return "Updated just now";
  return "Updated " + MeterFormat::countdown(age) + " ago";
}

std::string PopoverFooter::statusLine(const Value& value, Date now) {
  // An unsaved history replaces the age line entirely, whatever lastUpdated holds.
  if (!value.savesHistory) return "Not saving history: see the log";
  return updatedText(value.lastUpdated, now);
}

QString PopoverFooter::statusText() const { return status_->text(); }

// Uses isHidden, not isVisible, so the answer holds even while the footer's window is not shown.
bool PopoverFooter::showsRefreshButton() const { return !refresh_->isHidden(); }

void PopoverFooter::refreshText() { status_->setPlainText(QString::fromStdString(statusLine(value_, clock_()))); }

}  // namespace tokvane
