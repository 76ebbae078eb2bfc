/*
 * Stacks a 72-pixel application icon, the name in 22-pixel demi-bold and a word-wrapped 13-pixel
 * subtitle, all centred horizontally, with 6 pixels between them and 12 below. The accessors read
 * the labels' current text, so they report whatever the labels show now.
 */
#include "VuroSettings/AppHeader.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "VuroSettings/AppIcon.hpp"
#include "VuroSettings/SecondaryLabel.hpp"

namespace vuro {

AppHeader::AppHeader(const QString& appName, const QString& subtitle, QWidget* parent)
    : QWidget(parent), name_(new QLabel(appName)), subtitle_(new SecondaryLabel(subtitle, 13)) {
  QFont nameFont = font();
  nameFont.setPixelSize(22);
  nameFont.setWeight(QFont::DemiBold);
  name_->setFont(nameFont);
  // Plain text, so the name is never interpreted as rich text.
  name_->setTextFormat(Qt::PlainText);
  name_->setAlignment(Qt::AlignHCenter);
  subtitle_->setAlignment(Qt::AlignHCenter);
  subtitle_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->setSpacing(6);
  layout->addWidget(new AppIcon(72), 0, Qt::AlignHCenter);
  layout->addWidget(name_);
  layout->addWidget(subtitle_);
}

QString AppHeader::appName() const { return name_->text(); }

QString AppHeader::subtitle() const { return subtitle_->text(); }

}  // namespace vuro
