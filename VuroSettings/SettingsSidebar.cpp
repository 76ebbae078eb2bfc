/*
 * Lists the pages that match the router's search text and keeps the list's selection in step with
 * the router's page in both directions. Router signals refill or reselect the list, and a
 * selection made by the user writes the page back. The syncing_ flag marks changes the code makes
 * itself, so they are not taken for the user's choice. A delegate paints each row from the page
 * id, symbol and tint stored in item data roles.
 */
#include "VuroSettings/SettingsSidebar.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "VuroSettings/PageAssembly.hpp"
#include "VuroSettings/SecondaryLabel.hpp"
#include "VuroSettings/SettingsColors.hpp"
#include "VuroSettings/SettingsIcon.hpp"
#include "VuroSettings/SettingsRouter.hpp"
#include "VuroSettings/SidebarSearchField.hpp"
#include "VuroTheme/FocusFrame.hpp"

namespace vuro {

namespace {

// These roles past Qt::UserRole carry what the delegate and the id lookups need; the title stays
// in the display role.
constexpr int idRole = Qt::UserRole;
constexpr int symbolRole = Qt::UserRole + 1;
constexpr int tintRole = Qt::UserRole + 2;
constexpr int rowHeight = 28;
constexpr int iconSize = 20;

// A sidebar row: the page's icon tile and its title, on a rounded highlight
// when selected.
class PageRowDelegate : public QStyledItemDelegate {
 public:
  PageRowDelegate(SymbolPainter symbols, QObject* parent) : QStyledItemDelegate(parent), symbols_(std::move(symbols)) {}

  // Every row has the same size, the sidebar's fixed width by 28 px, whatever the style.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {SettingsSidebar::fixedWidth, rowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QPalette& pal = option.palette;
    // The row shape sits 10 px in from each side and 1 px from the top and bottom, leaving a gap
    // between rows; a 28 px row gives a 26 px shape.
    const QRectF row = QRectF(option.rect).adjusted(10, 1, -10, -1);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(SettingsColors::withOpacity(SettingsColors::primary(pal), 0.10));
      painter->drawRoundedRect(row, 6, 6);
    }
    // The focus frame shows where the arrow keys are, once the user uses
    // them (the style decides).
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = row.toAlignedRect();
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    // The icon is centred vertically: in a 26 px shape its top is 3 px below the shape's top, 6 px
    // in from its left edge.
    const QPointF iconAt(row.left() + 6, row.top() + (row.height() - iconSize) / 2);
    SettingsIcon::paint(*painter, iconAt, iconSize, index.data(symbolRole).toString(),
                        index.data(tintRole).value<QColor>(), pal, symbols_);
    painter->setPen(SettingsColors::primary(pal));
    QFont titleFont = option.font;
    titleFont.setPixelSize(13);
    painter->setFont(titleFont);
    // The text starts past the icon and an 8 px gap (6 + 20 + 8 = 34 px into the shape) and is
    // elided on the right to fit the remaining width.
    const QRectF text = row.adjusted(6 + iconSize + 8, 0, -6, 0);
    const QString title = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                            static_cast<int>(text.width()));
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, title);
    painter->restore();
  }

 private:
  SymbolPainter symbols_;
};

}  // namespace

SettingsSidebar::SettingsSidebar(SettingsRouter& router, std::vector<SettingsPage> pages, SymbolPainter symbols,
                                 QWidget* parent)
    : QWidget(parent),
      router_(router),
      pages_(std::move(pages)),
      search_(new SidebarSearchField(router, symbols)),
      list_(new QListWidget),
      noMatches_(new SecondaryLabel(QCoreApplication::translate("VuroSettings", "No matches"), 13)) {
  setFixedWidth(fixedWidth);
  list_->setFrameShape(QFrame::NoFrame);
  FocusFrame::setRadius(*list_, 6);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setItemDelegate(new PageRowDelegate(std::move(symbols), list_));
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  list_->setAccessibleName(QCoreApplication::translate("VuroSettings", "Settings pages"));
  noMatches_->setContentsMargins(20, 6, 20, 6);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* searchRoom = new QVBoxLayout;
  searchRoom->setContentsMargins(10, 40, 10, 4);
  searchRoom->addWidget(search_);
  layout->addLayout(searchRoom);
  layout->addWidget(noMatches_);
  layout->addWidget(list_, 1);

  // Search edits refill the list, page changes only move the highlight, and selection changes flow
  // back to the router through choose.
  connect(&router_, &SettingsRouter::queryChanged, this, &SettingsSidebar::fill);
  connect(&router_, &SettingsRouter::pageChanged, this, &SettingsSidebar::highlight);
  connect(list_, &QListWidget::itemSelectionChanged, this, &SettingsSidebar::choose);
  fill();
}

QStringList SettingsSidebar::shownPages() const {
  QStringList ids;
  for (int i = 0; i < list_->count(); ++i) ids.append(list_->item(i)->data(idRole).toString());
  return ids;
}

QString SettingsSidebar::highlightedPage() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->data(idRole).toString();
}

void SettingsSidebar::fill() {
  // Clearing and refilling the list fires itemSelectionChanged. The flag makes choose ignore those
  // calls, so the router's page survives a search that hides it.
  syncing_ = true;
  list_->clear();
  const std::vector<SettingsPage> found = PageAssembly::filter(pages_, router_.query());
  for (const SettingsPage& page : found) {
    auto* item = new QListWidgetItem(page.title, list_);
    item->setData(idRole, page.id);
    item->setData(symbolRole, page.symbol);
    item->setData(tintRole, page.tint);
    item->setData(Qt::AccessibleTextRole, page.title);
  }
  noMatches_->setVisible(found.empty());
  syncing_ = false;
  highlight();
}

void SettingsSidebar::highlight() {
  syncing_ = true;
  QListWidgetItem* selected = nullptr;
  for (int i = 0; i < list_->count(); ++i) {
    // A page filtered out of the list clears the selection, and the selection returns when a later
    // fill shows that page again.
    if (list_->item(i)->data(idRole).toString() == router_.page()) selected = list_->item(i);
  }
  if (selected != nullptr) {
    list_->setCurrentItem(selected, QItemSelectionModel::ClearAndSelect);
  } else {
    list_->clearSelection();
  }
  syncing_ = false;
}

void SettingsSidebar::choose() {
  if (syncing_) return;
  const QString chosen = highlightedPage();
  // An emptied selection (a click on blank space) keeps the page.
  if (!chosen.isEmpty() && chosen != router_.page()) router_.setPage(chosen);
  highlight();
}

void SettingsSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A 3 % tint of the text colour sets the sidebar apart from the detail pane, with a 1 px
  // separator down its right edge.
  painter.fillRect(rect(), SettingsColors::withOpacity(SettingsColors::primary(palette()), 0.03));
  painter.fillRect(QRect(width() - 1, 0, 1, height()), SettingsColors::separator(palette()));
}

}  // namespace vuro
