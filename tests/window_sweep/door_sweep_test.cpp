// The dialogs a window offers only on another part, chip or state
// (see window_sweep.hpp for the sweep they extend).
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

// The dialogs behind controls a window greys on its series' default part or
// chip, or offers only in a popup it shows without a chip: each reached as a
// user reaches it (the part that has it on the board, a box ticked, the chip
// off its socket), opened, explored and confirmed, then opened and cancelled;
// where its OK changes a setting, a Start then shows the setting in the chip.
class DoorSweep : public WindowSweep {
 public:
  // What the user types into the door's dialog before its OK.
  void TypeInfoRegion(CDialog& d);
  void TypeKpromKey(CDialog& d);
  void TypeImageKey(CDialog& d);
  void ListOneBinary(CDialog& d);
  void FlipConfigBit(CDialog& d);
  void TickBootLoader(CDialog& d);
  void ChooseOtherRadio(CDialog& d);
  // What a Start then shows in the chip.
  void SecureKeyAndInfoBlockInChip(SweptWindow& w);
  void KpromKeyInChip(SweptWindow& w);
  void ApromEncryptedWithTheKey(SweptWindow& w);
  void BinaryAtItsOffset(SweptWindow& w);
  void ConfigWordsInChip(SweptWindow& w);
  void SecureBootKeyInChip(SweptWindow& w);

 protected:
  // Types over an edit of a dialog and moves the focus on to another control.
  static void TypeInto(CDialog& d, int id, const std::string& text, int next) {
    CWnd* edit = d.GetDlgItem(id);
    ASSERT_TRUE(edit && edit->IsWindowEnabled()) << "edit " << id << " of dialog " << d.GetTemplateId();
    ui::Click(edit->m_hWnd);
    edit->SendMessage(EM_SETSEL, 0, -1);
    ui::TypeText(edit->m_hWnd, text);
    if (CWnd* other = d.GetDlgItem(next)) ui::Click(other->m_hWnd);
  }
  // The window with only the given boxes ticked among its region rows and CONFIG.
  void TickOnly(SweptWindow& w, const std::vector<int>& boxes) {
    CDialogMain& d = w.d;
    std::vector<int> all = {families::IDC_FAMILY_CHECK_CONFIG};
    for (const families::RegionFileRow& r : w.Rows()) all.push_back(r.check);
    all.insert(all.end(), boxes.begin(), boxes.end());
    for (const int id : all) {
      const bool wanted = std::find(boxes.begin(), boxes.end(), id) != boxes.end();
      CWnd* box = d.GetDlgItem(id);
      if (box && box->IsWindowEnabled() && (d.IsDlgButtonChecked(id) == BST_CHECKED) != wanted) ui::ClickDlgItem(d, id);
      if (wanted) {
        ASSERT_EQ(d.IsDlgButtonChecked(id), BST_CHECKED) << "box " << id << " cannot be ticked";
      }
    }
    ASSERT_TRUE(Rests(w));
  }
  // The row of a region, its file chosen: the given bytes.
  std::optional<families::RegionFileRow> ChooseFile(SweptWindow& w, int kind, const std::vector<uint8_t>& bytes) {
    const auto rows = w.Rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      return r.kind == kind && r.kind != flows::kRegionSecureKey;
    });
    if (row == rows.end()) return std::nullopt;
    const fs::path file = home_ / ("region" + std::to_string(kind) + ".bin");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Host().answer = Answer::Confirm;
    Host().openFile = file.string();
    ui::ClickDlgItem(w.d, row->button);
    EXPECT_TRUE(Rests(w));
    return *row;
  }
  // A Start confirmed and ended: what its boxes said; an error box fails the test.
  std::string StartAndEnd(SweptWindow& w) {
    CDialogMain& d = w.d;
    Host().answer = Answer::Confirm;
    w.SpareQuestions();
    const size_t boxes = Host().MessageBoxes().size();
    EXPECT_TRUE(StartAndWait(w)) << "the Start did not end: " << WorkerStateName(d.GetState());
    std::string said;
    bool refused = false;
    for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) {
      said += Host().MessageBoxes()[b].text + " | ";
      refused = refused || (Host().MessageBoxes()[b].type & MB_ICONMASK) == MB_ICONERROR;
    }
    Say("  " + said);
    EXPECT_FALSE(refused) << said;
    return said;
  }
  std::vector<uint8_t> doorFile_;  // what the door's file dialogs choose
  std::array<uint32_t, 2> infoRegion_{};
  std::array<uint32_t, 3> kpromKey_{};
  std::vector<uint8_t> imageKey_;
  uint32_t binaryOffset_ = 0;
};

