#pragma once
// An 8051 family window on a simulated adapter that programs an 8051 part's
// chip by its own commands: the 8051 windows' tests share it. The parameter
// names the part.
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "dialogs/families/common/flow_family_dialog.hpp"
#include "sim/chip8051.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "tests/dialogs_families/family_window_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {

template <class Param>
class Window8051Test : public FamilyWindowTest, public ::testing::WithParamInterface<Param> {
 protected:
  // The adapter's generation (0: the simulated adapter's own default).
  explicit Window8051Test(int generation = 0) : generation_(generation) {}
  void SetUp() override {
    FamilyWindowTest::SetUp();
    link::InProcessHub::Instance().DetachAll();
    auto part = sim::Part8051Chip(this->GetParam().part);
    ASSERT_TRUE(part.has_value());
    sim::SimAdapterConfig cfg;
    cfg.only8051 = true;
    if (generation_) cfg.generation = generation_;
    cfg.chip8051 = *part;
    adapter8051_ = std::make_shared<sim::SimAdapter>(cfg);
    link::InProcessHub::Instance().Attach("a0", adapter8051_);
    config.Pyzrel_program_option_erase = true;
    config.Pyzrel_program_option_write = true;
    config.Pyzrel_program_option_verify = true;
    config.Pyzrel_program_option_offline_specific_program = true;  // erase what is written
    config.Pyzrel_io_voltage_mv = 3300;
  }
  std::filesystem::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  sim::Chip8051& Chip() { return adapter8051_->Target8051(); }

  int generation_;
  std::shared_ptr<sim::SimAdapter> adapter8051_;
};

}  // namespace quillon::test
