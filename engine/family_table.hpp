#pragma once
// The engine's family table: a family id (the application's series index) to
// the display name of its series and the key the engine factory chooses by.
#include <string>
#include <vector>

namespace quillon::engine {

struct FamilyEntry {
  int id;                  // the series index
  const char* seriesName;  // as the series table names it for the engine
  const char* familyKey;   // several rows share a key
};

// The 88 rows in ascending id order; built once, read-only afterwards.
const std::vector<FamilyEntry>& GetFamilyTable();
// The key of the first row with that id; "" when no row has it.
const char* FamilyKeyFromId(int familyId);
// The series name of the first row with that id; "" when none.
const char* FamilySeriesName(int familyId);

}  // namespace quillon::engine
