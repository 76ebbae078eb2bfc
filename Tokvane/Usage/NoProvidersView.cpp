/*
 * Builds the empty Usage tab from TextLabels in one vertical column, chosen once at construction
 * by the reason. When everything is switched off it shows a single line. Otherwise it shows a
 * title, a line of explanation and one selectable monospaced label per watched folder. texts()
 * reads the labels back.
 */
#include "Tokvane/Usage/NoProvidersView.hpp"

#include <QVBoxLayout>

#include "Tokvane/Usage/ProviderCardText.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"

namespace tokvane {

namespace {

// Asks for the named family, with a monospace style hint for when that family is missing, and
// sizes it in pixels rather than points.
QFont monospaced(int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace

NoProvidersView::NoProvidersView(const ProviderLocations& locations, Reason reason, QWidget* parent)
    : QWidget(parent), reason_(reason) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (reason == Reason::allSwitchedOff) {
    column->addWidget(new TextLabel(QStringLiteral("All providers are switched off in Settings."),
                                    Fonts::system(15, QFont::Medium), SystemColors::label(), this));
    // The stretch keeps the text at the top of the tab.
    column->addStretch(1);
    // Returns early, so no folder list is built in this case.
    return;
  }
  column->addWidget(new TextLabel(QStringLiteral("No AI coding tools found yet"), Fonts::system(15, QFont::Medium),
                                  SystemColors::label(), this));
  column->addWidget(new TextLabel(QStringLiteral("Tokvane watches these folders:"), Fonts::system(12),
                                  SystemColors::secondaryLabel(), this));
  auto* folders = new QVBoxLayout;
  folders->setContentsMargins(0, 0, 0, 0);
  folders->setSpacing(3);
  for (const std::string& folder : watchedFolders(locations)) {
    // Parented to the view rather than to the nested layout, so texts() finds these labels as
    // direct children.
    auto* label = new TextLabel(QString::fromStdString(folder), monospaced(11), SystemColors::secondaryLabel(), this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    folders->addWidget(label);
  }
  column->addLayout(folders);
  column->addStretch(1);
}

QStringList NoProvidersView::texts() const {
  QStringList texts;
  // Children come back in creation order, which here matches the top-to-bottom order of the
  // layout.
  for (auto* label : findChildren<TextLabel*>(QString(), Qt::FindDirectChildrenOnly)) texts << label->text();
  return texts;
}

}  // namespace tokvane
