#pragma once
// The configuration-word pages that tabbed chip-setting containers show. Each
// is a table over the page frame: the container sets the public words and
// the region members, creates the page in its tab control, and reads
// m_uConfig after its OK.
#include <cstdint>

#include "dialogs/settings/config_frame.hpp"

namespace quillon::settings {

// A secure conceal region lies in the main memory [mainStart, mainEnd) or in
// a second window [secondStart, secondEnd) (the LDROM or the secure window).
struct ConcealWindows {
  std::uint64_t mainStart = 0;
  std::uint64_t mainEnd = 0;
  std::uint64_t secondStart = 0;
  std::uint64_t secondEnd = 0;
};
// Places an aligned base and a page count inside the window the base falls
// in: the base is lowered to the window's last page (and raised to the main
// memory's start), the count cut to what fits. 64-bit throughout, so a stored
// count near 0xFFFFFFFF cannot wrap past the cut. True when the region ends
// exactly at the end of the main memory. A page of 0 changes nothing.
bool PlaceConceal(std::uint64_t& base, std::uint64_t& count, std::uint64_t page, const ConcealWindows& windows);

// The conceal words (base, count, enable) with the "Secure Conceal Enable"
// box 1679 and the edits 1680 (base "%08X") and 1681 (count "%d"). The box
// encodes the whole region; leaving an edit places what was typed.
inline constexpr int kIdConcealEnable = 1679;
inline constexpr int kIdConcealBase = 1680;
inline constexpr int kIdConcealCount = 1681;
// `reachedEnd` runs when an enabled region ends at the main memory's end.
Field ConcealField(int baseWord, std::function<ConcealWindows()> windows, std::function<std::uint64_t()> page,
                   std::function<void(Words&)> reachedEnd = {});
WordAction ConcealEdits(int baseWord, std::function<ConcealWindows()> windows, std::function<std::uint64_t()> page,
                        std::function<void(Words&)> reachedEnd = {});

// Watchdog of the Ixtral page over bits 31, 4, 3: 111 index 0, 110 index 1,
// anything else index 2; index 2 clears the three bits only when the word
// decodes to 0 or 1.
Field IxtralWatchdog(int word = 0);
// Three states of the Novrix page: 111, 110, and 000 for index 2 and for none.
Field ShortThreeStateWatchdog(int word = 0);

// Lock-level code in bits 15:0 (bits 31:16 written as 0xFFFF): 0xFFFF level 0,
// 0x335A + pin level 2, 0x995A + pin level 3 (when `withPins`), anything else
// level 1, which writes 0x005A only over 0xFFFF or a level 2/3 code. The
// value is level + 4 * pin; `levelId` and `pinId` start the radio groups.
Field LockLevelCode(int levelId, int pinId, int word, bool withPins);

}  // namespace quillon::settings

// Region-protection pages: one check box per region over one or two words,
// regions beyond the memory disabled and written unprotected, a lock level.
class CProtectionPage : public CConfigPage {
 public:
  struct Group {
    int word = 0;        // the protect word
    int firstCheck = 0;  // region n is firstCheck + n
    int maxRegions = 0;  // check boxes in the template
  };
  // m_uUnavailMask: one bit per region that lies beyond the memory.
  std::uint32_t m_uUnavailMask[2] = {0, 0};

 protected:
  CProtectionPage(quillon::settings::FrameSetup setup, CWnd* parent) : CConfigPage(std::move(setup), parent) {}
  // Captions "Region n: 0x.. - 0x.." and the regions the memory lacks. A
  // region size of 0 (an unknown part) means no regions: every check is
  // disabled and nothing divides by it.
  void SetUpRegions(const Group& g, std::uint64_t base, std::uint64_t memory, std::uint64_t regionSize, int shown,
                    int maskIndex, bool hideMissing);
};

// CONFIG8, CONFIG9 (64 regions) and CONFIG10 (lock level and lock pin).
class CDialogChipSetting_APWPROT : public CProtectionPage {
 public:
  explicit CDialogChipSetting_APWPROT(CWnd* parent = nullptr) : CDialogChipSetting_APWPROT(false, parent) {}
  std::uint32_t m_uApromBase = 0;
  std::uint32_t m_uApromSize = 0;
  int m_nRegionCount = 64;
  std::uint32_t m_uRegionSize = 8192;

 protected:
  CDialogChipSetting_APWPROT(bool twoLevels, CWnd* parent);
  BOOL OnInitDialog() override;
  bool m_bTwoLevels;
};

// At most 32 regions, two lock levels, no lock pin.
class CDialogChipSetting_APWPROT2 : public CDialogChipSetting_APWPROT {
 public:
  explicit CDialogChipSetting_APWPROT2(CWnd* parent = nullptr) : CDialogChipSetting_APWPROT(true, parent) {}
};

