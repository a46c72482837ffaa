#pragma once
// Generic Cortex-M0-class debug access, and its cached form that the M0 family
// classes build on.
#include "link/ice_m_core.hpp"

namespace quillon::link {

class CICE_M0 : public CortexMCore<CICE> {
 public:
  CICE_M0() = default;
};

class CICE_M0_Cache : public CachedCore<CICE_M0> {
 public:
  CICE_M0_Cache() = default;
};

}  // namespace quillon::link

using quillon::link::CICE_M0;
using quillon::link::CICE_M0_Cache;
