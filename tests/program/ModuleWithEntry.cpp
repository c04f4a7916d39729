// A shared module with the window module's entry, which tells the test it was the one loaded.
#include "mainwindow/window/WindowEntry.h"

extern "C" __attribute__((visibility("default"))) int marrowby_window_main(
    const MarrowbyWindowRun* /*run*/) {
  return 42;
}
