/*
 * Builds one provider's section of the Usage tab: a header with logo, name, plan badge and usage
 * link, an optional status line with Retry, one LimitRow per limit window and an optional credits
 * line. The widgets are created once in the constructor; apply() fills all of them from value_,
 * and setValue calls it again only for a different value. Rows are reused while the number of
 * windows stays the same, so their motions carry over; a change in that number rebuilds them. The
 * accessors report what is visible and return none for hidden parts.
 */
#include "Tokvane/Usage/ProviderSection.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "Tokvane/Usage/LimitColors.hpp"
#include "Tokvane/Usage/LimitRow.hpp"
#include "Tokvane/Usage/ProviderCardText.hpp"
#include "TokvaneCore/Presentation/LimitBarModel.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/TextButton.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "TokvaneQt/Format/LocaleFormats.hpp"
#include "TokvaneQt/Logos/ProviderAccent.hpp"
#include "TokvaneQt/Logos/ProviderLogo.hpp"

namespace tokvane {

namespace {

// Converts UTF-8 text of known length, so the text needs no terminating null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The plan's capsule: the primary colour at 10 % behind the text.
class PlanBadge final : public QWidget {
 public:
  explicit PlanBadge(QWidget* parent) : QWidget(parent) {}

 protected:
  // Paints only the capsule; the text inside is a child label laid out with margins.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = SystemColors::label().resolve(palette());
    fill.setAlphaF(0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF box = QRectF(rect());
    // A radius of half the height gives fully round ends.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
};

// One calendar for the whole process, built on first use.
const LocalCalendar& userCalendar() {
  static const LocalCalendar calendar;
  return calendar;
}

}  // namespace

std::optional<std::string> ProviderSection::statusText(ProviderID provider, const std::optional<ProviderLimits>& limits,
                                                       Date now, const QLocale& locale, const Calendar& calendar) {
  // With no limits there is no status line.
  if (!limits) return std::nullopt;
  const std::string name(displayName(provider));
  switch (limits->status) {
    case ProviderStatus::ok: {
      std::optional<Date> earliest;
      // Live windows are skipped and the line shows the oldest time among the rest. For example,
      // cached windows as of 10:05 and 09:40 give a line for 09:40; if every window is live there
      // is no line.
      for (const LimitWindow& window : limits->windows) {
        if (window.source.kind == LimitSource::Kind::live) continue;
        if (!earliest || window.source.asOf < *earliest) earliest = window.source.asOf;
      }
      if (!earliest) return std::nullopt;
      return "as of " + asOfText(*earliest, now, locale, calendar);
    }
    case ProviderStatus::signInNeeded: return "Open " + std::string(toolName(provider)) + " to refresh your login";
    case ProviderStatus::unreachable:
    // Both failures show the same text.
    case ProviderStatus::rateLimited: return "Couldn't reach " + name + " \u2014 showing last known values";
    case ProviderStatus::accessDenied: return "Allow access in Settings \u2192 Providers";
    case ProviderStatus::unavailable: return "Live limits not available for " + name + " yet";
  }
  // Reached only for a status outside the listed enumerators.
  return std::nullopt;
}

std::string ProviderSection::asOfText(Date date, Date now, const QLocale& locale, const Calendar& calendar) {
  const LocaleFormats::DayAndTime when = LocaleFormats::dayAndTime(date, now, locale, calendar);
  // When dayAndTime gives an empty day part, the time is shown alone.
  if (when.day.isEmpty()) return when.time.toStdString();
  return (when.day + QStringLiteral(", ") + when.time).toStdString();
}

ProviderSection::ProviderSection(const Value& value, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), value_(value), onRetry_(std::move(onRetry)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(6);
  logo_ = new ProviderLogo(value.provider, 14, this);
  name_ = new TextLabel(Fonts::system(15), SystemColors::label(), this);
  badge_ = new PlanBadge(this);
  auto* badgeLayout = new QHBoxLayout(badge_);
  badgeLayout->setContentsMargins(7, 2, 7, 2);
  badgeText_ = new TextLabel(Fonts::system(11, QFont::Medium), SystemColors::secondaryLabel(), badge_);
  badgeLayout->addWidget(badgeText_);
  manage_ =
      new TextButton(QStringLiteral("Manage usage \u2197"), Fonts::system(12), SystemColors::secondaryLabel(), this);
  // Reads value_.provider at click time, so the link follows later calls to setValue.
  connect(manage_, &QAbstractButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl(QString::fromStdString(manageUsageURL(value_.provider)))); });
  header->addWidget(logo_);
  header->addWidget(name_);
  header->addWidget(badge_);
  header->addSpacing(8);
  header->addStretch(1);
  header->addWidget(manage_);
  column->addLayout(header);

