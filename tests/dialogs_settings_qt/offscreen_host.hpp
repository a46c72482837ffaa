#pragma once
// One Qt host for every screenshot test of this suite, drawing offscreen.
#include <cstdlib>

#include "platform/qt/qt_host.hpp"

inline quillon::ui::QtHost& OffscreenHost() {
  static quillon::ui::QtHost* host = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new quillon::ui::QtHost;
  }();
  return *host;
}
