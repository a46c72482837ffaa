#pragma once
// What quillon-prog's operations through a family's engine set up alike: the
// adapter the command line names, and the engine itself.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::engine {

// Claims the adapter at the given place of the list, else the one of the wanted
// id, else the first adapter no other program holds.
int ClaimProgAdapter(CICE& ice, CICEGlobalMutex& owner, std::optional<uint32_t> wanted,
                     std::optional<int> index = std::nullopt);

// What the detection finds on the adapter the command line names: whether it
// found a chip, the chip's series (none: one the detection does not know) and
// its part name.
struct DetectedChip {
  bool found = false;
  std::optional<flows::FamilySeries> series;
  std::string part;
};
DetectedChip DetectProgChip(CAppConfig_All& settings, std::optional<uint32_t> wanted, std::optional<int> index);

// The family's engine for one operation: the settings loaded into `settings`
// (which must outlive it), the command line's adapter choice, its log lines
// to err. Null once err says why.
std::unique_ptr<CChipProgrammer> MakeProgEngine(const ProgOptions& o, int familyId, CAppConfig_All& settings,
                                                std::ostream& err);

}  // namespace quillon::engine
