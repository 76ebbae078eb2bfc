/*
 * Shows the body of the router's selected page, rebuilt from the page's builder each time
 * pageChanged fires. That signal fires only when the id differs, so reselecting the same page
 * keeps the current body.
 */
#include "VuroSettings/SettingsDetail.hpp"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "VuroSettings/SettingsRouter.hpp"

namespace vuro {

SettingsDetail::SettingsDetail(SettingsRouter& router, std::vector<SettingsPage> pages, QWidget* parent)
    : QWidget(parent), router_(router), pages_(std::move(pages)), layout_(new QVBoxLayout(this)) {
  setMinimumSize(minimumPaneWidth, minimumPaneHeight);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  connect(&router_, &SettingsRouter::pageChanged, this, &SettingsDetail::rebuild);
  rebuild();
}

const SettingsPage* SettingsDetail::pageFor(const QString& selected, const std::vector<SettingsPage>& pages) {
  // An unknown selected id falls back to the general page. The returned pointer points into pages
  // and stays valid only while that vector is unchanged.
  for (const QString& id : {selected, SettingsPage::generalID}) {
    for (const SettingsPage& page : pages) {
      if (page.id == id) return &page;
    }
  }
  return nullptr;
}

void SettingsDetail::rebuild() {
  // The old body goes first, so a page with no builder, or a builder returning null, leaves the
  // pane empty and shownPage empty.
  delete content_;
  content_ = nullptr;
  shown_.clear();
  const SettingsPage* page = pageFor(router_.page(), pages_);
  if (page == nullptr || !page->content) return;
  content_ = page->content();
  if (content_ == nullptr) return;
  shown_ = page->id;
  // A body the keyboard reaches (a form scrolls) is named after its page,
  // apart from the sidebar's row of the same title.
  if (content_->accessibleName().isEmpty())
    content_->setAccessibleName(QCoreApplication::translate("VuroSettings", "%1 page").arg(page->title));
  layout_->addWidget(content_);
}

}  // namespace vuro
