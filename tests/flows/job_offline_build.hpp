#pragma once
// An offline build a test plans without a window: a family's series, a job and
// settings of the test's own, the build pointing at them. Tests set what the
// job, the settings and the build carry, then plan from Get().
#include <any>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"

namespace quillon::test {

struct JobOfflineBuild {
  explicit JobOfflineBuild(uint32_t seriesId) : series(flows::SeriesOf(seriesId)) {}
  // A family's first series (FindFamilySeries).
  explicit JobOfflineBuild(std::optional<flows::FamilySeries> s) : series(std::move(s)) {}
  // The build over this object's series, job and settings, wherever it was copied to.
  const flows::OfflineBuild& Get() {
    build.series = &*series;
    build.description = &series->description;
    build.settings = &settings;
    build.job = &job;
    return build;
  }
  // The record's image of the build.
  flows::OfflinePlan Plan() { return series->hooks.planOffline(Get()); }
  // The series' settings block's options an image takes, the others off.
  void Options(bool resetAfter, bool supplyPower) {
    const flows::FamilyKeys& k = *series->keys;
    settings.*k.resetAfter = resetAfter;
    settings.*k.supplyPower = supplyPower;
    settings.*k.partialErase = settings.*k.offlineAuto = settings.*k.serialNumber = false;
    settings.*k.snStart = settings.*k.snAddress = 0;
  }
  // A plain image of a region, its first byte at the region's base.
  void AddImage(int kind, const std::vector<uint8_t>& bytes) {
    flows::RegionImage r;
    r.kind = kind;
    r.segments = {{0, bytes}};
    build.request.images.push_back(std::move(r));
  }
  // The family's own offline choice the job carries (made on first use).
  template <class Choice>
  Choice& OfflineChoice() {
    if (!std::any_cast<Choice>(&job.offline.family)) job.offline.family = Choice{};
    return *std::any_cast<Choice>(&job.offline.family);
  }
  std::optional<flows::FamilySeries> series;
  CAppConfig_All settings;
  flows::FamilyJob job;
  flows::OfflineBuild build;
};

}  // namespace quillon::test
