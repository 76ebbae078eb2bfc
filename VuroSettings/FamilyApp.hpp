#pragma once

#include <QString>
#include <QUrl>

namespace vuro {

// One of the maker's apps.
struct FamilyApp {
  QString id;  // the same text as that app's SettingsAppInfo::id
  QString name;
  QString pitch;  // one sentence saying what it does
  QUrl website;

  friend bool operator==(const FamilyApp&, const FamilyApp&) = default;
};

}  // namespace vuro
