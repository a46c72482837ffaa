// The Tool menu's file commands the menu has greyed and a family window
// offers (see window_sweep.hpp for the sweep they extend): Create OTP Memory
// File, Create Keypair and Signed Image and Create Secure Boot Key File. Each
// window that has one offers it disconnected and connected; chosen, its dialog
// is used as a user uses it and confirmed, and what it wrote is checked (the
// OTP memory file against the chip's OTP area, where the window reads the
// chip); chosen again and cancelled, it writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/keys/secure_key_dialog.hpp"
#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

struct ToolCommand {
  const char* series;  // as the chooser names it
  UINT command;
  bool disconnected;  // offered before a chip too
};

// The windows that offer each command. The secure boot key's command of the
// Uzvarn windows follows the chip's information text: offered connected.
const ToolCommand kToolCommands[] = {
    {"Uzvarn Series", ID_TOOL_OTP_FILE, true},           {"Mervozal Series", ID_TOOL_OTP_FILE, true},
    {"Lavrixen Series", ID_TOOL_OTP_FILE, true},         {"Jozrek Series", ID_TOOL_OTP_FILE, true},
    {"Krivax Series", ID_TOOL_OTP_FILE, true},           {"Frazzik Series", ID_TOOL_OTP_FILE, true},
    {"Hozmar Series", ID_TOOL_OTP_FILE, true},           {"Rozvek Series", ID_TOOL_OTP_FILE, true},
    {"Yoxmer Series", ID_TOOL_OTP_FILE, true},           {"Zelvix Series", ID_TOOL_OTP_FILE, true},
    {"Nivzoran Series", ID_TOOL_OTP_FILE, true},         {"Nyxar Series", ID_TOOL_OTP_FILE, true},
    {"Krivax Series", ID_TOOL_SIGNED_IMAGE, true},       {"Hozmar Series", ID_TOOL_SIGNED_IMAGE, true},
    {"Rozvek Series", ID_TOOL_SIGNED_IMAGE, true},       {"Novrix Series", ID_TOOL_SIGNED_IMAGE, true},
    {"Abzirel Series", ID_TOOL_SIGNED_IMAGE, true},      {"Ozlenar Series", ID_TOOL_SIGNED_IMAGE, true},
    {"Yoxmer Series", ID_TOOL_SIGNED_IMAGE, true},       {"Zelvix Series", ID_TOOL_SIGNED_IMAGE, true},
    {"Nivzoran Series", ID_TOOL_SIGNED_IMAGE, true},     {"Jozrek Series", ID_TOOL_SECURE_BOOT_KEY, true},
    {"Uzvarn Series", ID_TOOL_SECURE_BOOT_KEY, false},   {"Mervozal Series", ID_TOOL_SECURE_BOOT_KEY, false},
    {"Lavrixen Series", ID_TOOL_SECURE_BOOT_KEY, false},
};

std::string CaseName(const ToolCommand& t) { return std::string(t.series) + " " + std::to_string(t.command); }

std::vector<SweepCase> ToolWindows() {
  std::vector<SweepCase> out;
  const auto windows = ChooserWindows();
  for (const ToolCommand& t : kToolCommands) {
    const auto at =
        std::find_if(windows.begin(), windows.end(), [&](const SweepCase& c) { return c.name == t.series; });
    if (at != windows.end()) out.push_back({CaseName(t), at->index});
  }
  return out;
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
}

class ToolMenuSweep : public WindowSweep {
 protected:
  // What a user does in the command's dialog before its OK; sets what the
  // file it writes must hold (empty: only that it was written).
  void UseDialog(CDialog& d);
  void UseOtpMemory(CDialog& d);
  void UseSecureKey(CDialog& d);
  void UseImgtool(CDialog& d);
  // The command chosen and its dialog answered: confirmed, the file it wrote
  // holds what was asked; cancelled, no file.
  void ChooseAndCheck(SweptWindow& w, UINT command, Answer answer);

  fs::path written_;                    // the file the dialog is to write
  std::vector<uint8_t> expected_;       // what it must hold
  std::string expectedStart_;           // or the text it must start with
  std::vector<uint8_t> signedPayload_;  // an image the tool signed, which sweep.bin must carry
  bool used_ = false;
};

void ToolMenuSweep::UseDialog(CDialog& d) {
  if (!d.IsModalRunning()) return;
  used_ = true;
  switch (d.GetTemplateId()) {
    case CDialogOTPMemory::kTemplateId:
      return UseOtpMemory(d);
    case CDialogSecureKeyOption::kTemplateId:
    case CDialogEccSecureKeyOption::kTemplateId:
      return UseSecureKey(d);
    case CDialogImgtool::kTemplateId:
      return UseImgtool(d);
    default:
      used_ = false;
  }
}

