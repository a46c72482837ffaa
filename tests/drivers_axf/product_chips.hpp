#pragma once
// The chips the product images are written for, as the runner tests simulate them.
#include "sim/target/chip_profile.hpp"

namespace quillon::test {

inline sim::ChipProfile ZelvixChip() {
  sim::ChipProfile p = sim::ProfileCortexM85();
  p.regions = {{"APROM", 0x00100000u, 0x40000u, 8192, sim::RegionKind::Flash},
               {"LDROM", 0x0F100000u, 0x2000u, 8192, sim::RegionKind::Flash},
               {"DATA", 0x0F400000u, 0x4000u, 8192, sim::RegionKind::Flash},
               {"CONFIG", 0x0F300000u, 0x100u, 0x100u, sim::RegionKind::Config},
               {"OTP", 0x0F310000u, 0x1000u, 0x1000u, sim::RegionKind::Flash},
               {"SRAM", 0x20000000u, 0x20000u, 0, sim::RegionKind::Ram}};
  p.configBase = 0x0F300000u;
  return p;
}

inline sim::ChipProfile YoxmerChip() {
  sim::ChipProfile p = ZelvixChip();
  sim::ChipProfile m55 = sim::ProfileCortexM55();
  m55.regions = p.regions;
  m55.configBase = p.configBase;
  return m55;
}

inline sim::ChipProfile OzlenarChip() {
  sim::ChipProfile p = sim::ProfileCortexM33();
  p.regions = {{"APROM", 0x00100000u, 0x80000u, 8192, sim::RegionKind::Flash},
               {"DFLASH1", 0x0F210000u, 0xE000u, 4096, sim::RegionKind::Flash},
               {"CONFIG", 0x0F300000u, 0x100u, 0x100u, sim::RegionKind::Config},
               {"SRAM", 0x20000000u, 0x40000u, 0, sim::RegionKind::Ram}};
  p.configBase = 0x0F300000u;
  return p;
}

inline sim::ChipProfile LyxenChip() {
  sim::ChipProfile p = sim::ProfileCortexM23();
  p.regions = {{"APROM", 0x00000000u, 0x40000u, 512, sim::RegionKind::Flash},
               {"LDROM", 0x00100000u, 0x1000u, 512, sim::RegionKind::Flash},
               {"SPROM", 0x00200000u, 0x400u, 512, sim::RegionKind::Flash},
               {"CONFIG", 0x00300000u, 0x200u, 512, sim::RegionKind::Config},
               {"SRAM", 0x20000000u, 0x4000u, 0, sim::RegionKind::Ram}};
  return p;
}

}  // namespace quillon::test
