#pragma once
// The tabbed program options of the Tavrel windows that offer the margin-read
// test: Ctrl+Alt+M shows the "ISP Margin Read" page, whose mode the next
// whole-chip read of the connect hands to the flash algorithm.
#include <cstdint>

#include "dialogs/settings/options/option_pages.hpp"
#include "dialogs/settings/options/program_option_model.hpp"

class CWnd;

namespace quillon::families {

// The margin-read modes the flash algorithm takes as its read function code.
inline constexpr int kMarginReadNormal = 0, kMarginProgramVerify = 9, kMarginEraseVerify = 10;

// The function of the connect's read: the margin-read mode when one is chosen
// and the chip is read whole, else the plain read (4).
uint32_t MarginReadFunction(int marginMode, bool readBack);

// The option page's record of the family's options, and the options the page
// left in it (the fields every option page shares, the erase and power choices).
settings::PageOptions PageOptionsOf(const settings::ProgramOptions& options);
void TakePageOptions(settings::ProgramOptions& options, const settings::PageOptions& page);

// The tabbed options over the family's option record; with marginPage the
// margin-read page joins them, starting at marginMode and leaving its choice
// there. False (nothing changed) when cancelled.
bool RunTavrelTabbedOptions(CWnd* parent, settings::ProgramOptions& options,
                            const settings::ProgramOptionContext& context, bool marginPage, int& marginMode);

}  // namespace quillon::families
