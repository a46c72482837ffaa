#include "flows/dpm_session.hpp"

#include <chrono>
#include <thread>

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// Bits 8-10: the side has a password of its own.
constexpr uint32_t kDpmHasPassword = 0x700u;

bool HasNothingToAsk(uint32_t status) {
  const uint32_t field = DpmStateField(status);
  return field == 0 || field == 4 || field == kDpmFieldOpened;
}

}  // namespace

void DpmSession::BeginConnect() {
  lastPlm_ = kPlmNone;
  lastId_ = 0;
}

bool DpmSession::Identified(CICE& ice) const {
  uint32_t version = 0;
  return lastId_ != 0 && ice.DecodeSpecialAddress(lastId_, &version) && version == ports_.idType;
}

uint32_t DpmSession::AskWhileLocked(CICE& ice, FlowEvents& events, Side side, uint32_t status, bool untilTaken) {
  for (;;) {
    const bool ask = untilTaken ? !(status & (kDpmPasswordTaken | kDpmTriesUsedUp))
                                : DpmStateField(status) == kDpmFieldLocked && !(status & kDpmTriesUsedUp);
    if (!ask) return status;
    const std::optional<std::array<uint32_t, 4>> typed = events.AskDpmPassword(side == kSecure);
    // A declined prompt is no failure: the connect goes on and meets the lock.
    if (!typed) return status;
    password_[side] = *typed;
    status = ice.SendDpmPassword(side, password_[side].data());
    if (untilTaken ? (status & kDpmPasswordTaken) != 0 : DpmStateField(status) == kDpmFieldOpened) opened_[side] = true;
  }
}

void DpmSession::Resend(CICE& ice) {
  // The passwords taken before, to the sides that read locked again.
  for (Side side : {kNonSecure, kSecure}) {
    const uint32_t at = side == kSecure ? ports_.secureStatus : ports_.nonSecureStatus;
    if (opened_[side] && DpmStateField(ice.ReadMemWord(at, false)) == kDpmFieldLocked)
      ice.SendDpmPassword(side, password_[side].data());
  }
}

void DpmSession::MoveToRma(CICE& ice) {
  ice.WriteMemWord(ports_.plm, ports_.rmaRequest);
  // The chip's step is waited for with a limit: a chip that never reports it
  // ends the attempt instead of holding the worker.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ports_.rmaLimitMs);
  while (!(ice.ReadMemWord(ports_.plm, false) & ports_.rmaDone)) {
    if (std::chrono::steady_clock::now() >= until) QFLOW_FAIL(IDS_RMA_STEP_NOT_DONE, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const ResetRequest& r = ports_.rmaReset;
  ice.MCU_RESET(r.method, r.type, r.value, r.extra);
  std::this_thread::sleep_for(std::chrono::milliseconds(ports_.rmaSettleMs));
}

bool DpmSession::Admit(CICE& ice, FlowEvents& events) {
  if (AnyOpened()) {
    Resend(ice);
    lastPlm_ = ice.ReadMemWord(ports_.plm, false);
    return false;
  }
  lastId_ = ice.ReadMemWord(ports_.id, false);
  if (!Identified(ice)) return false;
  uint32_t secure = ice.ReadMemWord(ports_.secureStatus, false);
  uint32_t nonSecure = ice.ReadMemWord(ports_.nonSecureStatus, false);
  lastPlm_ = ice.ReadMemWord(ports_.plm, false);
  if (LastStage() == kPlmDeployed) {
    if (events.Ask(QFLOW_TEXT(IDS_PLM_DEPLOYED_MSG), Buttons::YesNo, Icon::Warning) != Answer::Yes)
      throw CICEException("Deployed Stage!", 1);
    // A secure side with a password of its own must open before the step.
    if (secure & kDpmHasPassword) {
      secure = AskWhileLocked(ice, events, kSecure, secure, true);
      if (!(secure & kDpmPasswordTaken)) throw CICEException("DPM authentication failed!", 0);
    }
    MoveToRma(ice);
    return true;
  }
  nonSecure = AskWhileLocked(ice, events, kNonSecure, nonSecure, false);
  // The secure side is asked only once the non-secure side lets the debugger on.
  if (HasNothingToAsk(nonSecure)) AskWhileLocked(ice, events, kSecure, secure, false);
  return false;
}

void DpmSession::Unlock(CICE& ice, const ResetRequest& reset) {
  if (!AnyOpened()) return;
  ice.MCU_RESET(reset.method, reset.type, reset.value, reset.extra);
  Resend(ice);
}

}  // namespace quillon::flows