struct Door {
  const char* series;  // as the chooser names it
  const char* name;
  void (*part)(sim::ChipProfile&);         // the part on the board (null: the series' default part)
  bool chipOff;                            // reached with the adapter and no chip on its socket
  int tick;                                // a box ticked first (0: none)
  int opener;                              // the control that opens the dialog
  UINT popupCommand;                       // the command chosen from the popup the control shows (0: none)
  UINT dialog;                             // the dialog's template (0: a file dialog)
  void (DoorSweep::*type)(CDialog&);       // what is typed into it before its OK (null: nothing)
  void (DoorSweep::*check)(SweptWindow&);  // what a Start then shows in the chip (null: nothing to show)
};

void OlderJozrekBootRom(sim::ChipProfile& p) { p.fixedWords.push_back({sim::kJozrekBootRomWord, 0x17081117u}); }
void IlzmorPart(sim::ChipProfile& p) { sim::ApplyPartOptions(p, "Ilzmor"); }
// A chip of the Uzvarn series' Vexlin kind.
void VexlinKindChip(sim::ChipProfile& p) {
  if (const auto vexlin = sim::FindChip("Vexlin")) p = *vexlin;
}

// The Uzvarn CONFIG dialog of the standard kind.
constexpr UINT kUzvarnConfigTemplate = 231;
const Door kDoors[] = {
    {"Jozrek Series", "Protection Options", OlderJozrekBootRom, false, 0, families::IDC_JZ_PROTECTION_OPTIONS, 0,
     settings::InfoBlockModel::kTemplateId, &DoorSweep::TypeInfoRegion, nullptr},
    {"Jozrek Series", "Secure Key", OlderJozrekBootRom, false, 0, families::IDC_JZ_KEY_FILE, 0, 0, nullptr,
     &DoorSweep::SecureKeyAndInfoBlockInChip},
    {"Tixmar Series", "Key Options", nullptr, false, 0, families::IDC_RX_KEY_OPTIONS, 0, CDialogKeyOption::kTemplateId,
     &DoorSweep::TypeKpromKey, &DoorSweep::KpromKeyInChip},
    {"Haxvel Series", "Key", IlzmorPart, false, 0, families::IDC_VC_KEY_LIST, 0, CDialog_RC4KeyList::kTemplateId,
     &DoorSweep::TypeImageKey, &DoorSweep::ApromEncryptedWithTheKey},
    {"Uzvarn Series", "Multi-binary", nullptr, false, families::IDC_UZ_CHECK_MULTI_BINARY,
     families::IDC_UZ_MULTI_BINARY_FILE, 0, settings::FileListModel::kTemplateId, &DoorSweep::ListOneBinary,
     &DoorSweep::BinaryAtItsOffset},
    {"Mervozal Series", "Multi-binary", nullptr, false, families::IDC_UZ_CHECK_MULTI_BINARY,
     families::IDC_UZ_MULTI_BINARY_FILE, 0, settings::FileListModel::kTemplateId, &DoorSweep::ListOneBinary,
     &DoorSweep::BinaryAtItsOffset},
    {"Lavrixen Series", "Multi-binary", nullptr, false, families::IDC_UZ_CHECK_MULTI_BINARY,
     families::IDC_UZ_MULTI_BINARY_FILE, 0, settings::FileListModel::kTemplateId, &DoorSweep::ListOneBinary,
     &DoorSweep::BinaryAtItsOffset},
    {"Uzvarn Series", "Standard", nullptr, true, 0, families::IDC_FAMILY_SETTING, families::ID_UZ_KIND_STANDARD,
     kUzvarnConfigTemplate, &DoorSweep::FlipConfigBit, &DoorSweep::ConfigWordsInChip},
    {"Uzvarn Series", "Standard, another radio button", nullptr, true, 0, families::IDC_FAMILY_SETTING,
     families::ID_UZ_KIND_STANDARD, kUzvarnConfigTemplate, &DoorSweep::ChooseOtherRadio, &DoorSweep::ConfigWordsInChip},
    {"Uzvarn Series", "Vexlin Kind", VexlinKindChip, true, 0, families::IDC_FAMILY_SETTING, families::ID_UZ_KIND_VEXLIN,
     settings::CDialogChipSetting_Vexlin::kTemplateId, &DoorSweep::FlipConfigBit, &DoorSweep::ConfigWordsInChip},
    // Their Setting without a chip runs the Vexlin kind's dialog directly.
    {"Mervozal Series", "Setting without a chip", nullptr, true, 0, families::IDC_FAMILY_SETTING, 0,
     settings::CDialogChipSetting_Vexlin::kTemplateId, &DoorSweep::FlipConfigBit, &DoorSweep::ConfigWordsInChip},
    {"Lavrixen Series", "Setting without a chip", nullptr, true, 0, families::IDC_FAMILY_SETTING, 0,
     settings::CDialogChipSetting_Vexlin::kTemplateId, &DoorSweep::FlipConfigBit, &DoorSweep::ConfigWordsInChip},
    // The secure-boot key's box is never the user's: the window ticks it (and
    // Config, and the standard kind's KPROM) while the CONFIG words it will
    // write keep the boot loader on.
    {"Uzvarn Series", "Secure Key", nullptr, false, 0, families::IDC_FAMILY_SETTING, 0, kUzvarnConfigTemplate,
     &DoorSweep::TickBootLoader, &DoorSweep::SecureBootKeyInChip},
    {"Uzvarn Series", "Vexlin Kind Secure Key", VexlinKindChip, false, 0, families::IDC_FAMILY_SETTING, 0,
     settings::CDialogChipSetting_Vexlin::kTemplateId, &DoorSweep::TickBootLoader, &DoorSweep::SecureBootKeyInChip},
    {"Mervozal Series", "Secure Key", nullptr, false, 0, families::IDC_FAMILY_SETTING, 0, kUzvarnConfigTemplate,
     &DoorSweep::TickBootLoader, &DoorSweep::SecureBootKeyInChip},
    {"Lavrixen Series", "Secure Key", nullptr, false, 0, families::IDC_FAMILY_SETTING, 0, kUzvarnConfigTemplate,
     &DoorSweep::TickBootLoader, &DoorSweep::SecureBootKeyInChip},
};

