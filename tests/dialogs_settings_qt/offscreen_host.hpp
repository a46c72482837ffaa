#pragma once
// One Qt host for every screenshot test of this suite, drawing offscreen on a
// 1920x1200 screen: on the offscreen default (800x600) a dialog taller or wider
// than the screen is fitted to it and its edges are cut off.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/qt/qt_host.hpp"

inline quillon::ui::QtHost& OffscreenHost() {
  static quillon::ui::QtHost* host = [] {
    const std::filesystem::path screen =
        std::filesystem::path(QUILLON_BINARY_DIR) / "test-output" / "settings_screenshot_screen.json";
    std::filesystem::create_directories(screen.parent_path());
    std::ofstream(screen) << R"({"screens":[{"name":"shots","x":0,"y":0,"width":1920,"height":1200,"logicalDpi":96}]})"
                          << "\n";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.string()).c_str(), 1);
    return new quillon::ui::QtHost;
  }();
  return *host;
}
