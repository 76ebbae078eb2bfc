#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

namespace vuro {

// One of the About page's link rows.
struct AboutLink {
  QString title;
  QString symbol;
  QColor tint;
  QUrl url;

  friend bool operator==(const AboutLink&, const AboutLink&) = default;
};

}  // namespace vuro