// One case per door. A door whose setting no Start shows of its own shares
// the window of the series' next door on the same board, whose Start shows it
// (the secure key's Start writes the information block Protection Options set).
std::vector<SweepCase> DoorWindows() {
  std::vector<SweepCase> out;
  const auto windows = ChooserWindows();
  const Door* last = nullptr;
  for (const Door& door : kDoors) {
    const auto at =
        std::find_if(windows.begin(), windows.end(), [&](const SweepCase& c) { return c.name == door.series; });
    if (at == windows.end()) continue;
    if (last && !last->check && std::string(last->series) == door.series && last->part == door.part &&
        last->chipOff == door.chipOff)
      out.back().name += std::string(" + ") + door.name;
    else
      out.push_back({std::string(door.series) + ": " + door.name, at->index});
    last = &door;
  }
  return out;
}

// The doors of a case, by its name.
std::vector<const Door*> DoorsOf(const std::string& name) {
  std::vector<const Door*> doors;
  const size_t colon = name.find(": ");
  if (colon == std::string::npos) return doors;
  const std::string series = name.substr(0, colon);
  std::string rest = name.substr(colon + 2);
  while (!rest.empty()) {
    const size_t plus = rest.find(" + ");
    const std::string one = rest.substr(0, plus);
    for (const Door& door : kDoors)
      if (series == door.series && one == door.name) doors.push_back(&door);
    rest = plus == std::string::npos ? std::string() : rest.substr(plus + 3);
  }
  return doors;
}

void DoorSweep::TypeInfoRegion(CDialog& d) {
  // The first region: 2 KB at 0x800, in the secure APROM.
  infoRegion_ = {0x800u, 0x800u};
  if (d.IsDlgButtonChecked(CDialogInfoBlockOption::kFirstEnable) != BST_CHECKED)
    ui::ClickDlgItem(d, CDialogInfoBlockOption::kFirstEnable);
  // The fields type over what they show, digit by digit: every digit typed.
  TypeInto(d, CDialogInfoBlockOption::kFirstStart, "00000800", CDialogInfoBlockOption::kFirstSize);
  TypeInto(d, CDialogInfoBlockOption::kFirstSize, "00800", CDialogInfoBlockOption::kFirstStart);
}

