/*
 * Keeps a frameless line edit and the router's query mirrored in both directions. Typing writes to
 * the router. A query change from the router writes back only when the text differs, which stops
 * the two updates from echoing each other. The clear button empties the query in the router rather
 * than the text, then returns the focus to the edit. follow shows the clear button only while
 * there is text. The ground and the focus frame are painted by this widget, and the event filter
 * repaints it as the edit gains or loses the focus.
 */
#include "VuroSettings/SidebarSearchField.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "VuroSettings/SettingsColors.hpp"
#include "VuroSettings/SettingsRouter.hpp"
#include "VuroSettings/SymbolView.hpp"
#include "VuroTheme/FocusFrame.hpp"

namespace vuro {

namespace {

constexpr int symbolSize = 13;
// Room around the clear button's symbol for its focus frame.
constexpr int clearRoom = 3;

// A flat button that is only a symbol in the secondary colour.
class SymbolOnlyButton : public QAbstractButton {
 public:
  SymbolOnlyButton(QString symbol, SymbolPainter symbols) : symbol_(std::move(symbol)), symbols_(std::move(symbols)) {
    // Example: a 13-pixel symbol with 3 pixels of room on each side gives a 19 by 19 button.
    setFixedSize(symbolSize + 2 * clearRoom, symbolSize + 2 * clearRoom);
    setCursor(Qt::ArrowCursor);
    // Tab focus only, so a click does not take the focus away from the text. The click handler
    // hands the focus back to the edit anyway.
    setFocusPolicy(Qt::TabFocus);
    FocusFrame::setRadius(*this, symbolSize / 2.0 + clearRoom);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Without a painter, nothing is drawn, not even the focus frame.
    if (!symbols_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = SettingsColors::secondary(palette());
    // While pressed, the symbol darkens to the primary colour as feedback.
    if (isDown()) color = SettingsColors::primary(palette());
    symbols_(painter, symbol_, QRectF(rect()).adjusted(clearRoom, clearRoom, -clearRoom, -clearRoom), color);
    FocusFrame::paint(painter, *this, rect());
  }

 private:
  QString symbol_;
  SymbolPainter symbols_;
};

}  // namespace

SidebarSearchField::SidebarSearchField(SettingsRouter& router, SymbolPainter symbols, QWidget* parent)
    : QWidget(parent),
      router_(router),
      edit_(new QLineEdit),
      clear_(new SymbolOnlyButton("xmark.circle.fill", symbols)) {
  const QString search = QCoreApplication::translate("VuroSettings", "Search");
  edit_->setFrame(false);
  edit_->setPlaceholderText(search);
  edit_->setAccessibleName(search);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  edit_->installEventFilter(this);
  FocusFrame::setRadius(*edit_, 7);
  QFont editFont = edit_->font();
  editFont.setPixelSize(13);
  edit_->setFont(editFont);
  // A transparent base lets the rounded ground painted by this widget show through the edit.
  QPalette clear = edit_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(clear);
  // The text is seeded before the signals are connected, so this setText does not write back to
  // the router.
  edit_->setText(router.query());

  clear_->setAccessibleName(QCoreApplication::translate("VuroSettings", "Clear search"));

  auto* layout = new QHBoxLayout(this);
  // The right margin is reduced by the clear button's frame room, so the symbol itself sits 8
  // pixels from the edge.
  layout->setContentsMargins(8, 5, 8 - clearRoom, 5);
  layout->setSpacing(6);
  // An invalid colour makes the view fall back to the palette's secondary colour.
  layout->addWidget(new SymbolView("magnifyingglass", QColor(), std::move(symbols), symbolSize), 0, Qt::AlignVCenter);
  layout->addWidget(edit_, 1);
  layout->addWidget(clear_, 0, Qt::AlignVCenter);

  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    router_.setQuery(text);
    follow();
  });
  connect(&router, &SettingsRouter::queryChanged, this, [this](const QString& query) {
    // Without this comparison, setText would emit textChanged and call setQuery again with the
    // same value.
    if (edit_->text() != query) edit_->setText(query);
    follow();
  });
  connect(clear_, &QAbstractButton::clicked, this, [this] {
    router_.setQuery({});
    edit_->setFocus();
  });
  // This sets the clear button's visibility for the initial text.
  follow();
}

// Any character counts, spaces included, so the text "  " shows the button.
void SidebarSearchField::follow() { clear_->setVisible(!edit_->text().isEmpty()); }

void SidebarSearchField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(SettingsColors::withOpacity(SettingsColors::primary(palette()), 0.07));
  painter.drawRoundedRect(QRectF(rect()), 7, 7);
  // The whole field is framed while its text has the focus.
  FocusFrame::paint(painter, *edit_, rect());
}

bool SidebarSearchField::eventFilter(QObject* watched, QEvent* event) {
  // The event is never consumed. It only triggers a repaint and then passes on.
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

}  // namespace vuro
