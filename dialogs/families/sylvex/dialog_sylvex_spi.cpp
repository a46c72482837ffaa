// The external SPI flash of the Sylvex series: its description file, read from
// the program's folder at start, the algorithm and image the connect loads, and
// the erase, program and verify that open each program operation.
#include <algorithm>
#include <cstdio>

#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/family_job.hpp"
#include "platform/os/os.hpp"

namespace quillon::families {

namespace {
// The SPI-flash image holds at most this much.
constexpr uint32_t kSpiImageCapacity = 0x2000000u;
constexpr uint32_t kSpiPageSize = 0x100u;
}  // namespace

void CDialog_Sylvex::ReadSpiFlashIni() {
  // The description belongs to the installation, not to whatever folder the
  // program was started from.
  const std::filesystem::path folder = m_programFolder.empty() ? os::ExecutableFolder() : m_programFolder;
  std::string error;
  std::optional<flows::SpiFlashDescription> d = flows::ReadSpiFlashDescription(folder, "Sylvex", &error);
  Lock();
  m_spiFlash = d.value_or(flows::SpiFlashDescription{});
  Unlock();
  if (!d)
    MessageBox(("The SPI flash description cannot be used, the SPI flash is left alone:\n" + error).c_str(), nullptr,
               MB_ICONERROR);
}

void CDialog_Sylvex::FillConnectJob(flows::FamilyJob& job) const {
  // The connect step checks that the description's algorithm loads.
  if (m_uChipSeries != flows::kSeriesSylvex) return;
  flows::JobSpiFlash spi;
  spi.algorithm = m_spiFlash.algorithm;
  job.spiFlash = std::move(spi);
}

void CDialog_Sylvex::ChipConnected() {
  if (m_uChipSeries == flows::kSeriesSylvex) LoadSpiFlashFiles();
}

void CDialog_Sylvex::FillJob(flows::FamilyJob& job) const {
  CBankWindow::FillJob(job);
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

void CDialog_Sylvex::LoadSpiFlashFiles() {
  Lock();
  const flows::SpiFlashDescription d = m_spiFlash;
  Unlock();
  // The connect's step loaded the algorithm: without it there is no SPI-flash work.
  bool selected = !d.algorithm.empty() && flows::SylvexSpiAlgorithmLoaded(m_session.FamilySteps());
  auto image = std::make_unique<CHexBinFile>(kSpiImageCapacity);
  if (selected) {
    CString err;
    selected = !d.programFile.empty() &&
               image->Load(MFilePath(d.programFile, std::string()), &err, 0xFF, kSpiPageSize) &&
               image->m_length <= kSpiImageCapacity;
  }
  Lock();
  m_spiImage = std::move(image);
  m_spiSelected = selected;
  Unlock();
}

bool CDialog_Sylvex::SpiFlashSelected() {
  Lock();
  const bool s = m_spiSelected;
  Unlock();
  return s;
}

std::vector<uint8_t> CDialog_Sylvex::SpiFlashReadBack() {
  Lock();
  const auto found = m_onBoard.find(flows::kRegionExternalFlash);
  auto copy = found == m_onBoard.end() ? std::vector<uint8_t>{} : found->second;
  Unlock();
  return copy;
}

}  // namespace quillon::families
