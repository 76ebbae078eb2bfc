/*
 * Stores the selected page and search text, emitting signals only on real changes, while onChange
 * hears every page assignment.
 */
#include "VuroSettings/SettingsRouter.hpp"

#include "VuroSettings/SettingsPage.hpp"

namespace vuro {

SettingsRouter::SettingsRouter(QObject* parent) : QObject(parent), page_(SettingsPage::generalID) {}

void SettingsRouter::setPage(const QString& page) {
  const bool differs = page != page_;
  page_ = page;
  if (onChange) onChange(page_);
  if (differs) emit pageChanged(page_);
}

void SettingsRouter::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  emit queryChanged(query_);
}

}  // namespace vuro
