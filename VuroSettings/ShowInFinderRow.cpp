#include "VuroSettings/ShowInFinderRow.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QUrl>

namespace vuro {

ShowInFinderRow::ShowInFinderRow(const QString& label, const QString& folder, QWidget* parent)
    : SettingsRow(label, {}, nullptr, parent) {
  auto* button = new QPushButton(QCoreApplication::translate("VuroSettings", "Show in Finder"));
  connect(button, &QPushButton::clicked, this, [folder] { reveal(folder); });
  setTrailing(button);
}

void ShowInFinderRow::reveal(const QString& folder) {
  // A folder that cannot be made is still handed to the file manager, which
  // says what it makes of it.
  (void)QDir().mkpath(folder);
  (void)QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace vuro
