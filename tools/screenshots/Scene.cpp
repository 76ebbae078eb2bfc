/*
 * Keeps the list of scenes and the helpers scenes use to lay out, focus and grab widgets
 * offscreen. Each static SceneRegistration appends one scene to allScenes while the program
 * starts.
 */
#include "tools/screenshots/Scene.hpp"

#include <QApplication>
#include <QLayout>
#include <QWidget>
#include <vector>

#include "TokvaneQt/Controls/FocusOrder.hpp"

namespace tokvane::screenshots {

std::vector<Scene>& allScenes() {
  // A function-local static is built on first call, so registrations in other files' static
  // objects find it whatever their order of initialisation.
  static std::vector<Scene> scenes;
  return scenes;
}

SceneRegistration::SceneRegistration(std::string name, std::function<QImage(Appearance)> render) {
  allScenes().push_back({std::move(name), std::move(render)});
}

void focusFromKeyboard(QWidget& root, int index) {
  std::vector<QWidget*> stops = FocusOrder::readingOrder(root);
  // Only stops visible under root stay, so `index` counts visible stops.
  std::erase_if(stops, [&root](QWidget* stop) { return !stop->isVisibleTo(&root); });
  if (index < 0 || index >= static_cast<int>(stops.size())) return;
  QWidget* window = root.window();
  window->show();
  QApplication::setActiveWindow(window);
  stops[static_cast<size_t>(index)]->setFocus(Qt::TabFocusReason);
  // Makes styles draw the focus ring as after a key press.
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QImage grabWidget(QWidget& widget, Appearance appearance, qreal devicePixelRatio) {
  widget.setPalette(paletteFor(appearance));
  widget.ensurePolished();
  if (widget.layout() != nullptr) widget.layout()->activate();
  // A size set by the caller is kept; only an empty one falls back to the hint.
  if (widget.size().isEmpty()) widget.resize(widget.sizeHint());
  QImage image(widget.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return image;
}

}  // namespace tokvane::screenshots
