#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace vuro {

// One page of the settings window: its sidebar row (title, symbol on a tile
// of its tint), the words the sidebar search finds it by besides its title,
// and the builder of its body. Pages are equal when their ids are.
struct SettingsPage {
  // The application's general page, also the selection to fall back on.
  inline static const QString generalID = QStringLiteral("general");
  // The About page the window appends to the application's pages.
  inline static const QString aboutID = QStringLiteral("about");

  QString id;
  QString title;   // shown verbatim in the sidebar and as the window title
  QString symbol;  // a symbol name such as "gearshape.fill"
  QColor tint;
  QStringList keywords;
  // Builds the page's body, a new widget each time the detail pane shows the
  // page; the caller owns it. State that must outlive it lives in what the
  // builder captures.
  std::function<QWidget*()> content;

  // A copy whose keywords are followed by each extra one that none of them
  // already equals, ignoring case.
  SettingsPage addingKeywords(const QStringList& extra) const;

  friend bool operator==(const SettingsPage& a, const SettingsPage& b) { return a.id == b.id; }
};

}  // namespace vuro
