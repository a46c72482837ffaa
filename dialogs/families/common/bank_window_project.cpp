// The bank window and projects: the tags a project carries beside the region
// images, and the export of the window's regions into a project.
#include <algorithm>
#include <cstring>
#include <optional>

#include "common/file_io.hpp"
#include "common/mfile.hpp"
#include "config/config.hpp"
#include "dialogs/families/common/bank_window.hpp"
#include "dialogs/settings/region_math.hpp"
#include "flows/flow_texts.hpp"
#include "link/cice_exception.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The project entries beside the regions' own (which the region rows name),
// indexed by region kind.
constexpr const char* kTagPageMap = "<INDICATOR>";
constexpr const char* kTagCrc = "<CRC32>";
constexpr const char* kTagStarts = "<HEX_ADDR>";
constexpr const char* kTagDeviceId = "<DEVICE_ID>";

// An entry of the container, only when it has exactly the size its tag has.
std::optional<std::vector<uint8_t>> ReadTag(const CString& container, const char* tag, size_t size) {
  return quillon::dialogs::ReadProjectEntry(container, tag, size);
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

template <size_t N>
std::vector<uint8_t> WordBytes(const std::array<uint32_t, N>& words) {
  std::vector<uint8_t> out(4 * N);
  for (size_t i = 0; i < 4 * N; ++i) out[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return out;
}

}  // namespace

int CBankWindow::GetOfflineOptions() {
  const CAppConfig_All& c = *m_pConfig;
  if (!(c.*m_series.keys->offlineMode)) return 0;
  return ((c.*m_series.keys->usePassword) ? 1 : 0) | ((c.*m_series.keys->offlineLimit) ? 2 : 0);
}

void CBankWindow::LoadProjectTags() {
  // In a project every region names the container; the SPROM's is asked.
  const CString container = m_files[kFileSprom].path.GetPath();
  if (auto bytes = ReadTag(container, kTagPageMap, 520)) {
    std::memcpy(m_pageMap.pages.data(), bytes->data(), flows::PageMap::kPages);
    m_pageMap.dataPages = Get32(bytes->data() + 512);
    m_pageMap.regionBits = Get32(bytes->data() + 516);
  }
  if (auto bytes = ReadTag(container, kTagCrc, 36))
    for (size_t i = 0; i < 9; ++i) m_regionCrc[i] = Get32(bytes->data() + 4 * i);
  if (auto bytes = ReadTag(container, kTagStarts, 36))
    for (size_t i = 0; i < 9; ++i) m_regionStart[i] = Get32(bytes->data() + 4 * i);
}

std::vector<uint8_t> CBankWindow::SpromExportBytes(const CAppConfig_All& project) const {
  const flows::RegionLayout sprom = SpromBounds();
  if (!sprom.Present()) return {};
  CHexBinFile image(sprom.size);
  CString error;
  if (!image.Load(m_files[kFileSprom].path, &error, 0xFF, 4) || image.m_length > sprom.size) return {};
  const bool hex = image.m_segmentCount > 0;
  const uint64_t start = hex ? image.m_start : sprom.base, end = uint64_t(sprom.base) + sprom.size;
  if (hex && (start < sprom.base || start >= end))
    throw CICEException(flows::TextWithNumber(IDS_ERROR_HEX_OUT_OF_RANGE_SPROM, "IDS_ERROR_HEX_OUT_OF_RANGE_SPROM",
                                              static_cast<uint32_t>(start)),
                        1);
  // An offline image always starts at the SPROM base.
  const bool offline = (project.*m_series.keys->offlineMode);
  if ((offline && start != sprom.base) || start + image.m_length > end)
    throw CICEException(LoadResString(IDS_EXCEED_SPROM, "IDS_EXCEED_SPROM").str(), 1);
  std::vector<uint8_t> bytes(image.m_data.begin(), image.m_data.begin() + image.m_length);
  if (m_spromLastByte != 0xFF) {
    bytes.resize(static_cast<size_t>(end - start), 0xFF);
    bytes.back() = m_spromLastByte;
  }
  return bytes;
}

const char* CBankWindow::TagOf(int file) const {
  const char* tag = m_rows[static_cast<size_t>(file)].tag;
  return tag ? tag : "";
}

void CBankWindow::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  CAppConfig_All& p = *project;
  const std::string container = containerPath.str();
  // Every region file names the container and its entry there.
  for (const RegionFileRow& row : m_rows) {
    if (row.file) p.*row.file = container;
    if (row.subFile && row.tag) p.*row.subFile = row.tag;
  }
  if ((p.*m_series.keys->offlineMode) && GetOfflineOptions() != 0)
    throw CICEException(LoadResString(IDS_NO_EXPORT_OFFLINE, "IDS_NO_EXPORT_OFFLINE").str(), 1);
  (p.*m_series.keys->password) = GetExportedOfflinePassword();

  const flows::ChipLayout layout = PartLayout();
  const bool separateData = layout.Find(flows::kRegionDataFlash) != nullptr;
  const bool hasData = separateData || layout.record.dataFlash.size != 0 || layout.record.hasDataFlash;
  const bool hasSprom = layout.Find(flows::kRegionSprom) != nullptr;
  Lock();
  MFilePath paths[kFileCount];
  std::array<uint32_t, 9> starts{};
  for (int f = 0; f < kFileCount; ++f) paths[f] = m_files[f].path;
  if ((p.*m_series.keys->write)) {
    // Where each loaded HEX image starts, so the project programs it there.
    const int kinds[kFileCount] = {flows::kRegionAprom,
                                   separateData ? flows::kRegionDataFlash : flows::kRegionDataFlashInAprom,
                                   flows::kRegionLdrom, flows::kRegionSprom, flows::kRegionAprom1};
    for (int f = 0; f < kFileCount; ++f) {
      const CHexBinFile& image = m_files[f].image;
      if (!image.IsLoaded() || (f == kFileDataFlash && !hasData) || (f == kFileSprom && !hasSprom)) continue;
      starts[static_cast<size_t>(kinds[f])] = image.m_segmentCount > 0 ? image.m_start : 0;
    }
  }
  const uint32_t partCode = m_layout.partCode ? m_layout.partCode : m_defaultPart.partCode;
  // A bank in multi-file mode exports its list's image.
  std::vector<uint8_t> lists[2];
  for (int bank = 0; bank < 2; ++bank)
    if (m_multi[bank].InUse()) lists[bank] = m_multi[bank].Image();
  Unlock();

  auto present = [&](int f) { return !paths[f].GetPath().IsEmpty(); };
  auto exportFile = [&](int f) {
    const uint32_t capacity = ExportCapacity(f);
    if (capacity)
      ExportSizedRegionFile(containerPath, TagOf(f), paths[f], capacity);
    else
      ExportRegionFile(containerPath, TagOf(f), paths[f], 0xFF, false);
  };
  const int bankFiles[2] = {kFileAprom, kFileAprom1};
  for (int bank = 0; bank < 2; ++bank) {
    if (!lists[bank].empty())
      ExportRegionData(containerPath, TagOf(bankFiles[bank]), lists[bank]);
    else if (present(bankFiles[bank]))
      exportFile(bankFiles[bank]);
  }
  if (hasData && present(kFileDataFlash)) exportFile(kFileDataFlash);
  if (present(kFileLdrom)) exportFile(kFileLdrom);
  if (hasSprom && present(kFileSprom)) {
    const std::vector<uint8_t> sprom = SpromExportBytes(p);
    if (!sprom.empty()) ExportRegionData(containerPath, TagOf(kFileSprom), sprom);
  }
  // A family whose fourth row holds the OTP file exports the file as it is:
  // the project names its entry, and the SPROM's last byte is no rule of it.
  const bool otpRow = static_cast<size_t>(kFileSprom) < m_rows.size() && m_rows[kFileSprom].kind == flows::kRegionOtp;
  if (otpRow && present(kFileSprom)) ExportRegionFile(containerPath, TagOf(kFileSprom), paths[kFileSprom], 0xFF, false);
  ExportRegionData(containerPath, kTagStarts, WordBytes(starts));
  if ((p.*m_series.keys->offlineMode))
    ExportRegionData(containerPath, kTagDeviceId, WordBytes(std::array<uint32_t, 1>{partCode}));
}

void CBankWindow::ExportProject() {
  // A project holds images, not where the window placed them.
  CString offset;
  GetDlgItemText(IDC_SY_OFFSET, offset);
  Lock();
  m_bankOffset[m_bank] = offset;
  const bool placed = settings::ParseHex(m_bankOffset[0].str()) != 0 || settings::ParseHex(m_bankOffset[1].str()) != 0;
  Unlock();
  if (placed) {
    MessageBox(LoadResString(IDS_NO_EXPORT_OFFSET, "IDS_NO_EXPORT_OFFSET").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  CDialogMain::ExportProject();
}

}  // namespace quillon::families
