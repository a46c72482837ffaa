#pragma once
// The user texts the flows throw and show, from the string table by id.
#include <cstdint>
#include <string>

#include "link/cice_exception.hpp"

namespace quillon::flows {

// Text of the string-table entry, or the symbolic name when it has none.
std::string Text(unsigned id, const char* name);
// The entry used as a printf format with one 32-bit number (%08X and the like).
std::string TextWithNumber(unsigned id, const char* name, uint32_t number);
// The entry used as a format with one text (%s).
std::string TextWithText(unsigned id, const char* name, const std::string& text);

// "There is no Varrow dongle connected to a USB port.", and with a simulator
// folder set (QUILLON_SIM) which folder was searched and what it lacked.
std::string NoAdapterText();
// The part after the first sentence: "" without a simulator folder.
std::string SimulatorFolderNote();

[[noreturn]] void Fail(unsigned id, const char* name, int code = 0);

// What an image build throws when it refuses the settings before it has
// written anything: the window tells it and goes back to the state it was in,
// the adapter kept open as it was.
class BuildRefused : public CICEException {
 public:
  explicit BuildRefused(const std::string& text) : CICEException(text, 1) {}
};

}  // namespace quillon::flows

#define QFLOW_TEXT(sym) ::quillon::flows::Text(sym, #sym)
#define QFLOW_FAIL(sym, ...) ::quillon::flows::Fail(sym, #sym __VA_OPT__(, ) __VA_ARGS__)
