// What a Hozmar Start refuses and what it asks the user to confirm.
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/lookup.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/hozmar_start.hpp"

namespace quillon::test {
namespace {

// Erase and Program on the default part with erased words; nothing chosen that
// a check looks at.
flows::HozmarStartFacts Plain() {
  flows::HozmarStartFacts f;
  f.erase = f.program = true;
  // Erased words turn the Data RRAM off and protect no region, so a case has to set only the words
  // its check reads.
  f.config = flows::kHozmarConfigFacts.erased;
  // The record is looked up once, with erased words. Cases that change f.config afterwards do not
  // repeat the lookup, so a refusal over the Data RRAM has to come from f.config and not from this
  // record.
  EXPECT_EQ(LookupPartInfo(flows::kHozmarDefaultProductId, flows::kHozmarDefaultPartCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0,
                           &f.part, 0),
            0);
  return f;
}

// Region 0 written at `start`, `pages` pages of 2 KiB, with Chip Setting.
void Xom(flows::HozmarStartFacts& f, uint32_t start, uint32_t pages) {
  f.chipSetting = true;
  f.xomWriteFlag = 0x1;
  // Start 0x10000 with two pages packs to 0x01000002. The page count must stay below 256 or it
  // would run into the start.
  f.xomSettings[0] = start << 8 | pages;
}

// One row of the table: set changes the facts Plain gives, and refusal is the exact text expected
// back.
struct RefusalCase {
  // Used as the test's name suffix, so GoogleTest needs it unique and made of letters, digits or
  // underscores.
  const char* name;
  std::function<void(flows::HozmarStartFacts&)> set;
  const char* refusal;  // "" for none
};

class HozmarStartRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HozmarStartRefusal, FirstFailingCheckRefuses) {
  flows::HozmarStartFacts f = Plain();
  // The addresses in the table are worked out for 2 KiB pages and 8 KiB protected regions. These
  // two checks stop a case early if the catalogue's part no longer has that geometry.
  ASSERT_EQ(f.part.pageExp, 11u);
  ASSERT_EQ(f.part.apwprotRegionSize, 8192u);
  GetParam().set(f);
  EXPECT_EQ(flows::HozmarStartRefusal(f), GetParam().refusal);
}

// Several refusals are paired with a start that only touches the same boundary and is accepted.
// Keep both halves of a pair when changing a check: the ranges exclude their end, and one case
// alone would not show an off-by-one.
INSTANTIATE_TEST_SUITE_P(
    Checks, HozmarStartRefusal,
    ::testing::Values(RefusalCase{"Plain", [](auto&) {}, ""},
                      RefusalCase{"EraseAloneWithOtp",
                                  [](auto& f) {
                                    // Erase stays set. The next case has the same OTP choice with
                                    // Program on and passes, so it is erasing without programming
                                    // that is refused.
                                    f.program = false;
                                    f.otp = true;
                                  },
                                  "OTP area cannot be erased."},
                      RefusalCase{"ProgramWithOtp", [](auto& f) { f.otp = true; }, ""},
                      RefusalCase{"SerialNumberInANewXomRegion",
                                  [](auto& f) {
                                    Xom(f, 0x10000, 2);
                                    f.serialNumber = true;
                                    // Two pages from 0x10000 end at 0x11000, so this is the
                                    // region's last word.
                                    f.snAddress = 0x10FFC;
                                  },
                                  "The SN address overlaps XOM region."},
                      RefusalCase{"SerialNumberJustPastTheRegion",
                                  [](auto& f) {
                                    Xom(f, 0x10000, 2);
                                    f.serialNumber = true;
                                    // The region's end is not part of it, so the first address
                                    // after it is free.
                                    f.snAddress = 0x11000;
                                  },
                                  ""},
                      RefusalCase{"XomOverTheDataRram",
                                  [](auto& f) {
                                    // CONFIG0 bit 0 clear and CONFIG1 place the Data RRAM at 0x70000.
                                    f.config[0] = 0xFFFFFFFEu;
                                    f.config[1] = 0x00070000u;
                                    // Covers [0x6F800, 0x70800): its second page is the first of
                                    // the Data RRAM.
                                    Xom(f, 0x6F800, 2);
                                  },
                                  "The XOM region overlaps with the Data RRAM."},
                      RefusalCase{"XomBelowTheDataRram",
                                  [](auto& f) {
                                    f.config[0] = 0xFFFFFFFEu;
                                    f.config[1] = 0x00070000u;
                                    // Covers [0x6F000, 0x70000) and ends exactly where the Data
                                    // RRAM starts.
                                    Xom(f, 0x6F000, 2);
                                  },
                                  ""},
                      RefusalCase{"XomOverTheSecureConceal",
                                  [](auto& f) {
                                    f.config[4] = 0x20100u;  // aligned down to 0x20000
                                    // Counted in pages: two of them from 0x20000 end at 0x21000,
                                    // so the XOM page at 0x20800 is the second one.
                                    f.config[5] = 2;
                                    f.config[6] = 0;
                                    Xom(f, 0x20800, 1);
                                  },
                                  "The XOM region overlaps with the Secure Conceal region."},
                      RefusalCase{"XomOverAProtectedRegion",
                                  [](auto& f) {
                                    // A clear bit n protects the 8 KiB from n * 0x2000, so bit 3
                                    // gives 0x6000.
                                    f.config[8] = ~(1u << 3);  // [0x6000, 0x8000) protected
                                    // The last 2 KiB page inside the protected region.
                                    Xom(f, 0x7800, 1);
                                  },
                                  "The XOM region overlaps with APROM Function Safety Protect region."},
                      RefusalCase{"XomBesideAProtectedRegion",
                                  [](auto& f) {
                                    f.config[8] = ~(1u << 3);
                                    // Starts at the protected region's end, so the two only touch.
                                    Xom(f, 0x8000, 1);
                                  },
                                  ""},
                      RefusalCase{"XomOverARegionOfConfig9",
                                  [](auto& f) {
                                    // CONFIG9 carries on where CONFIG8 stops: its bit 0 is region
                                    // 32, and 32 * 0x2000 is 0x40000.
                                    f.config[9] = ~1u;  // region 32: [0x40000, 0x42000)
                                    Xom(f, 0x41000, 1);
                                  },
                                  "The XOM region overlaps with APROM Function Safety Protect region."},
                      RefusalCase{"SecureConcealIntoAProtectedRegion",
                                  [](auto& f) {
                                    // Xom, which sets Chip Setting in the cases above, is not
                                    // called here, so it is set by hand.
                                    f.chipSetting = true;
                                    f.config[8] = ~(1u << 2);  // [0x4000, 0x6000)
                                    f.config[4] = 0x3800;
                                    f.config[5] = 2;  // [0x3800, 0x4800)
                                    f.config[6] = 0;
                                  },
                                  "The Secure Conceal region overlaps with APROM Function Safety Protect region."},
                      RefusalCase{"SecureConcealTouchingAProtectedRegion",
                                  [](auto& f) {
                                    f.chipSetting = true;
                                    f.config[8] = ~(1u << 2);
                                    f.config[4] = 0x3000;
                                    // Ends where the protected region begins at 0x4000; one more
                                    // page would be refused.
                                    f.config[5] = 2;  // [0x3000, 0x4000)
                                    f.config[6] = 0;
                                  },
                                  ""},
                      RefusalCase{"SerialNumberAtTheLastAPromWord",
                                  [](auto& f) {
                                    f.serialNumber = true;
                                    // The serial number's first word takes four bytes, so this is
                                    // the highest start that still fits in the flash.
                                    f.snAddress = f.part.aprom.base + f.part.flashSize - 4;
                                  },
                                  ""},
                      RefusalCase{"SerialNumberOneBytePastAProm",
                                  [](auto& f) {
                                    f.serialNumber = true;
                                    // The word's last byte would fall at base + flashSize, one
                                    // past the end.
                                    f.snAddress = f.part.aprom.base + f.part.flashSize - 3;
                                  },
                                  "The SN address exceeds the limitation of APROM or LDROM size."},
                      RefusalCase{"SerialNumberInLdrom",
                                  [](auto& f) {
                                    f.serialNumber = true;
                                    // Far above the end of APROM, yet accepted: the address may
                                    // lie in either of two separate ranges.
                                    f.snAddress = 0x0F100010u;
                                  },
                                  ""},
                      RefusalCase{"RotpkWithoutAnOperation", [](auto& f) { f.rotpk = true; },
                                  "No Operation Selected for OTP Key!"},
                      RefusalCase{"KeyStoreLockWithoutAKeyOnTheChip",
                                  [](auto& f) {
                                    f.chipSetting = true;
                                    // The second byte is 0x00 where the erased word has 0x5A, and
                                    // that requests the key store lock. The low byte stays 0x5A.
                                    f.config[2] = 0xFFFF005Au;
                                    // One bit for each key half: 0x1 means half the key is
                                    // missing, and the lock needs both, 0x3.
                                    f.rotpkStatus = 0x1;
                                  },
                                  "Before enabling Key Store Protection Lock (KSPLOCK), program ROTPK first."},
                      RefusalCase{"KeyStoreLockWithTheKeyOnTheChip",
                                  [](auto& f) {
                                    f.chipSetting = true;
                                    f.config[2] = 0xFFFF005Au;
                                    f.rotpkStatus = 0x3;
                                  },
                                  ""},
                      RefusalCase{"KeyStoreLockWithHalfTheKeyChosen",
                                  [](auto& f) {
                                    f.chipSetting = true;
                                    f.config[2] = 0xFFFF005Au;
                                    f.rotpk = true;
                                    // Selects half 0 only. A key chosen for this run is judged by
                                    // its own halves, so the start is refused although the chip
                                    // reports both as present.
                                    f.keyEnable = 1;
                                    f.rotpkStatus = 0x3;
                                  },
                                  "Before enabling Key Store Protection Lock (KSPLOCK), program ROTPK first."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HozmarStartNotes, ChipEraseAloneOrFirstThenKeyConfigAndLockNotes) {
  // Erase whole chip, Program, Verify, online: the remark alone, as a notice.
  flows::HozmarStartFacts f = Plain();
  // HozmarStartNotes adds its remark and notes to the selection, then ConfirmationItems and
  // ChipEraseNotice turn that into text. The choices are therefore set before the call.
  flows::StartSelection s;
  s.anyRegion = s.erase = s.program = s.verify = true;
  flows::HozmarStartNotes(f, s);
  EXPECT_EQ(flows::ConfirmationItems(s).size(), 1u);
  const std::string notice = flows::ChipEraseNotice(s);
  EXPECT_EQ(notice,
            "During the process of chip erase, please make sure the power supply is stable and do not reset the "
            "target chip.");

  // Verify off: the remark is "a)", Verify "b)", and no notice.
  s.verify = false;
  // HozmarStartNotes is not run again: the remark is still in s, and the Verify choice alone moves
  // it from the notice into the lettered list.
  EXPECT_EQ(flows::ChipEraseNotice(s), "");
  std::string text = flows::ConfirmationText(flows::ConfirmationItems(s));
  // rfind with position 0 matches only at the start of the text, so this is a prefix test and the
  // wording after it is left open.
  EXPECT_EQ(text.rfind("a) " + notice + "\n\nb) You did not select option \"Verify\"", 0), 0u) << text;

  // Specific-program mode or offline: no remark.
  for (auto change : {+[](flows::HozmarStartFacts& x) { x.specificProgram = true; },
                      +[](flows::HozmarStartFacts& x) { x.offline = true; }}) {
    // Fresh facts for each pass, so the mode that change sets is the only difference from Plain.
    // The plus before each lambda turns both into the same function pointer type, which the braced
    // list needs.
    flows::HozmarStartFacts g = Plain();
    change(g);
    flows::StartSelection t;
    flows::HozmarStartNotes(g, t);
    EXPECT_FALSE(t.chipEraseRemark);
  }

  // The key note before the CONFIG note, the lock note after it.
  f.rotpk = true;
  f.keyEnable = 0x30003u;
  f.chipSetting = true;
  // Here the low byte differs from 0x5A and the second does not, the reverse of the key store lock
  // cases, so the security lock alone is enough to bring the lock note.
  f.config[2] = 0xFFFF5A00u;
  flows::StartSelection k;
  k.anyRegion = k.erase = k.program = k.verify = true;
  // The CONFIG item comes from this field, which the test fills itself.
  k.configWarning = "   SecurityLock";
  flows::HozmarStartNotes(f, k);
  text = flows::ConfirmationText(flows::ConfirmationItems(k));
  // The letters are part of the searched text, so finding all three also proves the order. The
  // chip erase remark takes "a)", and with Verify on there is no item for it.
  const size_t key = text.find("b) After ROTPK is written"), config = text.find("c) Please check if the configuration");
  const size_t lock = text.find("d) When Advance Security Lock or Key Store Protection Lock is enabled");
  EXPECT_NE(key, std::string::npos) << text;
  EXPECT_NE(config, std::string::npos) << text;
  EXPECT_NE(lock, std::string::npos) << text;

  // Without Program none of the notes.
  f.program = false;
  flows::StartSelection none;
  flows::HozmarStartNotes(f, none);
  EXPECT_TRUE(none.keyNote.empty());
  EXPECT_TRUE(none.lockNote.empty());
}

}  // namespace
}  // namespace quillon::test