void DoorSweep::TypeKpromKey(CDialog& d) {
  kpromKey_ = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  for (int i = 0; i < 3; ++i)
    TypeInto(d, CDialogKeyOption::kFirstKey + i, text::SafeFormat("%08X", kpromKey_[i]),
             CDialogKeyOption::kFirstKey + (i + 1) % 3);
}

void DoorSweep::TypeImageKey(CDialog& d) {
  // One number, its last byte the key's first.
  imageKey_ = {0xD4, 0xC3, 0xB2, 0xA1};
  CWnd* edit = d.GetDlgItem(CDialog_RC4KeyList::kKey);
  ASSERT_NE(edit, nullptr);
  ui::Click(edit->m_hWnd);
  edit->SendMessage(EM_SETSEL, 0, -1);
  ui::TypeText(edit->m_hWnd, "0xA1B2C3D4");
}

void DoorSweep::ListOneBinary(CDialog& d) {
  // The rows the exploring left removed, then the door's file added at 0x2000.
  binaryOffset_ = 0x2000;
  HWND list = d.GetDlgItem(CFileListDialog::kList)->m_hWnd;
  for (int guard = 0; guard < 40 && ::SendMessage(list, LVM_GETITEMCOUNT, 0, 0) > 0; ++guard) {
    ui::ClickListRow(list, 0);
    ui::ClickDlgItem(d, CFileListDialog::kRemoveFile);
  }
  ASSERT_EQ(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0) << "the list keeps its rows";
  ui::ClickDlgItem(d, CFileListDialog::kAddFile);
  ASSERT_EQ(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 1) << "Add File added no row";
  // The row added is the one selected: its start moved with Modify.
  TypeInto(d, CFileListDialog::kOffset, "2000", CFileListDialog::kModify);
  // The dialog's own OK button, which checks the list.
  ui::ClickDlgItem(d, CFileListDialog::kOk);
  EXPECT_FALSE(d.IsModalRunning()) << "OK refused the list";
}

// A control of a dialog shown: its page's tab chosen again where the
// exploring left another page on top.
void ShowOnItsTab(CDialog& d, HWND item) {
  std::vector<HWND> tabs;
  CollectKind(d.m_hWnd, ui::ControlKind::Tab, tabs);
  for (HWND tab : tabs)
    for (int page = 0; page < static_cast<int>(::SendMessage(tab, TCM_GETITEMCOUNT, 0, 0)); ++page)
      if (!ShownAndEnabled(item, d.m_hWnd)) ui::SelectTab(tab, page);
}

void DoorSweep::FlipConfigBit(CDialog& d) {
  // The Brown-out Detector box (CONFIG0 bit 19), on the dialog or on its
  // CONFIG page: no lock.
  std::vector<Button> boxes;
  CollectCheckBoxes(d.m_hWnd, boxes);
  const auto box = std::find_if(boxes.begin(), boxes.end(), [](const Button& b) { return b.id == 3056; });
  ASSERT_NE(box, boxes.end()) << "no Brown-out Detector box";
  CWnd& parent = *CWnd::FromHandle(box->parent);
  ShowOnItsTab(d, parent.GetDlgItem(box->id)->m_hWnd);
  const UINT was = parent.IsDlgButtonChecked(box->id);
  ui::ClickDlgItem(parent, box->id);
  EXPECT_NE(parent.IsDlgButtonChecked(box->id), was) << "Brown-out Detector does not change";
}

void DoorSweep::TickBootLoader(CDialog& d) {
  // "Boot Loader" (CONFIG0 bit 5, ticked when clear), on the dialog or on its
  // CONFIG page.
  std::vector<Button> boxes;
  CollectCheckBoxes(d.m_hWnd, boxes);
  const auto box = std::find_if(boxes.begin(), boxes.end(), [](const Button& b) { return b.id == 3030; });
  ASSERT_NE(box, boxes.end()) << "no Boot Loader box";
  CWnd& parent = *CWnd::FromHandle(box->parent);
  const HWND item = parent.GetDlgItem(box->id)->m_hWnd;
  ShowOnItsTab(d, item);
  ASSERT_TRUE(ShownAndEnabled(item, d.m_hWnd)) << "Boot Loader is not offered";
  if (parent.IsDlgButtonChecked(box->id) != BST_CHECKED) ui::ClickDlgItem(parent, box->id);
  EXPECT_EQ(parent.IsDlgButtonChecked(box->id), BST_CHECKED) << "Boot Loader cannot be ticked";
}