void ToolMenuSweep::UseOtpMemory(CDialog& d) {
  written_ = home_ / "sweep.otp";
  auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(CDialogOTPMemory::kList));
  const auto entries = static_cast<uint32_t>(list.GetItemCount());
  ASSERT_GT(entries, 0u);
  CWnd* read = d.GetDlgItem(CDialogOTPMemory::kRead);
  if (read && read->IsWindowEnabled()) {
    // The window reads the chip: its OTP area, every word written, comes
    // into the list; the file then holds each entry (index, low and high
    // words, lock word) as the chip has it.
    const sim::ChipRegion* otp = chip_ ? chip_->Profile().FindRegion("OTP") : nullptr;
    ASSERT_NE(otp, nullptr) << "the chip has no OTP area to read";
    ASSERT_GE(otp->size, 12 * entries);
    const std::vector<uint8_t> area = RandomBytes(12 * entries, 613);
    ASSERT_TRUE(chip_->Load(otp->base, area));
    const std::vector<uint32_t> words = WordsOf(area);
    expected_.clear();
    for (uint32_t i = 0; i < entries; ++i) {
      if (words[2 * entries + i] == 0xFFFFFFFFu) continue;
      for (const uint32_t w : {i, words[2 * i], words[2 * i + 1], words[2 * entries + i]}) PutWord(expected_, w);
    }
    Say(text::SafeFormat("the OTP area read from the chip at 0x%08X, %u entries", otp->base, entries));
    ui::ClickDlgItem(d, CDialogOTPMemory::kRead);
  } else {
    Say("no chip to read: an OTP entry typed in");
    // Without a chip to read: an entry typed in, its lock word programmed.
    const int entry = static_cast<int>(std::min<uint32_t>(5, entries - 1));
    ui::SelectComboItem(d.GetDlgItem(CDialogOTPMemory::kEntry)->m_hWnd, entry);
    const std::pair<int, const char*> typed[] = {{CDialogOTPMemory::kHigh, "89ABCDEF"},
                                                 {CDialogOTPMemory::kLow, "01234567"},
                                                 {CDialogOTPMemory::kLock, "00000000"}};
    for (const auto& [id, text] : typed) {
      CWnd* edit = d.GetDlgItem(id);
      ui::Click(edit->m_hWnd);
      edit->SendMessage(EM_SETSEL, 0, -1);
      ui::TypeText(edit->m_hWnd, text);
      ui::Click(d.GetDlgItem(CDialogOTPMemory::kEntry)->m_hWnd);
    }
    ui::ClickDlgItem(d, CDialogOTPMemory::kUpdate);
    expected_.clear();
    for (const uint32_t w : {static_cast<uint32_t>(entry), 0x01234567u, 0x89ABCDEFu, 0u}) PutWord(expected_, w);
  }
  CWnd* exportButton = d.GetDlgItem(CDialogOTPMemory::kExport);
  ASSERT_TRUE(exportButton && exportButton->IsWindowEnabled()) << "Export greyed with entries programmed";
  ui::ClickDlgItem(d, CDialogOTPMemory::kExport);
}

void ToolMenuSweep::UseSecureKey(CDialog& d) {
  // The key typed as one big-endian number; the file holds it least
  // significant byte first (the ECC pair: KEY0, then KEY1).
  written_ = home_ / "sweep.bin";
  const bool ecc = d.GetTemplateId() == CDialogEccSecureKeyOption::kTemplateId;
  const std::vector<uint8_t> key = RandomBytes(ecc ? 64 : 32, 617);
  expected_.clear();
  for (size_t half = 0; half < key.size() / 32; ++half) {
    std::string text;
    for (size_t i = 0; i < 32; ++i) text += text::SafeFormat("%02X", key[32 * half + i]);
    for (size_t i = 32; i-- > 0;) expected_.push_back(key[32 * half + i]);
    const int id = ecc ? CDialogEccSecureKeyOption::kKey0 + static_cast<int>(half) : CDialogSecureKeyOption::kKey;
    CWnd* edit = d.GetDlgItem(id);
    ASSERT_NE(edit, nullptr);
    ui::Click(edit->m_hWnd);
    edit->SendMessage(EM_SETSEL, 0, -1);
    ui::TypeText(edit->m_hWnd, text);
  }
  ui::ClickDlgItem(d, ecc ? static_cast<int>(CDialogEccSecureKeyOption::kExport)
                          : static_cast<int>(CDialogSecureKeyOption::kExport));
}

