#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace vuro {

// The settings window's shared state: the selected page and the sidebar's
// search text. The sidebar writes them, the detail pane and the window title
// follow. Main thread only.
class SettingsRouter : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString page READ page WRITE setPage NOTIFY pageChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

 public:
  explicit SettingsRouter(QObject* parent = nullptr);

  // Id of the selected page, "general" at first.
  const QString& page() const { return page_; }
  // Stores the id, then calls `onChange` with it, on every call (also with
  // the same id); `pageChanged` only when it differs.
  void setPage(const QString& page);

  // The search text, empty at first.
  const QString& query() const { return query_; }
  void setQuery(const QString& query);

  // Called after every assignment of the page, with the stored id.
  std::function<void(const QString&)> onChange;

 signals:
  void pageChanged(const QString& page);
  void queryChanged(const QString& query);

 private:
  QString page_;
  QString query_;
};

}  // namespace vuro
