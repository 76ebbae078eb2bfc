/*
 * A settings row for one permission whose trailing control is chosen in the constructor. When the
 * permission is granted, it shows a green check mark with the word "Allowed". Otherwise it shows a
 * button that runs the caller's openSettings.
 */
#include "VuroSettings/PermissionRow.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "VuroSettings/SymbolView.hpp"

namespace vuro {

namespace {

QColor green() { return {52, 199, 89}; }

QWidget* allowed(const SymbolPainter& symbols) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(new SymbolView("checkmark.circle.fill", green(), symbols, 14));
  auto* text = new QLabel(QCoreApplication::translate("VuroSettings", "Allowed"));
  QPalette pal = text->palette();
  pal.setColor(QPalette::WindowText, green());
  text->setPalette(pal);
  layout->addWidget(text);
  // The box takes the label's translated text as its accessible name, so assistive tools read it
  // as one item.
  box->setAccessibleName(text->text());
  return box;
}

}  // namespace

PermissionRow::PermissionRow(const QString& name, const QString& detail, bool isGranted,
                             std::function<void()> openSettings, const SymbolPainter& symbols, QWidget* parent)
    : SettingsRow(name, detail, nullptr, parent) {
  if (isGranted) {
    setTrailing(allowed(symbols));
    return;
  }
  auto* button = new QPushButton(QCoreApplication::translate("VuroSettings", "Open System Settings…"));
  connect(button, &QPushButton::clicked, this, [openSettings = std::move(openSettings)] {
    // An empty function makes the button do nothing.
    if (openSettings) openSettings();
  });
  setTrailing(button);
}

}  // namespace vuro