  statusLine_ = new QWidget(this);
  auto* statusLayout = new QHBoxLayout(statusLine_);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(8);
  statusText_ = new TextLabel(Fonts::system(12), SystemColors::secondaryLabel(), statusLine_);
  statusText_->setWordWrap(true);
  retry_ = new TextButton(QStringLiteral("Retry"), Fonts::system(12), SystemColors::link(), statusLine_);
  // With an empty onRetry_ the button does nothing.
  connect(retry_, &QAbstractButton::clicked, this, [this] {
    if (onRetry_) onRetry_();
  });
  statusLayout->addWidget(statusText_, 1);
  statusLayout->addWidget(retry_, 0, Qt::AlignVCenter);
  column->addWidget(statusLine_);

  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(10);
  column->addLayout(rowsLayout_);

  credits_ = new QWidget(this);
  auto* creditsLayout = new QHBoxLayout(credits_);
  creditsLayout->setContentsMargins(0, 0, 0, 0);
  creditsLabel_ = new TextLabel(Fonts::system(13), SystemColors::secondaryLabel(), credits_);
  creditsValue_ = new TextLabel(Fonts::monospacedDigits(13), SystemColors::label(), credits_);
  creditsLayout->addWidget(creditsLabel_);
  creditsLayout->addStretch(1);
  creditsLayout->addWidget(creditsValue_);
  column->addWidget(credits_);

  // apply dereferences every member widget, so it runs only after all of them exist.
  apply();
}

void ProviderSection::setValue(const Value& value) {
  if (value_ == value) return;
  value_ = value;
  apply();
}

void ProviderSection::apply() {
  const ProviderID provider = value_.provider;
  const auto& limits = value_.limits;
  logo_->setProvider(provider);
  name_->setPlainText(qs(displayName(provider)));
  manage_->setAccessibleName(QString::fromStdString(manageUsageName(provider)));
  retry_->setAccessibleName(QStringLiteral("Retry ") + qs(displayName(provider)) + QStringLiteral(" limits"));

  // An empty plan string counts as no plan, so the badge hides instead of showing an empty
  // capsule.
  const bool hasPlan = limits && limits->plan && !limits->plan->empty();
  if (hasPlan) badgeText_->setPlainText(QString::fromStdString(*limits->plan));
  badge_->setVisible(hasPlan);

  const auto status = statusText(provider, limits, value_.now, QLocale(), userCalendar());
  if (status) statusText_->setPlainText(QString::fromStdString(*status));
  statusLine_->setVisible(status.has_value());
  // accessDenied always has status text, so the line that holds Retry is visible whenever Retry
  // is.
  retry_->setVisible(limits && limits->status == ProviderStatus::accessDenied);

  // With no limits the rows are matched against an empty list, which removes any existing rows.
  const std::vector<LimitWindow> none;
  const std::vector<LimitWindow>& windows = limits ? limits->windows : none;
  const DynamicColor accent = accentColor(provider);
  auto rowValue = [&](const LimitWindow& window) {
    // Every row's model uses the section's single now, so the bars and countdowns agree across
    // rows.
    return LimitRow::Value{window.label, LimitBarModel(window, value_.now), accent, window.source.isStale()};
  };
  // Rows are kept and given new values while the windows' count stays.
  if (rows_.size() != windows.size()) {
    // Deleting a widget also removes it from its layout.
    for (LimitRow* row : rows_) delete row;
    rows_.clear();
    for (const LimitWindow& window : windows) {
      auto* row = new LimitRow(rowValue(window), this);
      rowsLayout_->addWidget(row);
      rows_.push_back(row);
    }
  } else {
    for (size_t i = 0; i < windows.size(); ++i) rows_[i]->setValue(rowValue(windows[i]));
  }

  const bool hasCredits = limits && limits->credits;
  if (hasCredits) {
    creditsLabel_->setPlainText(QString::fromStdString(limits->credits->label));
    creditsValue_->setPlainText(QString::fromStdString(tokvane::creditsText(*limits->credits)));
    // Screen readers get the label and the amount as one name.
    credits_->setAccessibleName(creditsLabel_->text() + QLatin1Char(' ') + creditsValue_->text());
  }
  credits_->setVisible(hasCredits);
}

QString ProviderSection::nameText() const { return name_->text(); }

std::optional<QString> ProviderSection::planText() const {
  if (badge_->isHidden()) return std::nullopt;
  return badgeText_->text();
}

std::optional<QString> ProviderSection::statusLineText() const {
  if (statusLine_->isHidden()) return std::nullopt;
  return statusText_->text();
}

// isHidden reads the widget's own flag, so this works before the section is shown; Retry counts
// only while its status line is visible too.
bool ProviderSection::showsRetry() const { return !statusLine_->isHidden() && !retry_->isHidden(); }

std::vector<const LimitRow*> ProviderSection::rows() const { return {rows_.begin(), rows_.end()}; }

std::optional<QString> ProviderSection::creditsText() const {
  if (credits_->isHidden()) return std::nullopt;
  return creditsValue_->text();
}

void ProviderSection::clickRetry() {
  // Clicks only when Retry is visible to the user.
  if (showsRetry()) retry_->click();
}

}  // namespace tokvane
