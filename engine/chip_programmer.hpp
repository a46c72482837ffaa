#pragma once
// CChipProgrammer: the text-reporting programming engine. Every operation
// returns success, or false with an English text; log lines and progress go to
// two sinks the front end installs; an operation never throws to its caller and
// never shows a window. Concrete engines: the session engine (a family's record
// and the session the windows and quillon-prog run), the unsupported engine,
// and the family engines built over this interface.
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/region_model.hpp"
#include "link/cice.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::engine {

struct ProgramRequest {
  std::string imageFile;
  bool eraseFirst = true;
  bool verifyAfter = true;
  bool resetAfter = false;
  // Program every region the settings select, each from its own file, instead
  // of the image alone: only when asked, so a run given one image never
  // writes other files the settings happen to name.
  bool regions = false;
  // Write the chip setting the settings tick (a boundary, debug locks, a
  // life-cycle step, execute-only regions) along with the regions: a front
  // end's run of the whole configuration. A command line's program run
  // leaves what it cannot undo as the chip has it.
  bool chipSetting = true;
};

struct ChipIdentity {
  uint32_t DID = 0;
  uint32_t CID = 0;
  std::vector<uint32_t> UID;
  std::vector<uint32_t> UCID;
};

struct ChipGeometry {
  uint32_t productId = 0;
  uint32_t apromBase = 0, apromSize = 0;
  uint32_t ldromBase = 0, ldromSize = 0;
  uint32_t nvmBase = 0, nvmSize = 0;
};

struct OfflineStatistics {
  uint32_t totalCount = 0;
  uint32_t passCount = 0;
  uint32_t failCount = 0;
  uint32_t limitWord = 0;
  uint32_t timeWord = 0;
  uint32_t infoWord2 = 0;
  uint32_t infoWord1 = 0;
};

// What an offline-programming front end would hand over; no engine of this
// program implements it yet.
struct OfflineProgramRequest {
  std::string imageFile;
};

// The adapter an engine opens: by its id when one is given, else by its index
// among the attached adapters (none: the first one no other program holds).
struct AdapterChoice {
  bool byId = false;
  uint32_t id = 0;
  int index = -1;
};

class CChipProgrammer {
 public:
  CChipProgrammer(CAppConfig_All* settings, int familyId, int displaySeriesId);
  virtual ~CChipProgrammer();
  CChipProgrammer(const CChipProgrammer&) = delete;
  CChipProgrammer& operator=(const CChipProgrammer&) = delete;
  // The engine's class, as quillon-prog -L 2 names the engine a family gets.
  virtual std::string ClassName() const { return "CChipProgrammer"; }

