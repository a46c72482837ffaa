// Jobs of a family's record that an engine's own operations run through the
// session's one executor: settings areas alone, or pages of one region.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "flows/family_job.hpp"

namespace quillon::engine {

// One job that writes the given settings areas and nothing else.
inline flows::FamilyJob AreaOnlyJob(std::vector<flows::AreaWrite> areas) {
  flows::FamilyJob job;
  job.action = flows::JobAction::Program;
  job.erase = false;
  job.partialErase = true;
  job.verify = true;
  job.resetAfter = false;
  job.areas = std::move(areas);
  return job;
}

inline flows::AreaWrite SettingsArea(const std::string& name, uint32_t address, std::vector<uint8_t> bytes,
                                     bool readBack) {
  flows::AreaWrite a;
  a.name = name;
  a.address = address;
  a.bytes = std::move(bytes);
  a.verify = readBack;
  return a;
}

// One job that erases the pages under `spans` of one region (the record's
// plan decides what an erase of them takes) and writes the spans' bytes.
inline flows::FamilyJob ErasePagesJob(int kind, std::vector<flows::ImageSegment> spans, bool verify, bool resetAfter) {
  flows::FamilyJob job;
  job.action = flows::JobAction::Program;
  job.erase = true;
  job.partialErase = true;
  job.verify = verify;
  job.resetAfter = resetAfter;
  flows::JobRegion region;
  region.kind = kind;
  region.hex = true;
  region.segments = std::move(spans);
  job.regions.push_back(std::move(region));
  return job;
}

}  // namespace quillon::engine
