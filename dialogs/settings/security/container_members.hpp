#pragma once
// Members that several chip-setting containers share under the same names,
// and how each set goes to its page and back.
#include <cstdint>

#include "dialogs/settings/security/boundary_pages.hpp"
#include "dialogs/settings/word_pages.hpp"
#include "dialogs/settings/security/secret_pages.hpp"
#include "dialogs/settings/security/xom_pages.hpp"

namespace quillon::settings {

// Debug protection of both sides. The "show" bytes start masked; a caller
// that stored the user's choice passes it in and gets it back.
struct DpmMembers {
  unsigned m_uDpmsState = 0, m_uDpmnsState = 0;
  BYTE m_bDpmsLock = 0, m_bDpmsDisable = 0, m_bDpmsUpdate = 0, m_bDpmsShow = 0, m_bDpmsRecord = 0;
  BYTE m_bDpmnsLock = 0, m_bDpmnsDisable = 0, m_bDpmnsUpdate = 0, m_bDpmnsShow = 0, m_bDpmnsRecord = 0;
  unsigned m_uDpmsPassword[4] = {0, 0, 0, 0};
  unsigned m_uDpmnsPassword[4] = {0, 0, 0, 0};

  void LoadDpm(CDialogChipSetting_DPM& page, bool secure) const;
  void StoreDpm(const CDialogChipSetting_DPM& page);
};

// Life-cycle stage. Some families store a stage v as 2v + 1.
struct PlmMembers {
  BYTE m_bPlmUpdate = 0;
  unsigned m_uPlmCurrent = 0;
  unsigned m_uPlmStage = 0;

  void LoadPlm(CDialogChipSetting_PLM& page, bool storedOdd) const;
  void StorePlm(const CDialogChipSetting_PLM& page, bool storedOdd);
};

// Classic XOM words: four region words and the flag word.
struct ClassicXomMembers {
  unsigned m_uXomRegion[4] = {0, 0, 0, 0};
  unsigned m_uXomFlags = 0;
};

// XOM regions kept per region with a mode code (0x5A none, 0x12 active,
// 0x50 debug) and an enable bit each in the flag word.
template <int N>
struct ModeXomMembers {
  unsigned m_uXomFlags = 0;
  unsigned m_uXomAddress[N];
  unsigned m_uXomCount[N];
  unsigned m_uXomMode[N];
  ModeXomMembers() {
    for (int i = 0; i < N; ++i) m_uXomAddress[i] = kXomNoStart, m_uXomCount[i] = 0, m_uXomMode[i] = kXomModeUnset;
  }
  void LoadXom(CDialogChipSetting_XOM_NPU& page) const {
    for (int i = 0; i < N; ++i) {
      page.m_uStart[i] = m_uXomAddress[i];
      page.m_uCount[i] = m_uXomCount[i];
      page.m_uMode[i] = m_uXomMode[i];
      page.m_bEnable[i] = (m_uXomFlags >> i) & 1;
    }
  }
  void StoreXom(const CDialogChipSetting_XOM_NPU& page) {
    m_uXomFlags = 0;
    for (int i = 0; i < N; ++i) {
      if (page.m_bEnable[i]) {
        m_uXomFlags |= 1u << i;
        m_uXomAddress[i] = page.m_uStart[i];
        m_uXomCount[i] = page.m_uCount[i];
        m_uXomMode[i] = page.m_uMode[i];
      } else {
        m_uXomAddress[i] = kXomNoStart;
        m_uXomCount[i] = 0;
        m_uXomMode[i] = kXomModeUnset;
      }
    }
  }
};

// Configuration words to a word page and back: `count` words from `first`.
template <class Page>
void LoadWords(Page& page, const unsigned* first, std::size_t count, std::uint64_t flashSize, std::uint64_t pageSize) {
  page.m_uFlashSize = flashSize;
  page.m_uPageSize = pageSize;
  for (std::size_t i = 0; i < count && i < page.m_uConfig.size(); ++i) page.m_uConfig[i] = first[i];
}
template <class Page>
void StoreWords(const Page& page, unsigned* first, std::size_t count) {
  for (std::size_t i = 0; i < count && i < page.m_uConfig.size(); ++i) first[i] = page.m_uConfig[i];
}
// APROM protection words: the page's protect words with the regions the part
// lacks always set; the level word as it is.
template <class Page>
void StoreProtectWords(const Page& page, unsigned* words) {
  words[0] = page.m_uConfig[0] | page.m_uUnavailMask[0];
  words[1] = page.m_uConfig[1] | page.m_uUnavailMask[1];
  words[2] = page.m_uConfig[2];
}

// The non-secure region flag a container returns: never on from the
// non-secure side, whatever the page shows.
inline BYTE NsRegionOut(BOOL pageValue, bool secure) { return pageValue && secure ? 1 : 0; }

}  // namespace quillon::settings
