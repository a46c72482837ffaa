// The Sylvex window's region helpers: the SPROM's last byte and the layout of the
// part the window works for.
#include <algorithm>

#include "catalogue/lookup.hpp"
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/settings/region_math.hpp"
#include "platform/os/os.hpp"
#include "flows/families/sylvex.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {

flows::RegionLayout CDialog_Sylvex::SpromBounds() const {
  const flows::ChipLayout layout = PartLayout();
  const flows::RegionLayout* r = layout.Find(flows::kRegionSprom);
  return r ? *r : flows::RegionLayout{flows::kRegionSprom};
}

void CDialog_Sylvex::TakeSpromLastByte() {
  const flows::RegionLayout sprom = SpromBounds();
  Lock();
  const CHexBinFile& image = m_files[kFileSprom].image;
  uint8_t last = 0xFF;
  if (image.IsLoaded() && image.m_length > 0 && sprom.Present()) {
    // Only an image that reaches the SPROM's end says what its last byte is.
    const bool hex = image.m_segmentCount > 0;
    const uint64_t end = hex ? uint64_t(image.m_start) + image.m_length : image.m_length;
    const uint64_t want = hex ? uint64_t(sprom.base) + sprom.size : sprom.size;
    if (end == want && image.m_length <= image.m_data.size()) last = image.m_data[image.m_length - 1];
  }
  m_spromLastByte = last;
  Unlock();
  ShowSpromLastByte();
}

void CDialog_Sylvex::ShowSpromLastByte() {
  Lock();
  const std::string text = text::SafeFormat("%02X", m_spromLastByte);
  Unlock();
  SetDlgItemText(IDC_SY_SPROM_LAST_BYTE, text.c_str());
}

void CDialog_Sylvex::OnSpromLastByte() {
  CString text;
  GetDlgItemText(IDC_SY_SPROM_LAST_BYTE, text);
  const uint32_t value = ParseConfigText(text.str());
  Lock();
  m_spromLastByte = static_cast<uint8_t>(value > 0xFF ? 0xFF : value);
  Unlock();
  ShowSpromLastByte();
}

void CDialog_Sylvex::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  LoadProjectTags();
}

void CDialog_Sylvex::PartSwitched(PartSource) { m_bank = 0; }

void CDialog_Sylvex::ShowPartSwitched(PartSource source) {
  if (source == PartSource::Project) {
    TakeSpromLastByte();
  } else {
    Lock();
    if (!PartLayout().Find(flows::kRegionSprom)) m_spromLastByte = 0xFF;
    Unlock();
    ShowSpromLastByte();
  }
  ShowBank();
}

void CDialog_Sylvex::ChooseFile(int f) {
  if (f == kFileAprom) {
    // The APROM button serves the selected bank: its file, or its list of files.
    Lock();
    f = BankFile();
    const bool multi = m_multi[m_bank].enabled;
    Unlock();
    if (multi) return ChooseMultiFiles();
  }
  OnRegionFile(f);
}

bool CDialog_Sylvex::TakesDroppedFile(int f) {
  // A bank in Multi-File Mode takes its files from its list only.
  Lock();
  const bool multi = (f == kFileAprom || f == kFileAprom1) && m_multi[f == kFileAprom1 ? 1 : 0].enabled;
  Unlock();
  return !multi && CFlowFamilyDialog::TakesDroppedFile(f);
}

void CDialog_Sylvex::RegionFileTaken(int f) {
  Lock();
  // A file of its own starts where its image says, not where a project put the last one.
  m_regionStart[static_cast<size_t>(m_rows[static_cast<size_t>(f)].kind)] = 0;
  if (f == kFileDataFlash) m_regionStart[flows::kRegionDataFlashInAprom] = 0;
  Unlock();
  if (f == kFileSprom) TakeSpromLastByte();
}

void CDialog_Sylvex::FillJob(flows::FamilyJob& job) const {
  for (flows::JobRegion& r : job.regions) {
    const bool bankKind = r.kind == flows::kRegionAprom || r.kind == flows::kRegionAprom1;
    const int bank = r.kind == flows::kRegionAprom1 ? 1 : 0;
    if (bankKind && m_multi[bank].enabled) {
      // The list's files from the bank's base, each at its offset.
      flows::RegionImage placed;
      m_multi[bank].PlaceAt(0, placed);
      r.segments = std::move(placed.segments);
      r.hex = false;
      r.namedRanges = true;
      r.fromRegionBase = true;
      r.start = 0;
      continue;
    }
    if (r.hex) continue;
    // A binary image goes where the project placed it, else to the region's base
    // (an APROM bank's plus the bank's offset).
    r.start = m_regionStart[static_cast<size_t>(r.kind)];
    if (r.kind == flows::kRegionDataFlash && !r.start) r.start = m_regionStart[flows::kRegionDataFlashInAprom];
    if (bankKind && !r.start) {
      r.start = settings::ParseHex(m_bankOffset[bank].str());
      r.fromRegionBase = true;
    }
  }
  // A last byte other than erased closes the SPROM, which is then secured.
  if (m_spromLastByte != 0xFF && m_layout.Find(flows::kRegionSprom)) job.spromLastByte = m_spromLastByte;
  // The board's SPI flash goes with the erase step, at the description's offset.
  if (m_spiSelected && m_spiImage && job.action == flows::JobAction::Program && job.erase) {
    flows::JobRegion region;
    region.kind = flows::kRegionExternalFlash;
    region.segments = {
        {0, std::vector<uint8_t>(
                m_spiImage->m_data.begin(),
                m_spiImage->m_data.begin() + std::min<size_t>(m_spiImage->m_length, m_spiImage->m_data.size()))}};
    job.regions.push_back(std::move(region));
    job.offsets[flows::kRegionExternalFlash] = m_spiFlash.offset;
    flows::JobSpiFlash spi;
    spi.algorithm = m_spiFlash.algorithm;
    spi.outputFile = m_spiFlash.outputFile;
    // Every file the operation reads: the output may replace none of them.
    spi.inputs = {m_spiFlash.programFile, m_spiFlash.algorithm,
                  (m_programFolder.empty() ? os::ExecutableFolder() : m_programFolder) / flows::kSpiFlashIniName};
    for (const RegionFile& f : m_files)
      if (!f.path.GetPath().IsEmpty()) spi.inputs.emplace_back(f.path.GetPath().str());
    job.spiFlash = std::move(spi);
  }
}

UiProfile CDialog_Sylvex::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool connected = state == kStateConnected, batch = m_batch;
  p.Enable({IDC_SY_SPROM_LAST_BYTE}, connected && !batch && m_layout.Find(flows::kRegionSprom) != nullptr);
  // The bank controls follow the part's second bank: the chip's once it is known.
  Lock();
  const bool dualBank = PartLayout().record.dualBank, listInUse = BankListInUse();
  Unlock();
  const bool waiting = state == kStateDisconnected || state == kStateNoAdapter || state == kStateIdle;
  p.Enable({IDC_SY_BANK0, IDC_SY_BANK1}, dualBank && (waiting || (state == kStateCheckTarget && !batch) || connected));
  p.Enable({IDC_SY_CHECK_BANK1}, (state == kStateCheckTarget || connected) && dualBank && !batch);
  p.Enable({IDC_SY_OFFSET}, (state == kStateCheckTarget || connected) && !batch && !listInUse);
  AddMenuCommands(p, state);
  return p;
}

}  // namespace quillon::families
