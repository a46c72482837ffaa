#pragma once
// The voice windows' small option dialogs: the part of the board's SPI flash a
// read takes (template 164) and the program configuration with the connected
// chip's OTP variant (template 163).
#include <cstdint>
#include <optional>
#include <string>

#include "dialogs/base/hex_edit.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "dialogs/settings/options/tab_container.hpp"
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

// Which bytes of the SPI file a Start writes and where they go in the flash.
struct SpiProgramSetting {
  uint64_t fileOffset = 0, writeOffset = 0, writeLength = 0;
  uint64_t flashSize = 0, fileSize = 0;
  bool retain = false;  // kept when another file is chosen
};
// Why the range cannot be written; "" when it can.
std::string SpiProgramSettingRefusal(const SpiProgramSetting& s);
// The range "Default" gives: the file from its start to the flash's start, as
// much of it as the flash holds; the range kept for no other file.
SpiProgramSetting SpiProgramDefaults(const SpiProgramSetting& s);

// "SPIFlash Program Setting": the page of the SPI range (template 166).
class CDialogProgramSetting_ExtStorage_Klozar : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 166;
  enum : int {
    kFileOffset = 1154,
    kWriteOffset = 1156,
    kWriteLength = 1158,
    kFileSize = 1160,
    kFlashSize = 1162,
    kRetain = 1258
  };
  CDialogProgramSetting_ExtStorage_Klozar(const SpiProgramSetting& setting, bool enabled, CWnd* parent);
  // The page's values over the setting's.
  SpiProgramSetting Read() const;
  // Shows the range's values in the page.
  void Show(const SpiProgramSetting& s);

 protected:
  BOOL OnInitDialog() override;

 private:
  SpiProgramSetting m_setting;
  bool m_enabled;
  CHexEdit m_edits[3];
};

// "Target Block Program Setting" (template 167): the voice windows' options,
// the program options and the SPI range on two tabs.
class CDialogProgramSetting_TargetBlock_Klozar : public CTabContainer {
 public:
  static constexpr unsigned kTemplateId = 167;
  static constexpr int kDefault = 1060;
  CDialogProgramSetting_TargetBlock_Klozar(const settings::PageOptions& options,
                                           const settings::OptionPageContext& context, const SpiProgramSetting& spi,
                                           bool spiEnabled, CWnd* parent = nullptr);
  // After IDOK.
  settings::PageOptions m_options;
  SpiProgramSetting m_spi;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  // The shown tab's values as they start out: the program options, or the SPI
  // range while the SPI flash is programmed.
  void OnDefault();
  DECLARE_MESSAGE_MAP()

 private:
  settings::OptionPageContext m_context;
  bool m_spiEnabled;
  COptionPage* m_optionPage = nullptr;
  CDialogProgramSetting_ExtStorage_Klozar* m_spiPage = nullptr;
};

}  // namespace quillon::families
