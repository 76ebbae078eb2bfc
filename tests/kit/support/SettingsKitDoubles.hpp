#pragma once

#include <QApplication>
#include <QColor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <vector>

#include "VuroSettings/SymbolPainter.hpp"
#include "VuroUpdates/Updater.hpp"

namespace vuro::doubles {

// Stands in for the browser, the mail program and the file manager: every
// address of the given schemes that the code opens lands in `urls`.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  explicit OpenedUrls(QStringList schemes = {"https", "http"}) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~OpenedUrls() override {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  }

  std::vector<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.push_back(url); }

 private:
  QStringList schemes_;
};

// A symbol set that draws nothing and notes what it was asked for.
struct SymbolRequest {
  QString symbol;
  QRectF rect;
  QColor tint;
};

class RecordingSymbols {
 public:
  SymbolPainter painter() {
    return [this](QPainter&, const QString& symbol, const QRectF& rect, const QColor& tint) {
      requests.push_back({symbol, rect, tint});
    };
  }
  bool asked(const QString& symbol) const {
    for (const SymbolRequest& request : requests) {
      if (request.symbol == symbol) return true;
    }
    return false;
  }

  std::vector<SymbolRequest> requests;
};

// An updater whose availability the test sets, counting the checks.
class CountingUpdater : public Updater {
 public:
  explicit CountingUpdater(bool available) : available(available) {}
  bool isAvailable() const override { return available; }
  void checkForUpdates() override { ++checks; }

  bool available;
  int checks = 0;
};

// A left click (press and release) at a point of a widget, as the user makes
// it.
inline void click(QWidget* widget, QPoint at) {
  const QPointF local(at);
  const QPointF global(widget->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// A key pressed and released on a widget.
inline void typeKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Text typed into a widget one key at a time.
inline void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

}  // namespace vuro::doubles
