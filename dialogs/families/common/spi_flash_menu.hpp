#pragma once
// The "SPIFlash" menu of the windows whose board flash hangs on one of a few
// SPI interfaces or pin sets: its items under a "&Device" menu after "&Chips",
// one command each from 8045 on, the chosen one marked.
#include <cstdint>
#include <span>

#include "platform/ui/window.hpp"

namespace quillon::families {

// The menu's commands, by interface index 0-6.
inline constexpr UINT kSpiFlashMenuCommands[7] = {8045, 8046, 8047, 8048, 8091, 8092, 8095};

// Puts the items (at most seven) into the window's menu bar; false when the
// window has none.
bool InsertSpiFlashMenu(CWnd& window, std::span<const char* const> items);
// The interface index of one of the menu's commands (-1: not one of them).
int SpiFlashMenuIndex(UINT command);

}  // namespace quillon::families