// CONFIG16 (LDROM regions), CONFIG17 (lock level), CONFIG18 (data-flash regions).
class CDialogChipSetting_LDWPROT : public CProtectionPage {
 public:
  explicit CDialogChipSetting_LDWPROT(CWnd* parent = nullptr);
  std::uint32_t m_uLdromBase = 0x0F100000;
  std::uint32_t m_uLdromSize = 8192;
  std::uint32_t m_uLdromRegionSize = 8192;
  std::uint32_t m_uDataFlashBase = 0x0F200000;
  std::uint32_t m_uDataFlashSize = 4096;
  std::uint32_t m_uDataFlashRegionSize = 1024;

 protected:
  BOOL OnInitDialog() override;
};

// The word pages. Each constructor gives its template, table and defaults;
// the container overwrites the sizes and words before Create.
class CDialogChipSetting_CFG_Nyxar : public CConfigPage {
 public:
  explicit CDialogChipSetting_CFG_Nyxar(CWnd* parent = nullptr);
};

// The Brixol tree on template 243: one table with a row per class.
class CDialogChipSetting_CFG_Brixol : public CConfigPage {
 public:
  enum class Variant { Brixol, Rizvol, Sylvex, Pravex, Orzmel, Trezmo, Crozen, Lyxen, Gluvex };
  explicit CDialogChipSetting_CFG_Brixol(CWnd* parent = nullptr)
      : CDialogChipSetting_CFG_Brixol(Variant::Brixol, parent) {}
  Variant GetVariant() const { return m_variant; }

 protected:
  CDialogChipSetting_CFG_Brixol(Variant variant, CWnd* parent);
  Variant m_variant;
};
#define QUILLON_BRIXOL_PAGE(Name)                                              \
  class CDialogChipSetting_CFG_##Name : public CDialogChipSetting_CFG_Brixol { \
   public:                                                                     \
    explicit CDialogChipSetting_CFG_##Name(CWnd* parent = nullptr)             \
        : CDialogChipSetting_CFG_Brixol(Variant::Name, parent) {}              \
  };
QUILLON_BRIXOL_PAGE(Rizvol)
QUILLON_BRIXOL_PAGE(Sylvex)
QUILLON_BRIXOL_PAGE(Pravex)
QUILLON_BRIXOL_PAGE(Orzmel)
QUILLON_BRIXOL_PAGE(Trezmo)
QUILLON_BRIXOL_PAGE(Crozen)
QUILLON_BRIXOL_PAGE(Lyxen)
QUILLON_BRIXOL_PAGE(Gluvex)
#undef QUILLON_BRIXOL_PAGE

class CDialogChipSetting_CFG_Jozrek : public CConfigPage {
 public:
  explicit CDialogChipSetting_CFG_Jozrek(CWnd* parent = nullptr);
  int m_nVariant = 801;  // 801 Jozrek container, 802 Krivax container
};

class CDialogChipSetting_CFG_Hozmar : public CConfigPage {
 public:
  explicit CDialogChipSetting_CFG_Hozmar(CWnd* parent = nullptr);
};

class CDialogChipSetting_CFG_Ixtral : public CConfigPage {
 public:
  explicit CDialogChipSetting_CFG_Ixtral(CWnd* parent = nullptr);
};

class CDialogChipSetting_CFG_Rozvek : public CConfigPage {
 public:
  explicit CDialogChipSetting_CFG_Rozvek(CWnd* parent = nullptr);
};

// The Yoxmer tree on template 267. m_uFlashBase is where the APROM starts
// (0x100000 unless the container sets it from the part record).
class CDialogChipSetting_CFG_Yoxmer : public CConfigPage {
 public:
  enum class Variant { Yoxmer, Novrix, Ozlenar, Zelvix };
  explicit CDialogChipSetting_CFG_Yoxmer(CWnd* parent = nullptr)
      : CDialogChipSetting_CFG_Yoxmer(Variant::Yoxmer, parent) {}
  std::uint64_t m_uLdromBase = 0x0F100000;
  std::uint64_t m_uLdromSize = 8192;

 protected:
  CDialogChipSetting_CFG_Yoxmer(Variant variant, CWnd* parent);
  Variant m_variant;
};
class CDialogChipSetting_CFG_Novrix : public CDialogChipSetting_CFG_Yoxmer {
 public:
  explicit CDialogChipSetting_CFG_Novrix(CWnd* parent = nullptr)
      : CDialogChipSetting_CFG_Yoxmer(Variant::Novrix, parent) {}
};
class CDialogChipSetting_CFG_Ozlenar : public CDialogChipSetting_CFG_Yoxmer {
 public:
  explicit CDialogChipSetting_CFG_Ozlenar(CWnd* parent = nullptr)
      : CDialogChipSetting_CFG_Yoxmer(Variant::Ozlenar, parent) {}
};
class CDialogChipSetting_CFG_Zelvix : public CDialogChipSetting_CFG_Yoxmer {
 public:
  explicit CDialogChipSetting_CFG_Zelvix(CWnd* parent = nullptr)
      : CDialogChipSetting_CFG_Yoxmer(Variant::Zelvix, parent) {}
};
