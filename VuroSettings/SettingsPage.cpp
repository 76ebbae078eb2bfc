/*
 * Copies a page and appends the extra keywords it lacks, ignoring case.
 */
#include "VuroSettings/SettingsPage.hpp"

namespace vuro {

SettingsPage SettingsPage::addingKeywords(const QStringList& extra) const {
  SettingsPage page = *this;
  for (const QString& keyword : extra) {
    // Keywords added earlier in the loop count too: {"Sound"} plus {"sound","Beep","beep"} gives
    // {"Sound","Beep"}.
    const bool present = std::any_of(page.keywords.cbegin(), page.keywords.cend(),
                                     [&keyword](const QString& k) { return k.toLower() == keyword.toLower(); });
    if (!present) page.keywords.append(keyword);
  }
  return page;
}

}  // namespace vuro
