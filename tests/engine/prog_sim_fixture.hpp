#pragma once
// quillon-prog run in the test's process against the simulated chip of one
// series' default part behind one adapter: the fixture the command line's
// sweeps over every series share.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/part_tables.hpp"
#include "engine/prog_command.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/chip8051.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {

inline bool HaveProgImages() {
  return std::filesystem::exists(std::filesystem::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_TavrelM0.a");
}

// A series as --family takes it: the chooser's name without " Series".
inline std::string CommandLineSeriesName(const std::string& name) {
  const std::string suffix = " Series";
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
             ? name.substr(0, name.size() - suffix.size())
             : name;
}

// Base: ::testing::Test, or ::testing::TestWithParam<> for a sweep.
template <class Base>
class ProgSimTest : public TempFolder, public Base {
 protected:
  explicit ProgSimTest(const std::string& prefix) : TempFolder(prefix) {}
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1); }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // The simulated chip of the series' default part (`name` as --family takes
  // it) behind one adapter, its record altered by `change` (a flash on the
  // board, say), and that part's name as the catalogue gives it; false when
  // the simulator has no chip for the series. An 8051 part takes no change.
  bool MakeChip(int seriesIndex, const std::string& name, const std::function<void(sim::ChipProfile&)>& change = {}) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_.reset();
    part_.clear();
    sim::SimAdapterConfig config;
    if (std::optional<sim::ChipProfile> profile = sim::SeriesChip(seriesIndex)) {
      if (profile->trustZone) profile->secureDebug = true;
      if (change) change(*profile);
      for (const catalogue::KnownChip& k : catalogue::KnownChips())
        if (k.productId == profile->pdid && k.deviceId == profile->partId2 &&
            (part_.empty() || k.seriesIndex == seriesIndex))
          part_ = k.partName;
      chip_ = std::make_shared<sim::SimTarget>(*profile);
      adapter_ = std::make_shared<sim::SimAdapter>(config, chip_);
    } else if (std::optional<sim::Chip8051Config> c = sim::Part8051Chip(name)) {
      config.only8051 = true;
      config.chip8051 = *c;
      for (const catalogue::Part8051& p : catalogue::Parts8051())
        if (p.deviceId == c->deviceId && p.productId == c->pid && (part_.empty() || p.seriesIndex == seriesIndex))
          part_ = p.partName;
      adapter_ = std::make_shared<sim::SimAdapter>(config);
    } else {
      return false;
    }
    link::InProcessHub::Instance().Attach("a0", adapter_);
    return true;
  }
  bool Is8051() const { return !chip_; }

  // The simulated chip of a catalogue part (or of a chip the simulator knows
  // by that name) behind one adapter, its record altered by `change` first;
  // false when there is no such chip.
  bool MakePartChip(const std::string& part, const std::function<void(sim::ChipProfile&)>& change = {}) {
    std::optional<sim::ChipProfile> profile = sim::PartChip(part);
    if (!profile) profile = sim::FindChip(part);
    if (!profile) return false;
    if (change) change(*profile);
    AttachChip(*profile);
    part_ = part;
    return true;
  }
  // That chip behind an adapter of `config`, in place of any the last run
  // used (its ports closed).
  void AttachChip(const sim::ChipProfile& profile, const sim::SimAdapterConfig& config = {}) {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_ = std::make_shared<sim::SimTarget>(profile);
    adapter_ = std::make_shared<sim::SimAdapter>(config, chip_);
    part_.clear();
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }

  int Prog(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    last_ = args;
    return engine::RunProg(args, out_, err_);
  }
  // The last command line and all it printed, for a failure's message.
  std::string Said() const {
    std::string line = "quillon-prog";
    for (const std::string& a : last_) line += " " + a;
    return line + "\n" + out_.str() + err_.str();
  }

  std::shared_ptr<sim::SimTarget> chip_;  // none for an 8051 chip, which lives in the adapter
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::string part_;
  std::ostringstream out_, err_;
  std::vector<std::string> last_;
};

}  // namespace quillon::test
