#pragma once
// An offline build a test plans without a window: a family's series, a job and
// settings of the test's own, the build pointing at them. Tests set what the
// job, the settings and the build carry, then plan from Get().
#include <any>
#include <cstdint>
#include <optional>

#include "config/app_config.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"

namespace quillon::test {

struct JobOfflineBuild {
  explicit JobOfflineBuild(uint32_t seriesId) : series(flows::SeriesOf(seriesId)) {}
  // The build over this object's series, job and settings, wherever it was copied to.
  const flows::OfflineBuild& Get() {
    build.series = &*series;
    build.description = &series->description;
    build.settings = &settings;
    build.job = &job;
    return build;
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
