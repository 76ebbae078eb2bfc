#include "VuroSettings/AccountRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "VuroSettings/AppIcon.hpp"
#include "VuroSettings/SecondaryLabel.hpp"

namespace vuro {

// Lays out a 34-pixel application icon beside a column of text. The column holds the name in
// 13-pixel demi-bold above an 11-pixel secondary summary. The text column takes all spare width
// (stretch 1), and the icon stays vertically centred.
AccountRow::AccountRow(const QString& appName, const QString& summary, QWidget* parent) : QWidget(parent) {
  auto* name = new QLabel(appName);
  // Plain text, so a name containing markup-like characters shows exactly as written.
  name->setTextFormat(Qt::PlainText);
  QFont nameFont = font();
  nameFont.setPixelSize(13);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(1);
  texts->addWidget(name);
  texts->addWidget(new SecondaryLabel(summary, 11));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(10);
  layout->addWidget(new AppIcon(34), 0, Qt::AlignVCenter);
  layout->addLayout(texts, 1);
}

}  // namespace vuro
