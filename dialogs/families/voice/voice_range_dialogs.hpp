#pragma once
// The voice windows' small option dialogs: the part of the board's SPI flash a
// read takes (template 164) and the program configuration with the connected
// chip's OTP variant (template 163).
#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/base/hex_edit.hpp"
#include "platform/ui/ui.hpp"

namespace quillon::families {

// A number as a CHexEdit shows it: hexadecimal ("0x" optional) or decimal;
// 0 when it does not parse.
uint64_t ReadEditNumber(const std::string& text, bool hex);
std::string HexNumberText(uint64_t value);

// Why a partial read of [start, start + length) is refused with the largest
// readable address `last`; "" when it is accepted.
std::string PartialReadRefusal(uint64_t start, uint64_t length, uint64_t last);

// "SPIFlash PartialRead": where a read of the SPI flash starts and how long it is.
class CDialog_PartialRead_Klozar_ExtStorage : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 164;
  enum : int { kAddress = 1148, kLength = 1149 };
  // A length of 0 reads to `last`; with fixedStart the read starts at 0 and
  // cannot be cancelled.
  CDialog_PartialRead_Klozar_ExtStorage(uint64_t start, uint64_t length, uint64_t last, bool fixedStart,
                                        CWnd* parent = nullptr);
  // After IDOK.
  uint64_t m_start, m_length, m_end = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  uint64_t m_last;
  bool m_fixedStart;
  CHexEdit m_editStart, m_editLength;
};

// One OTP variant of the voice chips, by its OTP information word.
struct OtpVariant {
  uint32_t apromSize;
  uint32_t ramSize;
  uint32_t otpWord;
  uint32_t fromAddress;  // the variant programs from address 0x10000
  const char* text;      // "64K OTP+8K Flash"; empty for a flash part
};
std::optional<OtpVariant> FindOtpVariant(uint32_t otpWord);

// "Option - Program Configuration": batch programming mode and programming
// from address 0x10000 on the OTP variants that have flash there.
class CDialog_Option_ProgramConfiguration_Klozar : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 163;
  enum : int { kBatch = 1253, kFromAddress = 1251, kPrompt = 1254, kHint = 1255 };
  CDialog_Option_ProgramConfiguration_Klozar(bool batch, bool fromAddress, int otpKind, uint32_t otpInfo,
                                             CWnd* parent = nullptr);
  // After IDOK.
  BOOL m_batch, m_fromAddress;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  int m_otpKind;
  uint32_t m_otpInfo;
};

}  // namespace quillon::families
