// The main of every interface suite: one QApplication for the whole run, on
// the offscreen platform unless the environment chose another (the desktop
// tier runs on xcb), without the Qt settings of the desktop it was started
// from.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/qtmain/DesktopQtSettings.hpp"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  tokvane::testing::dropDesktopQtSettings();
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
