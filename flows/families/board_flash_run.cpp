#include "flows/families/board_flash_run.hpp"

#include <algorithm>
#include <utility>

#include "flows/family_job.hpp"
#include "flows/plan_executor.hpp"
#include "flows/region_transfer.hpp"
#include "flows/session.hpp"

namespace quillon::flows {

uint32_t BoardFlashReadSpan(uint32_t start, uint32_t length, uint32_t flashSize) {
  if (start >= flashSize) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(length, uint64_t(flashSize) - start));
}

uint32_t BoardFlashRun::ReadSizeOf(const FamilyJob& job) const { return job.boardFlashReadSize; }

uint32_t BoardFlashRun::FlashSizeOf(const ChipLayout&, const FamilyJob&, uint32_t measured) const { return measured; }

void BoardFlashRun::Connected(FamilyConnectContext& connect) {
  atConnect_ = {};
  CICE* ice = connect.session.ice.get();
  if (!ice || !connect.session.series.hooks.spiFlash) return;
  Session& session = connect.session;
  const ChipLayout& chip = connect.chip;
  const auto offset = connect.job.offsets.find(kRegionExternalFlash);
  const uint32_t start = offset == connect.job.offsets.end() ? 0 : offset->second;
  try {
    SpiFlashAccess access = session.SpiFlashAccessOf(connect.job, chip);
    // The read goes through the adapter's own SPI access where it has one (the
    // family's named modes, else the unnamed ones), the algorithm only when
    // none opens.
    SpiFlashAccess reading = access;
    if (!reading.adapterModes) {
      reading.adapterModes = true;
      reading.unnamedAdapterModes = true;
    }
    // The size is the algorithm's measure, whichever way the read goes.
    access.adapterModes = false;
    uint32_t measured = 0;
    {
      SpiFlashPort port(*ice, session.description, session.algorithms, std::move(access));
      struct Closing {
        SpiFlashPort& port;
        ~Closing() { port.Close(); }
      } closing{port};
      try {
        measured = port.Open();
      } catch (const CICEException&) {
        // No flash under the interface: the measured size stays 0.
      }
    }
    atConnect_.measured = measured;
    atConnect_.flashSize = FlashSizeOf(chip, connect.job, measured);
    const uint32_t length = BoardFlashReadSpan(start, ReadSizeOf(connect.job), atConnect_.flashSize);
    if (connect.readAll && measured && length && uint64_t(start) + length <= measured) {
      SpiFlashPort port(*ice, session.description, session.algorithms, std::move(reading));
      struct Closing {
        SpiFlashPort& port;
        ~Closing() { port.Close(); }
      } closing{port};
      port.Open();
      std::vector<uint8_t> bytes(length, 0xFF);
      RegionTransfer t(port, session.description, connect.events);
      port.Begin(PortWork::Read);
      if (t.ReadRegion(start, length, port.Access().pageSize, bytes.data(), {0, length}, ProgressEvent::ReadPercent,
                       false, "External Flash")) {
        atConnect_.readStart = start;
        atConnect_.read = std::move(bytes);
      }
      port.End(PortWork::Read, false);
    }
  } catch (const CICEException&) {
    // The flash is not reached (its algorithm not taken, the link lost on the
    // way): the chip texts name what was found, a lost link is the connected
    // state's to find.
  }
  try {
    // The chip as the connect leaves it: the flash algorithm in target RAM.
    if (session.algorithms.Loaded())
      DownloadAlgorithms(*ice, session.description, session.algorithms, chip.ramSize, false, chip.ramBase);
  } catch (const CICEException&) {
  }
}

const BoardFlashFindings* BoardFlashAtConnect(const FamilyRun& steps) {
  const auto* run = dynamic_cast<const BoardFlashRun*>(&steps);
  return run ? &run->AtConnect() : nullptr;
}

}  // namespace quillon::flows
