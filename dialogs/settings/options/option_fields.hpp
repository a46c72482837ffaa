#pragma once
// Pieces every option dialog shares: the hexadecimal and decimal edit texts,
// the voltage radio group, the check on texts the option stores keep, and the
// control states a window-free option model works on (its dialog exchanges
// them with the real controls).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "dialogs/settings/region_math.hpp"  // FormatHex

namespace quillon::settings {

// Hexadecimal edit text: an optional "0x" prefix, then the digits up to the
// first character that is not one; no digit gives 0. A value past 32 bits
// saturates at 0xFFFFFFFF rather than wrapping to an unrelated number.
uint32_t ParseHexField(std::string_view text);
// Decimal edit text, read the same way.
uint32_t ParseDecimalField(std::string_view text);
std::string FormatHex8(uint32_t value);  // "%08X"

// Voltage radio group 1.8 / 2.5 / 3.3 / 5.0 V.
int VoltageToRadioIndex(uint32_t millivolts);
uint32_t RadioIndexToVoltage(int index);

// Whether a typed text can be stored and read back exactly as typed: valid
// UTF-8 without a NUL (which would cut it short in every stored form).
bool IsStorableText(std::string_view text);

// The state of one option control as the model sees it.
struct OptionControl {
  int check = 0;  // buttons: the check state; combo boxes: the selected item (-1: none)
  std::string text;
  bool enabled = true;
  bool shown = true;
};

// Control states by control id. Unknown ids read as a default control.
class ControlStates {
 public:
  OptionControl& operator[](int id) { return m_states[id]; }
  const OptionControl& Get(int id) const;
  bool On(int id) const { return Get(id).check != 0; }
  void Set(int id, bool on) { m_states[id].check = on ? 1 : 0; }
  void Enable(int id, bool enabled) { m_states[id].enabled = enabled; }
  void Show(int id, bool shown) { m_states[id].shown = shown; }
  bool Enabled(int id) const { return Get(id).enabled; }
  bool Shown(int id) const { return Get(id).shown; }
  const std::string& Text(int id) const { return Get(id).text; }
  void SetText(int id, std::string text) { m_states[id].text = std::move(text); }
  // Every control the model has a state for.
  const std::map<int, OptionControl>& All() const { return m_states; }

 private:
  std::map<int, OptionControl> m_states;
};

// The option-record binder: a model keeps a record and the controls in step.
// A refresh reads the controls into the record and shows the record again
// with its enabling rules; a click applies the control's rule, then refreshes.
class OptionBinder {
 public:
  virtual ~OptionBinder() = default;
  ControlStates& Controls() { return m_controls; }
  const ControlStates& Controls() const { return m_controls; }

  virtual void ControlsToOptions() = 0;
  virtual void OptionsToControls(bool withRepeat) = 0;
  void Refresh() {
    ControlsToOptions();
    OptionsToControls(false);
  }
  // The user clicked control `id` (its new state is already in Controls()).
  void Click(int id) {
    if (ApplyClickRule(id)) Refresh();
  }

 protected:
  // The control's rule; false when the click needs no refresh.
  virtual bool ApplyClickRule(int id) = 0;
  ControlStates m_controls;
};

}  // namespace quillon::settings