void DoorSweep::SecureBootKeyInChip(SweptWindow& w) {
  CDialogMain& d = w.d;
  const std::vector<uint32_t> chosen = ShownConfig(d, 4);
  ASSERT_EQ(chosen.size(), 4u) << "the window shows no CONFIG words";
  ASSERT_EQ(chosen[0] & 0x20u, 0u) << "the dialog's OK left the boot loader off";
  // The boot loader's own selections, made by the window.
  const bool vexlin = chip_->Profile().FindRegion("SPROM") == nullptr;
  std::vector<int> boxes = {families::IDC_FAMILY_CHECK_CONFIG, families::IDC_UZ_CHECK_SECURE_KEY};
  if (!vexlin) boxes.push_back(families::IDC_UZ_CHECK_KPROM);
  for (const int box : boxes) EXPECT_EQ(d.IsDlgButtonChecked(box), BST_CHECKED) << "box " << box << " left unticked";
  // The key file: 32 bytes, 64 for the Vexlin kind.
  const std::vector<uint8_t> key = RandomBytes(vexlin ? 64 : 32, 57);
  const fs::path file = home_ / "secure-boot.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size()));
  Host().answer = Answer::Confirm;
  Host().openFile = file.string();
  ui::ClickDlgItem(d, families::IDC_UZ_SECURE_KEY_FILE);
  ASSERT_TRUE(Rests(w));
  // The standard kind's KPROM goes with the key: its settings confirmed as they stand.
  if (!vexlin) {
    ui::ClickDlgItem(d, families::IDC_UZ_KPROM_OPTIONS);
    ASSERT_TRUE(Rests(w));
  }
  TickOnly(w, boxes);
  if (HasFatalFailure()) return;
  StartAndEnd(w);
  EXPECT_EQ(ChipConfig(4), chosen) << "the chip's CONFIG words are not those the dialog chose";
  // The key's record: the standard kind takes each 4-byte group of the file
  // reversed, the Vexlin kind the file as it is; then the word 1.
  std::vector<uint8_t> record;
  for (size_t i = 0; i < key.size(); ++i) record.push_back(vexlin ? key[i] : key[(i & ~3u) + 3 - (i & 3u)]);
  record.insert(record.end(), {1, 0, 0, 0});
  EXPECT_EQ(chip_->Peek(flows::kUzvarnSecureKeyBase, static_cast<uint32_t>(record.size())), record)
      << "the chip's secure-boot key is not the file's";
  // The standard kind's Boot Loader clears CONFIG2's boot-lock byte: the run
  // ends with the window letting the chip go.
  if (!vexlin) {
    EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected); }, 10000))
        << "the boot-locked chip stays connected: " << WorkerStateName(d.GetState());
  }
}

void DoorSweep::ChooseOtherRadio(CDialog& d) {
  // The first radio button shown and not ticked (the boot selection): another
  // choice of its group, which the CONFIG words then carry.
  std::vector<Button> radios;
  CollectRadios(d.m_hWnd, radios);
  for (const Button& r : radios) {
    CWnd* parent = CWnd::FromHandle(r.parent);
    CWnd* item = parent ? parent->GetDlgItem(r.id) : nullptr;
    if (!item || !ShownAndEnabled(item->m_hWnd, d.m_hWnd) || parent->IsDlgButtonChecked(r.id) == BST_CHECKED) continue;
    Say("in dialog " + std::to_string(d.GetTemplateId()) + ": radio button " + std::to_string(r.id) + " \"" + r.text +
        "\" chosen");
    ui::ClickDlgItem(*parent, r.id);
    EXPECT_EQ(parent->IsDlgButtonChecked(r.id), BST_CHECKED) << "radio button " << r.id << " does not take the click";
    return;
  }
  ADD_FAILURE() << "dialog " << d.GetTemplateId() << " offers no other radio button";
}

