#pragma once
// One Qt host for every screenshot test of this suite, drawing offscreen.
#include <cstdlib>

#include "platform/qt/qt_host.hpp"

inline ui::QtHost& OffscreenHost() {
  static ui::QtHost* host = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new ui::QtHost;
  }();
  return *host;
}
