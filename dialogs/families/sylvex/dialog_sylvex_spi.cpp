// The external SPI flash of the Sylvex series: its description file, read from
// the program's folder at start, the algorithm and image the connect loads, and
// the erase, program and verify that open each program operation.
#include <cstdio>

#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "flows/families/sylvex.hpp"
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

void CDialog_Sylvex::StateConnect() {
  // The identification looks the part up as the check-PID test key left it.
  m_desc.checkPid = CheckPid();
  if (IsState(kStateConnect) && m_uChipSeries == flows::kSeriesSylvex && m_ice) LoadSpiFlashFiles();
  CFlowFamilyDialog::StateConnect();
}

void CDialog_Sylvex::LoadSpiFlashFiles() {
  Lock();
  const flows::SpiFlashDescription d = m_spiFlash;
  Unlock();
  auto runner = std::make_unique<CAxf_M0>(m_ice.get());
  bool selected = !d.algorithm.empty() && runner->LoadFile(d.algorithm);
  auto image = std::make_unique<CHexBinFile>(kSpiImageCapacity);
  if (selected) {
    CString err;
    selected = !d.programFile.empty() &&
               image->Load(MFilePath(d.programFile, std::string()), &err, 0xFF, kSpiPageSize) &&
               image->m_length <= kSpiImageCapacity;
  }
  Lock();
  m_spiRunner = std::move(runner);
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
  auto copy = m_spiReadBack;
  Unlock();
  return copy;
}

flows::ProgramOutcome CDialog_Sylvex::RunProgram(const flows::ProgramRequest& request, const flows::ChipLayout& layout,
                                                 flows::FlowEvents& events) {
  Lock();
  const bool selected = m_spiSelected && m_spiRunner && m_spiImage;
  const flows::SpiFlashDescription d = m_spiFlash;
  flows::SpiFlashJob job;
  std::vector<uint8_t> data;
  if (selected) {
    data.assign(m_spiImage->m_data.begin(),
                m_spiImage->m_data.begin() + std::min<size_t>(m_spiImage->m_length, m_spiImage->m_data.size()));
    // Every file the operation reads: the output may replace none of them.
    job.inputs = {d.programFile, d.algorithm,
                  (m_programFolder.empty() ? os::ExecutableFolder() : m_programFolder) / flows::kSpiFlashIniName};
    for (const RegionFile& f : m_files)
      if (!f.path.GetPath().IsEmpty()) job.inputs.emplace_back(f.path.GetPath().str());
  }
  Unlock();
  // The SPI flash goes with the erase step; nothing is erased before the chip's
  // plan was made, every range checked.
  const flows::ProgramPlan plan = PlanFor(request, layout);
  if (!selected || !request.options.erase) return RunPlanned(plan, request, events);
  job.address = d.offset;
  job.data = data;
  job.program = request.options.program;
  job.verify = request.options.verify;
  job.outputFile = d.outputFile;
  flows::SpiFlashOutcome out =
      flows::ProgramSpiFlash(*m_ice, m_desc, m_algorithms, *m_spiRunner, layout.ramSize, job, events);
  Lock();
  m_spiReadBack = std::move(out.readBack);
  Unlock();
  if (!out.completed) return {};
  return RunPlanned(plan, request, events);
}

}  // namespace quillon::families
