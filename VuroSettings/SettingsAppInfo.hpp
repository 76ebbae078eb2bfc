#pragma once

#include <QString>
#include <QUrl>

namespace vuro {

// Who the application is, for its settings window and About page.
struct SettingsAppInfo {
  QString id;       // short lower-case identifier ("tokvane")
  QString name;     // display name
  QString tagline;  // one line under the name on the About page
  QUrl website;
  QUrl changelog;
  QUrl support;
};

}  // namespace vuro
