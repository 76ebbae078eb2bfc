/*
 * Lays out a title and an optional subtitle in a column, with an optional trailing control aligned
 * right. The row owns that control and keeps its accessible name in step with the title when the
 * row named it.
 */
#include "VuroSettings/SettingsRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <QAbstractButton>

#include "VuroSettings/SecondaryLabel.hpp"

namespace vuro {

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title)),
      subtitle_(new SecondaryLabel(subtitle, 11)),
      layout_(new QHBoxLayout(this)) {
  QFont titleFont = font();
  titleFont.setPixelSize(13);
  title_->setFont(titleFont);
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);

  subtitle_->setWordWrap(true);
  // An empty subtitle is hidden, so it takes no line and no spacing in the column.
  subtitle_->setVisible(!subtitle.isEmpty());

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);

  // The 12 px side margins line up with the 12 px inset of the section box's separators.
  layout_->setContentsMargins(12, 8, 12, 8);
  layout_->setSpacing(12);
  layout_->addLayout(texts, 1);
  setMinimumHeight(36);
  setTrailing(trailing);
}

QString SettingsRow::title() const { return title_->text(); }

void SettingsRow::setTitle(const QString& title) {
  title_->setText(title);
  nameTrailing();
}

QString SettingsRow::subtitle() const { return subtitle_->text(); }

void SettingsRow::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

void SettingsRow::setTrailing(QWidget* trailing) {
  if (trailing_ == trailing) return;
  // The old control is deleted even when the new one is null, so callers must not use it
  // afterwards.
  delete trailing_;
  trailing_ = trailing;
  namedTrailing_ = false;
  if (trailing_ == nullptr) return;
  // A control that shows no text of its own (a switch, a menu of choices)
  // is named after the row; a label or a titled button keeps its text.
  auto* button = qobject_cast<QAbstractButton*>(trailing_);
  // A switch with no text is named after the row, and a button titled "Open…" keeps its text. The
  // decision is made only here, so later title changes rename only controls the row named.
  const bool showsText =
      qobject_cast<QLabel*>(trailing_) != nullptr || (button != nullptr && !button->text().isEmpty());
  namedTrailing_ = trailing_->accessibleName().isEmpty() && !showsText;
  layout_->addWidget(trailing_, 0, Qt::AlignVCenter | Qt::AlignRight);
  nameTrailing();
}

void SettingsRow::nameTrailing() {
  if (trailing_ != nullptr && namedTrailing_) trailing_->setAccessibleName(title_->text());
}

}  // namespace vuro
