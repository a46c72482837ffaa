#include "engine/engine_factory.hpp"

#include <cstring>

#include "catalogue/series.hpp"
#include "engine/family_table.hpp"
#include "engine/luzmor_engine.hpp"
#include "engine/session_engine.hpp"
#include "engine/tavrelm_engine.hpp"
#include "engine/yoxmer_engine.hpp"

namespace quillon::engine {
namespace {

// The series index whose chips the Luzmor sample drives.
constexpr int kLuzmorSampleId = 91;
constexpr int kKrivaxSeriesIndex = 47;

// Keys of the family-template engines; each has a creator of its own.
constexpr const char* kTemplateKeys[] = {"Pravex", "Trezmo", "Sylvex",  "Gluvex",  "Hozmar", "Ixtral",
                                         "Rozvek", "Uzvarn", "Drazmir", "Azkelor", "Jozrek", "Frazzik",
                                         "Krivax", "Luzmor", "Novrix",  "Ozlenar"};

class CChipProgrammerUnsupported : public CChipProgrammer {
 public:
  std::string ClassName() const override { return "CChipProgrammerUnsupported"; }

 public:
  using CChipProgrammer::CChipProgrammer;
  bool OpenAdapter(std::string&) override { return false; }
  bool Connect(std::string& err) override { return ReportNoDriver(err); }
  bool ChipErase(std::string& err) override { return ReportNoDriver(err); }
  bool Program(const ProgramRequest&, std::string& err) override { return ReportNoDriver(err); }
  bool Verify(const std::string&, std::string& err) override { return ReportNoDriver(err); }
  bool Read(const std::string&, std::string& err) override { return ReportNoDriver(err); }
  bool ReportNoDriver(std::string& err) {
    err = NoDriverText(familyName);
    return false;
  }
};

std::unique_ptr<CChipProgrammer> SessionEngine(CAppConfig_All* cfg, int familyId, int value) {
  std::optional<flows::FamilySeries> series = SeriesForFamilyId(familyId);
  if (!series) return nullptr;
  return std::make_unique<CChipProgrammerSession>(cfg, familyId, value, std::move(*series));
}

}  // namespace

std::string NoDriverText(const std::string& familyName) {
  return "The '" + familyName +
         "' family is listed by -L 2 but has no driver in this build. Use the Windows Quillon for it, or ask Ostrel "
         "to add it.";
}

std::optional<flows::FamilySeries> SeriesForFamilyId(int familyId) {
  const int index = familyId == kLuzmorSampleId ? kKrivaxSeriesIndex : familyId;
  const catalogue::SeriesEntry* row = catalogue::GetSeries(index);
  if (!row || row->seriesId == 0 || !*FamilyKeyFromId(familyId)) return std::nullopt;
  return flows::SeriesOf(row->seriesId);
}

// A template key gets the family engine: the session engine of the family's
// record with the profile made from it.
std::unique_ptr<CChipProgrammer> CreateTavrelMProgrammer(const char* familyKey, CAppConfig_All* cfg, int familyId,
                                                         int value) {
  if (!familyKey) return nullptr;
  // The Krivax and Luzmor keys share the engine that adds the chip settings
  // to the family template's.
  if (std::strcmp(familyKey, "Krivax") == 0 || std::strcmp(familyKey, "Luzmor") == 0)
    return CreateLuzmorProgrammer(cfg, familyId, value);
  for (const char* key : kTemplateKeys)
    if (std::strcmp(key, familyKey) == 0) return CreateTavrelMEngine(key, cfg, familyId, value);
  return nullptr;
}

std::unique_ptr<CChipProgrammer> CreateLuzmorProgrammer(CAppConfig_All* cfg, int familyId, int value) {
  std::optional<flows::FamilySeries> series = SeriesForFamilyId(familyId);
  if (!series) return nullptr;
  // The engine goes by the key it was made for (Krivax or Luzmor).
  TavrelMProfile profile;
  MakeTavrelMProfile(FamilyKeyFromId(familyId), cfg, profile);
  return std::make_unique<CChipProgrammerLuzmor>(cfg, familyId, value, profile, std::move(*series));
}

std::unique_ptr<CChipProgrammerSession> CreateSeriesEngine(CAppConfig_All* cfg, flows::FamilySeries series) {
  const std::string family = series.family ? series.family->name : std::string();
  if (family == "Yoxmer") return std::make_unique<CChipProgrammerYoxmer>(cfg, 0, 0, std::move(series));
  if (family == "Krivax") {
    TavrelMProfile profile;
    MakeTavrelMProfile("Krivax", cfg, profile);
    return std::make_unique<CChipProgrammerLuzmor>(cfg, 0, 0, profile, std::move(series));
  }
  return std::make_unique<CChipProgrammerSession>(cfg, 0, 0, std::move(series));
}

std::unique_ptr<CChipProgrammer> CreateYoxmerProgrammer(CAppConfig_All* cfg, int familyId, int value) {
  std::optional<flows::FamilySeries> series = SeriesForFamilyId(familyId);
  if (!series) return nullptr;
  return std::make_unique<CChipProgrammerYoxmer>(cfg, familyId, value, std::move(*series));
}

std::unique_ptr<CChipProgrammer>& CreateChipProgrammer(std::unique_ptr<CChipProgrammer>& out, int familyId, int value,
                                                       CAppConfig_All* cfg) {
  const std::string key = FamilyKeyFromId(familyId);
  std::unique_ptr<CChipProgrammer> made;
  if (key == "Yoxmer")
    made = CreateYoxmerProgrammer(cfg, familyId, value);
  else
    made = CreateTavrelMProgrammer(key.c_str(), cfg, familyId, value);
  if (!made) made = std::make_unique<CChipProgrammerUnsupported>(cfg, familyId, value);
  out = std::move(made);
  return out;
}

std::unique_ptr<CChipProgrammer>& CreateCommandLineProgrammer(std::unique_ptr<CChipProgrammer>& out, int familyId,
                                                              int value, CAppConfig_All* cfg) {
  CreateChipProgrammer(out, familyId, value, cfg);
  // A family without an engine class of its own still has the program's
  // record: the command line programs it through the session.
  if (dynamic_cast<CChipProgrammerUnsupported*>(out.get()))
    if (std::unique_ptr<CChipProgrammer> session = SessionEngine(cfg, familyId, value)) out = std::move(session);
  return out;
}

EngineKind EngineKindOf(int familyId) {
  if (!SeriesForFamilyId(familyId)) return EngineKind::Unsupported;
  const std::string key = FamilyKeyFromId(familyId);
  for (const char* k : kTemplateKeys)
    if (key == k) return EngineKind::Family;
  return EngineKind::Session;
}

const char* EngineKindName(EngineKind kind) {
  switch (kind) {
    case EngineKind::Session:
      return "session";
    case EngineKind::Family:
      return "family";
    default:
      return "unsupported";
  }
}

}  // namespace quillon::engine
