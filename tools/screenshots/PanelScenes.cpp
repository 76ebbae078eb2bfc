// The floating panel over a desktop: the panel's surface holding a search
// field and a short list, where the panel first opens on a screen (centred,
// 40 % of the way down), over a wallpaper beside another program's window.

#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "VuroPanel/PanelPlacement.hpp"
#include "VuroTheme/GlassSurface.hpp"
#include "tools/screenshots/Scene.hpp"

namespace tokvane::screenshots {
namespace {

// A wallpaper, a top bar and a window of another program.
class DesktopBackground : public QWidget {
 public:
  // `dark` picks the shade of every colour painted below.
  explicit DesktopBackground(bool dark) : dark_(dark) {}

 protected:
  // Paints back to front: a diagonal wallpaper, a translucent bar along the top, then a rounded
  // window whose 28-high title strip is drawn over its own top.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient wallpaper(0, 0, width(), height());
    wallpaper.setColorAt(0, dark_ ? QColor(0x1d, 0x2b, 0x4a) : QColor(0x7f, 0xa8, 0xd8));
    wallpaper.setColorAt(1, dark_ ? QColor(0x3b, 0x1f, 0x45) : QColor(0xd8, 0xb4, 0xc8));
    painter.fillRect(rect(), wallpaper);
    // Black at alpha 160 in dark and 90 in light, so the bar stays visible over either wallpaper.
    painter.fillRect(QRect(0, 0, width(), barHeight), QColor(0, 0, 0, dark_ ? 160 : 90));
    const QRect window(24, 70, 150, 230);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark_ ? QColor(0x2b, 0x2b, 0x2e) : QColor(0xf4, 0xf4, 0xf5));
    painter.drawRoundedRect(window, 8, 8);
    painter.setBrush(dark_ ? QColor(0x3a, 0x3a, 0x3e) : QColor(0xe2, 0xe2, 0xe5));
    painter.drawRoundedRect(QRect(window.x(), window.y(), window.width(), 28), 8, 8);
  }

 public:
  // Shared with renderPanelOnDesktop, which keeps the panel out of this strip.
  static constexpr int barHeight = 24;

 private:
  bool dark_;
};

// A search field over four fixed rows; the stretch keeps the rows at the top when the surface is
// taller than they need.
QWidget* pickerContent() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(6);
  auto* search = new QLineEdit;
  search->setPlaceholderText(QStringLiteral("Search"));
  search->setFont(Fonts::system(13));
  column->addWidget(search);
  for (const char* line :
       {"Meeting notes, Thursday", "https://example.org/report", "git log --oneline main..", "Thanks, see you then!"}) {
    auto* row = new QLabel(QString::fromUtf8(line));
    row->setFont(Fonts::system(13));
    row->setContentsMargins(6, 4, 6, 4);
    column->addWidget(row);
  }
  column->addStretch(1);
  return content;
}

// The desktop lives on the stack and the panel's view becomes its child, so the view goes away
// with it when the picture is taken.
QImage renderPanelOnDesktop(Appearance appearance) {
  DesktopBackground desktop(appearance == Appearance::dark);
  desktop.resize(720, 450);
  const QSize size(320, 210);
  const auto floating = vuro::GlassSurface::floating(pickerContent(), size, vuro::GlassSurface::panelCornerRadius());
  // With the 720 by 450 desktop this is 720 by 426 starting at y 24, so placement never puts the
  // panel under the bar.
  const QRectF visible(0, DesktopBackground::barHeight, desktop.width(),
                       desktop.height() - DesktopBackground::barHeight);
  const QPointF origin = vuro::PanelPlacement::centredOrigin(visible, QSizeF(floating.size));
  // After setParent a widget is hidden until shown, and render draws only visible children, so the
  // show call is needed for the panel to appear.
  floating.view->setParent(&desktop);
  floating.view->move(origin.toPoint());
  floating.view->show();
  return grabWidget(desktop, appearance);
}

SceneRegistration panelOnDesktop("kit-panel-on-desktop", renderPanelOnDesktop);

}  // namespace
}  // namespace tokvane::screenshots
