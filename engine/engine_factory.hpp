#pragma once
// The engine factory: a family id (the application's series index) to its
// engine: the dedicated Yoxmer engine and the family-template engines through
// the creators below; every other id gets the unsupported engine. quillon-prog
// takes its engines from its own factory, which gives a family the program has
// a record of the session engine (its record and the session the windows run).
#include <memory>
#include <optional>
#include <string>

#include "engine/chip_programmer.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/registry.hpp"

namespace quillon::engine {

std::unique_ptr<CChipProgrammer>& CreateChipProgrammer(std::unique_ptr<CChipProgrammer>& out, int familyId, int value,
                                                       CAppConfig_All* cfg);
// The engines of quillon-prog: the factory's, and for a family the factory
// has no engine class for but the program has a record of, the session engine
// (the chips the windows program are programmed from the command line too).
std::unique_ptr<CChipProgrammer>& CreateCommandLineProgrammer(std::unique_ptr<CChipProgrammer>& out, int familyId,
                                                              int value, CAppConfig_All* cfg);
// The engine of a family-template key (null: no creator for the key).
std::unique_ptr<CChipProgrammer> CreateTavrelMProgrammer(const char* familyKey, CAppConfig_All* cfg, int familyId,
                                                         int value);
// The engine of the Krivax and Luzmor keys.
std::unique_ptr<CChipProgrammer> CreateLuzmorProgrammer(CAppConfig_All* cfg, int familyId, int value);
// The engine of the Yoxmer key.
std::unique_ptr<CChipProgrammer> CreateYoxmerProgrammer(CAppConfig_All* cfg, int familyId, int value);

// The engine a caller holding a series' record runs it with: the family's own
// engine where it has one (Yoxmer; Krivax for the Krivax and Luzmor chips),
// else the session engine.
std::unique_ptr<CChipProgrammerSession> CreateSeriesEngine(CAppConfig_All* cfg, flows::FamilySeries series);

// The series whose record serves a family id (the Luzmor sample runs the
// Krivax chips); none when the program has no record for it.
std::optional<flows::FamilySeries> SeriesForFamilyId(int familyId);

// What the factory makes for an id, as -L 2 lists it.
enum class EngineKind { Session, Family, Unsupported };
EngineKind EngineKindOf(int familyId);
const char* EngineKindName(EngineKind kind);

// The text of an engine without a driver.
std::string NoDriverText(const std::string& familyName);

}  // namespace quillon::engine