void DoorSweep::SecureKeyAndInfoBlockInChip(SweptWindow& w) {
  // The information block signs the APROM image: a Start writes it with one.
  const auto aprom = ChooseFile(w, flows::kRegionAprom, RandomBytes(0x200, 41));
  ASSERT_TRUE(aprom.has_value());
  TickOnly(w, {aprom->check, families::IDC_JZ_CHECK_SECURE_KEY});
  if (HasFatalFailure()) return;
  StartAndEnd(w);
  // The key at 0x60C100, each word as the chip takes it (the file's first
  // byte the word's most significant), marked present by 0xA5.
  const auto record = chip_->Peek(0x60C100u, 36);
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < 32; ++i) key[i] = record[(i & ~3u) + 3 - (i & 3u)];
  EXPECT_EQ(key, doorFile_) << "the chip's secure key is not the file's";
  EXPECT_EQ(record[32], 0xA5) << "the key's marker";
  // The information block names the region Protection Options chose.
  const auto flash = MainFlash();
  ASSERT_TRUE(flash.has_value());
  const auto bytes = chip_->Peek(flash->base, flash->size);
  bool found = false;
  for (size_t at = 0; at + 8 <= bytes.size() && !found; at += 4)
    found = WordsOf({bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 8)}) ==
            std::vector<uint32_t>{infoRegion_[0], infoRegion_[1]};
  EXPECT_TRUE(found) << "no information block with the region Protection Options chose";
}

void DoorSweep::KpromKeyInChip(SweptWindow& w) {
  TickOnly(w, {families::IDC_RX_CHECK_KPROM});
  if (HasFatalFailure()) return;
  StartAndEnd(w);
  const sim::ChipRegion* kprom = chip_->Profile().FindRegion("KPROM");
  ASSERT_NE(kprom, nullptr);
  const auto words = WordsOf(chip_->Peek(kprom->base, 12));
  EXPECT_EQ(words, std::vector<uint32_t>(kpromKey_.begin(), kpromKey_.end())) << "the KPROM's key words";
}

void DoorSweep::ApromEncryptedWithTheKey(SweptWindow& w) {
  const auto clear = RandomBytes(0x400, 77);
  const auto aprom = ChooseFile(w, flows::kRegionAprom, clear);
  ASSERT_TRUE(aprom.has_value());
  TickOnly(w, {aprom->check});
  if (HasFatalFailure()) return;
  StartAndEnd(w);
  std::vector<uint8_t> encrypted;
  ASSERT_EQ(Rc4EncryptImage(clear.data(), static_cast<uint32_t>(clear.size()), config_.GetRc4Info()->GetSkipLength(),
                            imageKey_.data(), static_cast<uint32_t>(imageKey_.size()), encrypted),
            Rc4ImageResult::kEncrypted);
  const std::optional<uint32_t> place = w.RegionPlace(flows::kRegionAprom);
  ASSERT_TRUE(place.has_value());
  EXPECT_TRUE(chip_->Peek(*place, static_cast<uint32_t>(encrypted.size())) == encrypted)
      << "the APROM does not hold the file encrypted with the key typed";
}

void DoorSweep::BinaryAtItsOffset(SweptWindow& w) {
  const auto rows = w.Rows();
  const auto aprom = std::find_if(rows.begin(), rows.end(),
                                  [](const families::RegionFileRow& r) { return r.kind == flows::kRegionAprom; });
  ASSERT_NE(aprom, rows.end());
  TickOnly(w, {aprom->check, families::IDC_UZ_CHECK_MULTI_BINARY});
  if (HasFatalFailure()) return;
  StartAndEnd(w);
  const std::optional<uint32_t> place = w.RegionPlace(flows::kRegionAprom);
  ASSERT_TRUE(place.has_value());
  EXPECT_TRUE(chip_->Peek(*place + binaryOffset_, static_cast<uint32_t>(doorFile_.size())) == doorFile_)
      << "the listed binary is not at its offset in the APROM";
}

void DoorSweep::ConfigWordsInChip(SweptWindow& w) {
  const std::vector<uint32_t> chosen = ShownConfig(w.d, 4);
  ASSERT_EQ(chosen.size(), 4u) << "the window shows no CONFIG words";
  EXPECT_NE(chosen, ChipConfig(4)) << "the dialog's OK left the words the chip holds";
  TickOnly(w, {families::IDC_FAMILY_CHECK_CONFIG});
  if (HasFatalFailure()) return;
  StartAndEnd(w);
  EXPECT_EQ(ChipConfig(4), chosen) << "the chip's CONFIG words are not those the dialog chose";
}

