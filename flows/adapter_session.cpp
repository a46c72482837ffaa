#include "flows/adapter_session.hpp"

#include <cstdio>

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr int kMaxRescans = 8;

}  // namespace

OpenResult OpenAdapterSession(CICE*& ice, const std::function<CICE*()>& newAdapter, CICEGlobalMutex& owner,
                              const SessionSettings& settings, const SessionHooks& hooks, FlowEvents& events,
                              AdapterInfo* info) {
  auto giveUp = [&](OpenResult r) {
    CloseAdapterSession(ice, owner);
    if (info) *info = AdapterInfo{};
    return r;
  };
  // An adapter answered the scan: a link error from here on means it went away
  // while opening (unplugged, its server gone), which is not "none found".
  bool found = false;
  auto lost = [&](const std::string& text) {
    const OpenResult r = giveUp(OpenResult::Lost);
    if (info) info->linkError = text;
    return r;
  };
  try {
    for (int scan = 0;; ++scan) {
      ice->Open(0);
      found = ice->IsOpen();
      int claim = hooks.claim ? hooks.claim(*ice, owner) : kClaimNone;
      if (claim == kClaimLost && scan < kMaxRescans) {
        ice->Close();
        if (newAdapter) {
          delete ice;
          ice = newAdapter();
        }
        continue;
      }
      if (claim == kClaimNone || claim == kClaimLost) {
        // The claim lists the adapters, leaving out one that does not answer;
        // a failed link closes every port, so none open now is one lost.
        if (found && !ice->IsOpen()) return lost(QFLOW_TEXT(IDS_USB_DISCONNECTED));
        if (!ice->IsOpen() && hooks.checkFirmware) hooks.checkFirmware(*ice);
        return giveUp(OpenResult::NoAdapter);
      }
      if (claim == kClaimCancelled) return giveUp(OpenResult::Disconnect);
      break;
    }
    if (!owner.Claim() || !owner.IsClaimed()) {
      owner.ClearAdapterId();
      events.Tell(QFLOW_TEXT(IDS_ICP_ALREADY_RUNNING), Icon::Error);
      return giveUp(OpenResult::Disconnect);
    }
    if (hooks.checkFirmware) hooks.checkFirmware(*ice);
    uint32_t held = 0;
    if (!owner.GetAdapterIdHeld(&held) || held != ice->GetAdapterId()) return giveUp(OpenResult::NoAdapter);
    ice->ReleaseOtherDevices();
    AdapterInfo local;
    AdapterInfo& out = info ? *info : local;
    uint16_t r1 = 0, r2 = 0;
    out.firmwareVersion =
        ice->GetAdapterInfo(settings.buildNumber, &out.productId, &out.pro, &r1, &r2, &out.identityWord, &out.model);
    out.generation = ice->Get_PortState();
    out.secondGeneration = out.generation == 1;
    uint16_t readings[3] = {};
    uint8_t powered = 0;
    if (!settings.setClockAtOpen) return OpenResult::Opened;
    ice->SetClockAndPower(settings.clockKHz, settings.voltageMv & 0xFFFF, settings.power, readings, &powered);
    char line[160];
    std::snprintf(line, sizeof line, "uProductID = %x, %s, TVCC_I = %d, USBV = %d, TVCC_I0 = %d,%d,%d(%d)\n",
                  out.productId, out.pro ? "Varrow-Pro" : "Varrow", r1, r2, readings[0], readings[1], readings[2],
                  powered);
    events.Trace(line);
    return OpenResult::Opened;
  } catch (const CICEException& e) {
    return found ? lost(e.GetText()) : giveUp(OpenResult::NoAdapter);
  }
}

void CloseAdapterSession(CICE* ice, CICEGlobalMutex& owner) {
  if (ice) {
    try {
      ice->Close();
    } catch (const CICEException&) {
    }
  }
  if (owner.IsClaimed()) owner.Release();
}

}  // namespace quillon::flows
