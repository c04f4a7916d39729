// The one application object of the window tests, on the offscreen platform unless the
// environment names another.
#pragma once

#include <QApplication>

namespace marrowby::testing {

inline void EnsureOffscreenApplication() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace marrowby::testing
