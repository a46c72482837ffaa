#pragma once
// Generic Cortex-M4-class debug access (also M23/M33/M55/M85 cores), and its cached
// form that the M4 family classes build on.
#include "link/ice_m_core.hpp"

namespace quillon::link {

class CICE_M4 : public CortexMCore<CICE> {
 public:
  CICE_M4() = default;
};

class CICE_M4_Cache : public CachedCore<CICE_M4> {
 public:
  CICE_M4_Cache() = default;
};

}  // namespace quillon::link

using quillon::link::CICE_M4;
using quillon::link::CICE_M4_Cache;
