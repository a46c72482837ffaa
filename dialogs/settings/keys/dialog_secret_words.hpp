#pragma once
// The small secret dialogs: enable flags with key or password words (SPIM
// cipher key, DPM passwords, key code, data scrambling), the DPM password and
// KPROM key prompts, and the KPROM key setting.
//
// The words are the user's secrets: the prompts start masked, and the texts
// that held them (members and edit controls) are overwritten when the dialog
// ends.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "dialogs/base/num_edit.hpp"
#include "dialogs/settings/keys/secret_word_models.hpp"
#include "platform/ui/ui.hpp"

// Shows or masks the edits' characters (mask: a filled circle) and redraws them.
void SetSecretEcho(CWnd& dialog, std::span<const int> ids, bool shown);
// Overwrites the edits' texts in place, then empties them.
void WipeEditTexts(CWnd& dialog, std::span<const int> ids);

// One or two enable checks, each over a group of hex words.
class CDialogWordSet : public CDialog {
 public:
  CDialogWordSet(const quillon::settings::WordDialogLayout& layout, CWnd* parent);
  ~CDialogWordSet() override;

  // Set by the caller before DoModal, read back after IDOK: one flag per
  // group (0 or 1) and the words of all groups in order.
  std::array<int, 2> m_nEnable{0, 0};
  std::array<std::uint32_t, 8> m_uWord{};

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Caption, check and label texts set before the values are shown.
  virtual void ApplyTexts() {}

  const quillon::settings::WordDialogLayout& m_layout;

 private:
  int WordCount() const;
  void ValuesToControls();
  void ControlsToValues();
  void UpdateOkFromTexts();
  void EnableGroups();
  void WipeTexts();
  std::array<CNumEdit, 8> m_edits{CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8},
                                  CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}};
  std::array<std::string, 8> m_texts;
  bool m_bShowing = false;
};

class CDialogCipherKey : public CDialogWordSet {
 public:
  explicit CDialogCipherKey(CWnd* parent = nullptr);
};

class CDialogDPMPassword : public CDialogWordSet {
 public:
  // Words 0-3 the secure password, 4-7 the non-secure one.
  explicit CDialogDPMPassword(CWnd* parent = nullptr);
};

class CDialogKeyCode : public CDialogWordSet {
 public:
  // mode 0: key code; any other value: DPM password.
  explicit CDialogKeyCode(int mode, CWnd* parent = nullptr);

 protected:
  void ApplyTexts() override;

 private:
  int m_nMode;
};

class CDialogDataScrambling : public CDialogWordSet {
 public:
  explicit CDialogDataScrambling(CWnd* parent = nullptr);
};

// The DPM password a chip asks for while a family dialog connects to it.
class CDialogInputDPMPassword : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 234;
  static constexpr int kPrompt = 1118, kShow = 1386, kFirstEdit = 1492;
  // selector non-zero: the secure password.
  explicit CDialogInputDPMPassword(int selector, CWnd* parent = nullptr);
  ~CDialogInputDPMPassword() override;

  std::array<std::uint32_t, 4> m_uPassword{};  // valid after IDOK

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::array<CNumEdit, 4> m_edits{CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}};
  std::array<std::string, 4> m_texts;
  int m_nShow = 0;  // masked until the user asks to see the characters
  int m_nSelector;
};

// The key that unlocks a chip's KPROM.
class CDialogInputKey : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 195;
  static constexpr int kShow = 1386, kFirstEdit = 1300;
  // remaining: attempts left, -1 for none to show.
  explicit CDialogInputKey(int remaining, CWnd* parent = nullptr);
  ~CDialogInputKey() override;

  std::array<std::uint32_t, 3> m_uKey{};  // set only by OK

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  int m_nRemaining;
  std::array<CNumEdit, 3> m_edits{CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}};
  std::array<std::string, 3> m_texts;
  int m_nShow = 0;
};

// KPROM key setting: three key words, the two wrong-entry limits and the
// write protection; Export writes the 24-byte key setting file.
class CDialogKeyOption : public CDialog {
 public:
  static constexpr unsigned kTemplateId = 141;
  enum : int {
    kShow = 1386,
    kFirstKey = 1300,
    kPowerOn = 1303,
    kPerPowerOn = 1304,
    kRegions = 1458,
    kConfig = 1459,
    kSprom = 1298,
    kExport = 1336,
  };
  CDialogKeyOption(int variant, int subVariant, CWnd* parent = nullptr);
  ~CDialogKeyOption() override;

  quillon::settings::KpromKeySetting m_setting;  // set before DoModal, read after IDOK

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  quillon::settings::KpromKeySetting FromTexts() const;
  void Export();
  void CorrectCount(int id);
  std::array<CNumEdit, 3> m_keys{CNumEdit{16, 8}, CNumEdit{16, 8}, CNumEdit{16, 8}};
  CNumEdit m_powerOn{10, 8}, m_perPowerOn{10, 8};
  std::array<std::string, 3> m_keyTexts;
  std::string m_countTexts[2];
  std::string m_lastCounts[2];
  int m_nRegions = 1, m_nConfig = 0, m_nSprom = 0;
  int m_nShow = 0;
  int m_nVariant, m_nSubVariant;
};
