#pragma once

#include <QString>
#include <QWidget>

namespace vuro {

// The application's icon, its name and a one-line summary, side by side.
class AccountRow : public QWidget {
  Q_OBJECT

 public:
  AccountRow(const QString& appName, const QString& summary, QWidget* parent = nullptr);
};

}  // namespace vuro
