// tokvane-panel-under-test: a program that owns one floating panel, driven
// line by line on its standard input, for the desktop tier:
//   tokvane-panel-under-test SETTINGS.ini
// Commands: "show", "hide", "where", "quit". It answers on standard output:
//   ready                      started
//   shown|where ID X Y W H     the panel's X window and frame
//   hidden                     the panel went away (asked, or it lost its
//                              key standing)
//   key TEXT                   a key the panel's key handler took

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSettings>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <cstdio>
#include <iostream>
#include <string>

#include "VuroPanel/FloatingPanelController.hpp"

namespace {

void say(const QString& line) { std::cout << line.toStdString() << std::endl; }

QString frame(vuro::FloatingPanelController& controller) {
  const QRect g = controller.panel().geometry();
  return QStringLiteral("%1 %2 %3 %4 %5")
      .arg(controller.panel().winId())
      .arg(g.x())
      .arg(g.y())
      .arg(g.width())
      .arg(g.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QSettings settings(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);

  auto* content = new QWidget;
  (new QVBoxLayout(content))->addWidget(new QLabel(QStringLiteral("A floating panel")));
  vuro::PanelOptions options;
  options.frameAutosaveKey = QStringLiteral("Picker");
  vuro::FloatingPanelController controller(QSize(320, 200), std::nullopt, options, &settings, content);
  controller.panel().setWindowTitle(QStringLiteral("floating panel"));
  controller.keyHandler = [](QKeyEvent* event) {
    say(QStringLiteral("key ") + event->text());
    return true;
  };
  controller.onDidHide = [&settings] {
    settings.sync();
    say(QStringLiteral("hidden"));
  };

  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line) || line == "quit") {
      settings.sync();
      QApplication::quit();
      return;
    }
    if (line == "show") {
      controller.show();
      say(QStringLiteral("shown ") + frame(controller));
    } else if (line == "hide") {
      controller.hide();
    } else if (line == "where") {
      say(QStringLiteral("where ") + frame(controller));
    }
  });
  say(QStringLiteral("ready"));
  return QApplication::exec();
}