  // ---- the slots, in their order
  virtual bool OpenAdapter(std::string& err) = 0;
  virtual void CloseAdapter();
  virtual std::vector<uint32_t> ListAdapterIds();
  virtual bool Connect(std::string& err) = 0;
  virtual bool ChipErase(std::string& err) = 0;
  virtual bool Program(const ProgramRequest& request, std::string& err) = 0;
  virtual bool Verify(const std::string& imageFile, std::string& err) = 0;
  virtual bool Read(const std::string& outputFile, std::string& err) = 0;
  virtual bool ProgramRegion(const std::string& region, const std::string& imageFile, bool eraseFirst, bool verifyAfter,
                             std::string& err, unsigned offset = 0);
  virtual bool ReadRegion(const std::string& region, const std::string& outputFile, std::string& err);
  virtual bool VerifyRegion(const std::string& region, const std::string& imageFile, std::string& err,
                            unsigned offset = 0);
  virtual bool TryLink(unsigned clockKHz, std::string& err);
  virtual bool DetectGeometry(ChipGeometry& geometry, std::string& err);
  virtual bool LoadAlgorithm(std::string& err);
  virtual bool ReadIdentity(ChipIdentity& identity, std::string& err);
  virtual bool ReadChecksum(unsigned address, unsigned size, unsigned& checksum, std::string& err);
  virtual bool Reset(bool system, std::string& err);
  virtual bool SetTargetPower(bool on, std::string& err);
  virtual bool ReleaseIcePins(bool powerOff, std::string& err);
  virtual bool EraseOfflineData(std::string& err);
  virtual bool ForceErase(std::string& err);
  virtual bool ReadOfflineStatistics(OfflineStatistics& out, std::string& err);
  virtual bool ReadOfflineError(int& code, int& word1, int& word2, std::string& err);
  virtual bool ReadOfflineErrorCode(int& code, std::string& err);
  virtual bool ProgramOffline(const OfflineProgramRequest& request, std::string& err);
  virtual bool ReadOfflineInfo(std::string& info, std::string& err);
  virtual bool ReadDPM(std::string& state, std::string& err);
  virtual bool ReadPLM(std::string& stage, std::string& err);
  virtual bool ReadXOM(int index, std::string& status, std::string& err);
  virtual bool EraseRegion(const std::string& region, unsigned offset, unsigned pageCount, std::string& err);
  virtual bool WriteSerialNumber(unsigned address, unsigned value, std::string& err);
  virtual bool WriteXOM(int index, unsigned base, unsigned pageCount, bool debugMode, std::string& err);
  virtual bool WriteNSCBA(unsigned boundary, bool bit31, std::string& err);
  virtual bool WriteDPM(bool secure, int mode, const std::vector<uint32_t>& password, std::string& err);
  virtual bool WritePLM(int stage, std::string& err);
  virtual bool WriteROTPK(const std::string& keyFile, unsigned attribute, std::string& err);
  virtual bool WriteOTPKey(const std::string& keyFile, int slot, uint32_t option, std::string& err);
  virtual bool InputDPMPassword(bool secure, const std::vector<uint32_t>& password, std::string& err);
  virtual std::string GetChipInfo();
  virtual RegionList GetRegions();
  // Writes the CONFIG words alone (words after the given ones keep the chip's
  // values) and reads them back.
  virtual bool WriteConfigWords(const std::vector<uint32_t>& words, std::string& err);

  // ---- shared
  void Log(const std::string& line) const;
  void ReportProgress(int percent) const;
  int GetAdapterCount();
  bool CanControlTargetPower(std::string& err);

  // The adapter OpenAdapter picks (an engine's own front end sets it before).
  AdapterChoice adapterChoice;
  // A front end that asks its user which adapter to take (a window's adapter
  // chooser) when adapterChoice names none: it selects the adapter in the
  // object and sets its id in the claim, and answers as flows::ClaimAdapter.
  std::function<int(CICE&, CICEGlobalMutex&)> askAdapter;

  bool encryptedTransfer = false;
  uint32_t encryptedKeySlot = 0;
  CAppConfig_All* settings = nullptr;
  int familyId = 0;
  int displaySeriesId = 0;
  CICE* ice = nullptr;
  bool linked = false;
  std::string familyName;
  std::function<void(const std::string&)> logSink;
  std::function<void(int)> progressSink;
  bool ownsIce = true;

 protected:
  // Runs an adapter operation: false with "Not connected to a Varrow adapter."
  // without one; an adapter exception becomes prefix + its text, any other
  // exception prefix + "unknown error.".
  bool Guarded(const char* prefix, std::string& err, const std::function<bool(CICE&)>& body);
  // A region list whose accessors reach the settings only while this engine
  // lives (the settings outlive the engine, not every list it hands out).
  RegionList TiedToEngine(RegionList list) const;

 private:
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// false, with err naming the operation and the family.
bool ReportUnsupported(const std::string& operation, const std::string& family, std::string& err);
// The algorithm file to load: the name when it exists, else the file of the
// same base name in the program's folder when that exists, else the name.
std::string ResolveAlgorithmPath(const std::string& name);
// The algorithm file an algorithm setting names: the settings keep it
// relative to the program's folder and read it back whole, so the name as
// written is looked for in the current folder first, then where the settings
// put it, then (ResolveAlgorithmPath) by its base name in the program's
// folder; else where the settings put it.
std::string ResolveSettingAlgorithmPath(const std::string& setting);
// An adapter exception's text, scrubbed.
std::string IceExceptionText(const CICEException& e);
// Names of secure programming commands ("Enc_...") stay out of the texts users see.
std::string ScrubErrorText(const std::string& text);
// Whether the path names an existing object that is not a folder.
bool Utf8FileExists(const std::string& path);
// The program's folder, without a trailing separator; empty when unknown.
std::string GetExecutableDir();
// "" or "APROM" in any letter case.
bool IsApromRegion(const std::string& region);

}  // namespace quillon::engine
