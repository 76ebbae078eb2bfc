#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace vuro {

// The application's icon (the application's window icon), its name and a
// subtitle, centred, as a page's heading.
class AppHeader : public QWidget {
  Q_OBJECT

 public:
  AppHeader(const QString& appName, const QString& subtitle, QWidget* parent = nullptr);

  QString appName() const;
  QString subtitle() const;

 private:
  QLabel* name_;
  QLabel* subtitle_;
};

}  // namespace vuro
