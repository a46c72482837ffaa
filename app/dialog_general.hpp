#pragma once
// CDialog_General: the chip auto-detection behind the series table's
// "- Auto Detect -" entry. Not a window: the constructor opens the adapter,
// identifies the connected chip and releases the adapter again; the series loop
// then reads the result and the detected series.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/cice.hpp"
#include "flows/session.hpp"
#include "link/ice_global_mutex.hpp"

class CAppConfig_All;

// Picks the adapter the detection talks to and records its id in the holder:
// 0 when one is chosen, 1 when there is none, 2 when the choice was cancelled.
using AdapterClaimFn = std::function<int(CICE* ice, CICEGlobalMutex* holder)>;
// The first adapter the scan found, without asking.
int ClaimFirstAdapter(CICE* ice, CICEGlobalMutex* holder);
// The default: the one adapter attached, or the one the user picks in the adapter
// chooser when there are several (the one picked before while the same adapters
// stay attached).
int ClaimChosenAdapter(CICE* ice, CICEGlobalMutex* holder);

class CDialog_General {
 public:
  // Series ids the detection opens the adapter for.
  static constexpr uint32_t kGenericCortex = quillon::flows::DetectionLink::kGenericCortex;
  static constexpr uint32_t k8051Series = quillon::flows::DetectionLink::k8051Series;
  static constexpr uint32_t kWazrelSeries = quillon::flows::DetectionLink::kWazrelSeries;

  explicit CDialog_General(CAppConfig_All* settings, AdapterClaimFn claim = ClaimChosenAdapter);
  virtual ~CDialog_General();
  CDialog_General(const CDialog_General&) = delete;
  CDialog_General& operator=(const CDialog_General&) = delete;

  bool Succeeded() const { return m_bSuccess; }
  uint32_t GetSeriesId() const { return m_nSeriesId; }
  uint32_t GetDisplaySeriesIdResult() const { return m_nDisplaySeriesId; }
  const std::string& GetPartName() const { return m_strPartName; }
  uint32_t GetDebugPortDeviceId() const { return m_link.deviceId; }

  bool DetectTarget();
  // Opens the adapter with the access object of a series id and checks that a
  // target answers, through the detection's link; false leaves nothing claimed.
  bool OpenTarget(uint32_t seriesId);
  void ReleaseTarget();
  uint16_t GetSeriesIdByFamily(const char* familyName, const std::string& partName);
  uint32_t GetDisplaySeriesId(const char* familyName, const std::string& partName) const;
  // The part name a customer stored in the chip's unique customer id words,
  // "" when there is none, "[%08x]" of the part id for an unnamed one.
  static std::string GetCustomerPartName(uint32_t partId, const uint32_t ucid[4]);
  // The supply the detection powers the chip with.
  static uint32_t DetectionVoltageMv(const CAppConfig_All* settings);

 private:
  // How a branch of the detection looks its part up: the Cortex-M0 chips try the
  // audio and voice-chip lookups after the catalogue and take a customer name
  // for the Dyzmar parts only; the others take the catalogue alone, with or
  // without the customer name.
  enum class PartLookup { CortexM0, Catalogue, CatalogueWithCustomerName };
  // Looks the ids up and names the series; the last step of every Cortex branch.
  bool IdentifyPart(uint32_t productId, uint32_t deviceId, const uint32_t ucid[4], PartLookup lookup);
  bool NameDetectedPart(const char* familyName, const std::string& partName);

  bool m_bSuccess = true;
  uint32_t m_nSeriesId = 0;
  uint32_t m_nDisplaySeriesId = 0;
  std::string m_strPartName;
  const char* m_pFamilyName = nullptr;
  CAppConfig_All* m_pSettings;
  // The adapter and the claim (a cancelled choice of adapter is the user's
  // answer for every probe).
  quillon::flows::DetectionLink m_link;
};
