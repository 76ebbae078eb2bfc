/*
 * Builds a grid with one column per widget kind: a note row across every column, then each kind's
 * scaled preview, name, description and Add button in rows 1 to 4. The previews and buttons go
 * into arrays indexed by the kind's numeric value, which is how `preview` and `addButton` find
 * them again. `setPreview` turns one entry into a model for each kind in turn. An Add button emits
 * `addRequested` with the kind its column was built for.
 */
#include "TokvaneWidgets/Host/GalleryWindow.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneWidgets/Display/WidgetModel.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"
#include "TokvaneWidgets/Views/WidgetView.hpp"

namespace tokvane::widgets {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

QString GalleryWindow::addButtonName(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::small: return QStringLiteral("Add small widget");
    case WidgetKind::medium: return QStringLiteral("Add medium widget");
    case WidgetKind::large: return QStringLiteral("Add large widget");
  }
  // Each case returns, so this is reached only for a value outside the three enumerators.
  return QStringLiteral("Add widget");
}

GalleryWindow::GalleryWindow(QWidget* parent) : QWidget(parent) {
  installPaintedAccessibility();
  setWindowTitle(QStringLiteral("Tokvane Widgets"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 20);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(8);
  note_ = new QLabel(this);
  note_->setFont(Fonts::system(12));
  note_->setWordWrap(true);
  note_->hide();
  // The note spans one column per kind, so it stretches over every preview.
  grid->addWidget(note_, 0, 0, 1, static_cast<int>(allWidgetKinds.size()));
  int column = 0;
  for (WidgetKind kind : allWidgetKinds) {
    const auto& kindInfo = info(kind);
    auto* view = new WidgetView(kind, this, previewScale);
    // Stored at the kind's numeric value, the same index `preview` uses to look it up.
    previews_[static_cast<size_t>(kind)] = view;
    grid->addWidget(view, 1, column, Qt::AlignHCenter | Qt::AlignBottom);

    auto* name = new QLabel(text(kindInfo.displayName), this);
    name->setFont(Fonts::system(13, QFont::DemiBold));
    grid->addWidget(name, 2, column, Qt::AlignHCenter);

    auto* description = new QLabel(text(kindInfo.description), this);
    description->setFont(Fonts::system(11));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Every description gets the scaled medium width, e.g. a medium width of 300 gives qRound(300
    // × 0.62) = 186. All columns then wrap their text at one width, whatever the kind.
    description->setFixedWidth(qRound(info(WidgetKind::medium).width * previewScale));
    description->setForegroundRole(QPalette::PlaceholderText);
    grid->addWidget(description, 3, column, Qt::AlignHCenter | Qt::AlignTop);

    auto* add = new QPushButton(QStringLiteral("Add"), this);
    add->setAccessibleName(addButtonName(kind));
    add->setFont(Fonts::system(12));
    buttons_[static_cast<size_t>(kind)] = add;
    connect(add, &QPushButton::clicked, this, [this, kind] { emit addRequested(kind); });
    grid->addWidget(add, 4, column, Qt::AlignHCenter);
    ++column;
  }
  // Spare height goes to the descriptions' row, so the Add buttons below it end up together at the
  // bottom.
  grid->setRowStretch(3, 1);
}

void GalleryWindow::setNote(const QString& note) {
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
}

QString GalleryWindow::note() const { return note_->text(); }

void GalleryWindow::setPreview(const SnapshotEntry& entry, Date clock) {
  for (WidgetKind kind : allWidgetKinds) {
    // The same entry and clock feed all three previews, each through a model made for its own
    // kind.
    previews_[static_cast<size_t>(kind)]->setModel(makeWidgetModel(kind, entry), clock);
  }
}

}  // namespace tokvane::widgets
