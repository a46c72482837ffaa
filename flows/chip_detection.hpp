#pragma once
// The chip auto-detection: which family and part the chip behind the adapter
// is, with no family chosen yet. It opens the adapter with the access objects
// of a few series in turn, reads the core, the markers and the ids the way each
// kind of chip gives them, and names the part and its series. The series
// chooser's "- Auto Detect -" entry runs it, and so does quillon-prog before it
// touches a chip.
#include <cstdint>
#include <functional>
#include <string>

#include "flows/session.hpp"

class CAppConfig_All;

namespace quillon::flows {

struct FamilyRecord;

class ChipDetection {
 public:
  // Series ids the detection opens the adapter for.
  static constexpr uint32_t kGenericCortex = DetectionLink::kGenericCortex;
  static constexpr uint32_t k8051Series = DetectionLink::k8051Series;
  static constexpr uint32_t kWazrelSeries = DetectionLink::kWazrelSeries;

  // settings: the io voltages the detection may power the chip with, and the
  // part-number index some parts set (may be null).
  ChipDetection(CAppConfig_All* settings, DetectionLink::Claim claim);
  virtual ~ChipDetection();
  ChipDetection(const ChipDetection&) = delete;
  ChipDetection& operator=(const ChipDetection&) = delete;

  bool Succeeded() const { return m_bSuccess; }
  uint32_t GetSeriesId() const { return m_nSeriesId; }
  uint32_t GetDisplaySeriesIdResult() const { return m_nDisplaySeriesId; }
  const std::string& GetPartName() const { return m_strPartName; }
  // The family the catalogue names for the part ("" when none was found).
  std::string GetFamilyName() const { return m_pFamilyName ? m_pFamilyName : ""; }
  uint32_t GetDebugPortDeviceId() const { return m_link.deviceId; }
  // The product id the chip was named by (0: none read).
  uint32_t GetProductId() const { return m_productId; }
  // Whether the user cancelled the choice of adapter.
  bool Cancelled() const { return m_link.cancelled; }

  // Looks for the chip; true when one was found and named. The adapter stays
  // open until ReleaseTarget.
  bool DetectTarget();
  // The detection quillon-prog runs before it refuses a chip of another
  // family than the one it was given: DetectTarget, and where that names no
  // series a family takes or no part (chips of cores or ids it does not read),
  // each family's own identification in turn (IdentifyByFamilies). The
  // adapter is released afterwards.
  bool DetectAnyTarget();
  // Each family's own connect, identifying only, in the order of the family
  // table (the families `which` takes): the first that takes the chip, as one
  // of its series, names its part and series. Nothing is written to the chip;
  // every question a connect asks is declined. The adapter is released
  // afterwards.
  bool IdentifyByFamilies(const std::function<bool(const FamilyRecord&)>& which);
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

 protected:
  // How a branch of the detection looks its part up: the Cortex-M0 chips try the
  // audio and voice-chip lookups after the catalogue and take a customer name
  // for the Dyzmar parts only; the others take the catalogue alone, with or
  // without the customer name.
  enum class PartLookup { CortexM0, Catalogue, CatalogueWithCustomerName };
  // Looks the ids up and names the series; the last step of every Cortex branch.
  bool IdentifyPart(uint32_t productId, uint32_t deviceId, const uint32_t ucid[4], PartLookup lookup);
  bool NameDetectedPart(const char* familyName, const std::string& partName);
  // An 8051 chip's series and part from its device and product ids.
  void Name8051Part(uint32_t deviceId, uint32_t productId);

  bool m_bSuccess = true;
  uint32_t m_nSeriesId = 0;
  uint32_t m_nDisplaySeriesId = 0;
  uint32_t m_productId = 0;
  std::string m_strPartName;
  const char* m_pFamilyName = nullptr;
  CAppConfig_All* m_pSettings;
  // How an adapter is claimed, for the families' own sessions as well.
  DetectionLink::Claim m_claim;
  // The adapter and the claim (a cancelled choice of adapter is the user's
  // answer for every probe).
  DetectionLink m_link;
};

}  // namespace quillon::flows
