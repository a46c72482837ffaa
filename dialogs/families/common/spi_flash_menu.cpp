#include "dialogs/families/common/spi_flash_menu.hpp"

#include <algorithm>
#include <iterator>

#include "platform/ui/menu.hpp"

namespace quillon::families {

bool InsertSpiFlashMenu(CWnd& window, std::span<const char* const> items) {
  CMenu* bar = window.GetMenu();
  if (!bar) return false;
  // "&Device" stands after "&Chips", where the window's device menu is looked for.
  CMenu* device = bar->InsertPopup(2, "&Device");
  CMenu* spi = device->AppendPopup("SPIFlash");
  const size_t n = std::min(items.size(), std::size(kSpiFlashMenuCommands));
  for (size_t i = 0; i < n && items[i]; ++i) spi->AppendMenu(MF_STRING, kSpiFlashMenuCommands[i], items[i]);
  // The bar shown anew with the menu in it.
  window.SetMenu(bar);
  return true;
}

int SpiFlashMenuIndex(UINT command) {
  const auto at = std::find(std::begin(kSpiFlashMenuCommands), std::end(kSpiFlashMenuCommands), command);
  return at == std::end(kSpiFlashMenuCommands) ? -1 : static_cast<int>(at - std::begin(kSpiFlashMenuCommands));
}

}  // namespace quillon::families