void ToolMenuSweep::UseImgtool(CDialog& d) {
  // A key pair generated: its private key's PEM file.
  written_ = home_ / "sweep.pem";
  expected_.clear();
  expectedStart_ = "-----BEGIN";
  ui::ClickDlgItem(d, CDialogImgtool::kGenerate);
  // Where the tool signs images too, an image signed with that key: the
  // signed file carries the image.
  CWnd* sign = d.GetDlgItem(CDialogImgtool::kSign);
  if (!sign || !sign->IsWindowEnabled() || !d.IsModalRunning()) return;
  signedPayload_ = RandomBytes(0x400, 619);
  const fs::path image = home_ / "to-sign.bin";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(signedPayload_.data()), static_cast<std::streamsize>(signedPayload_.size()));
  Host().openFile = image.string();
  ui::ClickDlgItem(d, CDialogImgtool::kImageButton);
  ui::ClickDlgItem(d, CDialogImgtool::kSign);
}

void ToolMenuSweep::ChooseAndCheck(SweptWindow& w, UINT command, Answer answer) {
  CDialogMain& d = w.d;
  const char* const outputs[] = {"sweep.otp", "sweep.bin", "sweep.pem"};
  for (const char* name : outputs) fs::remove(home_ / name);
  written_.clear();
  expectedStart_.clear();
  signedPayload_.clear();
  used_ = false;
  Host().answer = answer;
  Host().explored.clear();
  Host().explore = nullptr;
  if (answer == Answer::Confirm) Host().explore = [this](CDialog& dialog) { UseDialog(dialog); };
  const size_t opened = Host().dialogs.size(), boxes = Host().MessageBoxes().size();
  d.SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
  Host().explore = nullptr;
  ASSERT_TRUE(Rests(w)) << "the window hangs in state " << WorkerStateName(d.GetState());
  ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
  ASSERT_GT(Host().dialogs.size(), opened) << "the command opened no dialog";
  for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b)
    EXPECT_NE(Host().MessageBoxes()[b].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR))
        << Host().MessageBoxes()[b].text;
  if (answer == Answer::Cancel) {
    for (const char* name : outputs) EXPECT_FALSE(fs::exists(home_ / name)) << "the cancelled command wrote " << name;
    return;
  }
  ASSERT_TRUE(used_) << "the command opened dialog " << Host().dialogs.back() << ", which the test does not know";
  ASSERT_TRUE(fs::exists(written_)) << "the dialog wrote no " << written_.filename();
  const std::vector<uint8_t> bytes = FileBytes(written_);
  if (!expected_.empty()) {
    EXPECT_TRUE(bytes == expected_) << written_.filename() << ": " << bytes.size() << " bytes, not the "
                                    << expected_.size() << " expected";
  }
  if (!signedPayload_.empty()) {
    const std::vector<uint8_t> signedImage = FileBytes(home_ / "sweep.bin");
    EXPECT_NE(std::search(signedImage.begin(), signedImage.end(), signedPayload_.begin(), signedPayload_.end()),
              signedImage.end())
        << "the signed image (" << signedImage.size() << " bytes) does not carry the image";
  }
  if (!expectedStart_.empty()) {
    EXPECT_EQ(std::string(bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), expectedStart_.size()))),
              expectedStart_);
  }
}

TEST_P(ToolMenuSweep, TheToolCommandIsOfferedAndWritesItsFile) {
  const SweepCase& c = GetParam();
  const auto t = std::find_if(std::begin(kToolCommands), std::end(kToolCommands),
                              [&](const ToolCommand& x) { return CaseName(x) == c.name; });
  ASSERT_NE(t, std::end(kToolCommands));
  series_ = t->series;
  RunWindow(c, [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    const auto offered = [&] {
      const CMenu* menu = d.GetMenu();
      return menu && !(menu->GetMenuState(t->command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
    };
    bool reached = false;
    [&] {
      if (t->disconnected) {
        EXPECT_TRUE(offered()) << "greyed before a chip, in " << WorkerStateName(d.GetState());
      }
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState());
      ASSERT_TRUE(offered()) << "greyed with the chip connected";
      for (const Answer answer : {Answer::Confirm, Answer::Cancel}) {
        SCOPED_TRACE(answer == Answer::Confirm ? "confirmed" : "cancelled");
        ChooseAndCheck(w, t->command, answer);
        if (HasFatalFailure()) return;
      }
      reached = true;
    }();
    return reached;
  });
}

INSTANTIATE_TEST_SUITE_P(ToolMenu, ToolMenuSweep, ::testing::ValuesIn(ToolWindows()), CaseTestName);

}  // namespace
}  // namespace quillon::test::sweep
