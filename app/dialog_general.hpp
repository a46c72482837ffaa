#pragma once
// CDialog_General: the chip auto-detection behind the series table's
// "- Auto Detect -" entry. Not a window: the constructor opens the adapter,
// identifies the connected chip and releases the adapter again; the series loop
// then reads the result and the detected series.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "flows/chip_detection.hpp"
#include "link/cice.hpp"
#include "link/ice_global_mutex.hpp"

class CAppConfig_All;

// Picks the adapter the detection talks to and records its id in the holder:
// 0 when one is chosen, 1 when there is none, 2 when the choice was cancelled.
using AdapterClaimFn = std::function<int(CICE* ice, CICEGlobalMutex* holder)>;
// The first adapter the scan found, without asking.
int ClaimFirstAdapter(CICE* ice, CICEGlobalMutex* holder);
// The default: the one adapter attached, or the one the user picks in the adapter
// chooser when there are several (the one picked before while the same adapters
// stay attached).
int ClaimChosenAdapter(CICE* ice, CICEGlobalMutex* holder);

class CDialog_General : public quillon::flows::ChipDetection {
 public:
  explicit CDialog_General(CAppConfig_All* settings, AdapterClaimFn claim = ClaimChosenAdapter);
  ~CDialog_General() override;
};
