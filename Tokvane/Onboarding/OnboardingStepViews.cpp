/*
 * Builds the onboarding window's step pages. Each step is a StepLayout: an accent symbol, a bold
 * wrapping title and optional content in one padded column. The make functions fill that content
 * with the welcome list of detected tools, an explanation, or an explanation with a LaunchToggle.
 * LaunchToggle keeps its switch equal to LaunchAtLogin's state: after a user flip, on each
 * isEnabledChanged, and on each show after a refresh.
 */
#include "Tokvane/Onboarding/OnboardingStepViews.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/SymbolImage.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/SettingsSwitch.hpp"

namespace tokvane {

namespace {

// The pixel size for body text, shared by explanations, welcome rows and the toggle's label.
constexpr int bodyPixelSize = 13;

// A line of text in the secondary colour, centred, wrapping.
TextLabel* explanation(const QString& text) {
  // Created without a parent; the layout that takes it reparents it.
  auto* label = new TextLabel(text, Fonts::system(bodyPixelSize), SystemColors::secondaryLabel());
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

// A column of widgets with no margins, `spacing` apart.
QWidget* column(const std::vector<QWidget*>& widgets, int spacing, Qt::Alignment alignment = {}) {
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* widget : widgets) layout->addWidget(widget, 0, alignment);
  return holder;
}

// One tool: a symbol tinted green when found and secondary otherwise, then its name and optional
// note, pushed left by a trailing stretch.
QWidget* welcomeRow(const WelcomeRow& row) {
  auto* holder = new QWidget;
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  const DynamicColor tint = row.found ? SystemColors::green() : SystemColors::secondaryLabel();
  line->addWidget(new SymbolImage(row.symbol, 15, tint), 0, Qt::AlignVCenter);
  line->addWidget(new TextLabel(row.name, Fonts::system(bodyPixelSize), SystemColors::label()), 0, Qt::AlignVCenter);
  QString spoken = row.name;
  if (row.note) {
    line->addWidget(new TextLabel(*row.note, Fonts::system(bodyPixelSize), SystemColors::secondaryLabel()), 0,
                    Qt::AlignVCenter);
    // With a note, the spoken name becomes the name, a comma, a space and the note.
    spoken += QStringLiteral(", ") + *row.note;
  }
  line->addStretch(1);
  // One element for a screen reader: the name and the note together.
  holder->setAccessibleName(spoken);
  return holder;
}

}  // namespace

StepLayout::StepLayout(const QString& symbol, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(sidePadding, 0, sidePadding, 0);
  layout->setSpacing(spacing);
  layout->addWidget(new SymbolImage(symbol, symbolSize, SystemColors::accent()), 0, Qt::AlignHCenter);
  title_ = new TextLabel(title, Fonts::system(titlePixelSize, QFont::Bold), SystemColors::label());
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  layout->addWidget(title_);
  // A null content leaves only the symbol and the title.
  if (content != nullptr) layout->addWidget(content);
}

QString StepLayout::title() const { return title_->text(); }

LaunchToggle::LaunchToggle(vuro::LaunchAtLogin& launchAtLogin, QWidget* parent)
    : QWidget(parent), launchAtLogin_(launchAtLogin) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 8, 0, 0);
  line->setSpacing(8);
  line->addStretch(1);
  auto* label = new TextLabel(OnboardingText::launchToggleTitle(), Fonts::system(bodyPixelSize), SystemColors::label());
  line->addWidget(label, 0, Qt::AlignVCenter);
  switch_ = new vuro::SettingsSwitch;
  switch_->setAccessibleName(OnboardingText::launchToggleTitle());
  line->addWidget(switch_, 0, Qt::AlignVCenter);
  line->addStretch(1);
  // A user flip asks LaunchAtLogin to change and then reads it back, so a refused change returns
  // the switch to the real state.
  connect(switch_, &vuro::SettingsSwitch::userToggled, this, [this](bool on) {
    launchAtLogin_.setEnabled(on);
    follow();  // a refusal puts it back
  });
  // Changes made elsewhere also reach the switch through isEnabledChanged.
  connect(&launchAtLogin_, &vuro::LaunchAtLogin::isEnabledChanged, this, [this] { follow(); });
  follow();
}

void LaunchToggle::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The login item may have changed outside the program: read it again.
  launchAtLogin_.refresh();
  follow();
}

void LaunchToggle::follow() { switch_->setChecked(launchAtLogin_.isEnabled()); }

// Welcome rows for the detected tools sit 8 apart in a left-aligned column, which keeps its own
// width between two stretches.
QWidget* makeWelcomeStep(const std::vector<ToolPresence>& detected) {
  std::vector<QWidget*> rows;
  for (const WelcomeRow& row : welcomeRows(detected)) rows.push_back(welcomeRow(row));
  QWidget* list = column(rows, 8, Qt::AlignLeft);
  list->setObjectName(QStringLiteral("tools"));
  // The list keeps its own width, centred under the title, 4 below it.
  auto* centred = new QWidget;
  auto* line = new QHBoxLayout(centred);
  line->setContentsMargins(0, 4, 0, 0);
  line->addStretch(1);
  line->addWidget(list);
  line->addStretch(1);
  return new StepLayout(QStringLiteral("gauge.with.dots.needle.67percent"), OnboardingText::welcomeTitle(), centred);
}

QWidget* makeKeychainStep(vuro::LaunchAtLogin& launchAtLogin) {
  // In this step the launch toggle always follows the explanation.
  QWidget* content = column({explanation(OnboardingText::keychainText()), new LaunchToggle(launchAtLogin)}, 0);
  return new StepLayout(QStringLiteral("key.fill"), OnboardingText::keychainTitle(), content);
}

QWidget* makeWidgetStep(bool showsLaunchToggle, vuro::LaunchAtLogin& launchAtLogin) {
  std::vector<QWidget*> parts{explanation(OnboardingText::widgetText())};
  // Here the toggle appears only when the caller asks for it.
  if (showsLaunchToggle) parts.push_back(new LaunchToggle(launchAtLogin));
  return new StepLayout(QStringLiteral("rectangle.on.rectangle"), OnboardingText::widgetTitle(), column(parts, 0));
}

}  // namespace tokvane