TEST_P(DoorSweep, GreyedDialogOpensAndItsSettingReachesTheChip) {
  const SweepCase& c = GetParam();
  const std::vector<const Door*> doors = DoorsOf(c.name);
  ASSERT_FALSE(doors.empty());
  series_ = doors.front()->series;
  choosePart_ = doors.front()->part;
  doorFile_ = RandomBytes(32, 31);
  std::ofstream(home_ / "door.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(doorFile_.data()), static_cast<std::streamsize>(doorFile_.size()));
  RunWindow(c, [&](SweptWindow& window) {
    SweptWindow* const w = &window;
    CDialogMain& d = w->d;
    bool reached = false;
    [&] {
      for (const Door* door : doors) {
        SCOPED_TRACE(door->name);
        Say(std::string("door ") + door->name);
        if (door->chipOff) adapter_->SetTargetPresent(false);
        if (!w->Linked()) {
          if (!w->Stopped()) {
            ui::ClickDlgItem(d, IDC_CONNECT);
            ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected); }, 60000));
          }
          ui::ClickDlgItem(d, IDC_CONNECT);
        }
        ASSERT_TRUE(ui::PumpUntil(
            [&] { return PostsHandled() && (door->chipOff ? d.IsState(kStateCheckTarget) : w->Ready()); }, 60000))
            << WorkerStateName(d.GetState());
        if (door->tick && d.IsDlgButtonChecked(door->tick) != BST_CHECKED) ui::ClickDlgItem(d, door->tick);
        const auto opener = [&] { return d.GetDlgItem(door->opener); };
        EXPECT_TRUE(ui::PumpUntil(
            [&] { return PostsHandled() && opener() && ShownAndEnabled(opener()->m_hWnd, d.m_hWnd); }, 10000));
        ASSERT_TRUE(opener() && ShownAndEnabled(opener()->m_hWnd, d.m_hWnd))
            << door->name << " stays greyed in " << WorkerStateName(d.GetState());
        for (const Answer answer : {Answer::Confirm, Answer::Cancel}) {
          SCOPED_TRACE(answer == Answer::Confirm ? "confirmed" : "cancelled");
          ASSERT_TRUE(ShownAndEnabled(opener()->m_hWnd, d.m_hWnd)) << door->name << " greyed again";
          Host().answer = answer;
          Host().openFile = (home_ / "door.bin").string();
          Host().explored.clear();
          Host().explore = nullptr;
          if (answer == Answer::Confirm)
            Host().explore = [this, door](CDialog& dialog) {
              ExploreDialog(dialog, Host());
              if (door->type && dialog.GetTemplateId() == door->dialog && dialog.IsModalRunning())
                (this->*door->type)(dialog);
            };
          const size_t opened = Host().dialogs.size(), files = Host().FileDialogs().size();
          if (door->popupCommand) Host().ChoosePopupCommand(door->popupCommand);
          ui::ClickDlgItem(d, door->opener);
          ASSERT_TRUE(Rests(*w)) << "the window hangs in state " << WorkerStateName(d.GetState());
          Host().explore = nullptr;
          ASSERT_TRUE(d.IsModalRunning()) << "the window closed";
          if (door->dialog) {
            const std::string expected = std::to_string(door->dialog) + (answer == Answer::Confirm ? " OK" : " Cancel");
            EXPECT_NE(
                std::find(Host().dialogs.begin() + static_cast<std::ptrdiff_t>(opened), Host().dialogs.end(), expected),
                Host().dialogs.end())
                << "dialog " << door->dialog << " did not open";
          } else {
            EXPECT_GT(Host().FileDialogs().size(), files) << "no file dialog opened";
          }
          if (HasFailure()) return;
        }
        if (door->chipOff) {
          adapter_->SetTargetPresent(true);
          ASSERT_TRUE(Connected(*w)) << "the chip back on its socket does not connect: "
                                     << WorkerStateName(d.GetState());
        }
        if (door->check) (this->*door->check)(*w);
        if (HasFatalFailure()) return;
      }
      reached = true;
    }();
    return reached;
  });
}

INSTANTIATE_TEST_SUITE_P(Doors, DoorSweep, ::testing::ValuesIn(DoorWindows()), CaseTestName);

}  // namespace
}  // namespace quillon::test::sweep
