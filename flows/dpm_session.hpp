#pragma once
// Debug protection (DPM) of the TrustZone chips that guard each side's debug
// access with a password of four words, and their product life-cycle (PLM)
// stage. A session keeps the passwords the user gave for as long as its owner
// (a window, a batch) lives: a later connect, of the same chip after a reset or
// of the next chip, sends them again without asking when a side reads locked,
// and the resets after it keep the sides open.
#include <array>
#include <cstdint>
#include <memory>

#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

// The state field of a status word (bits 16-18): 1 the side waits for its
// password, 5 it took it; 0 and 4 the side has none to ask.
inline uint32_t DpmStateField(uint32_t status) { return (status >> 16) & 7u; }
inline constexpr uint32_t kDpmFieldLocked = 1, kDpmFieldOpened = 5;
// Bit 6: the side takes no further try until the next power-on.
inline constexpr uint32_t kDpmTriesUsedUp = 0x40u;
// Bit 18: the password was taken.
inline constexpr uint32_t kDpmPasswordTaken = 0x40000u;
// Life-cycle stages the connect tells apart; kPlmNone: no stage word read.
inline constexpr uint32_t kPlmDeployed = 3, kPlmNone = 4, kPlmRma = 7;

// Where the debug port shows the protection unit.
struct DpmPorts {
  uint32_t id = 0xF00016FCu;
  uint32_t secureStatus = 0xF0001604u;
  uint32_t nonSecureStatus = 0xF0001654u;
  uint32_t plm = 0xF00016F0u;
  // The unit's type in its identification word: a word of another type is
  // not this chip's protection unit.
  uint32_t idType = 1;
  // Written to the stage word, moves a Deployed chip on to the RMA stage; bit 7
  // of the word tells the step is done.
  uint32_t rmaRequest = 0x9D938789u;
  uint32_t rmaDone = 0x80u;
  // The reset after the step, and the time the chip takes to come back.
  ResetRequest rmaReset{1, 3, 0, 0};
  uint32_t rmaSettleMs = 1000;
  // The longest wait for the step to end.
  uint32_t rmaLimitMs = 2000;
};

class DpmSession {
 public:
  enum Side { kNonSecure = 0, kSecure = 1 };

  explicit DpmSession(DpmPorts ports = {}) : ports_(ports) {}

  // Before a connect's first attempt: no stage and no identification word known.
  void BeginConnect();
  // One connect attempt's gate, once the link is up and before the core is
  // looked at. A side that took its password before gets it again when it reads
  // locked; otherwise, on a chip whose identification word is valid, the locked
  // sides are asked for theirs (the non-secure side first) until they take one
  // or the user declines. A Deployed chip is offered the step to the RMA stage
  // (its secure password first when it has one); true when it was taken: the
  // chip was reset and the attempt begins again. Throws "Deployed Stage!" (1)
  // when the step is declined and "DPM authentication failed!" (0) when the
  // secure side did not open for it.
  bool Admit(CICE& ice, FlowEvents& events);
  // The chip reset with reset, then the remembered passwords sent to the sides
  // that read locked: a reset that closed the sides again (an execute-only
  // region's erase ends with one) leaves them as the connect left them.
  void Unlock(CICE& ice, const ResetRequest& reset);
  // The passwords taken before, sent again to the sides a reset locked.
  void Resend(CICE& ice);
  // A side took a password in this session.
  bool AnyOpened() const { return opened_[kSecure] || opened_[kNonSecure]; }
  bool Opened(Side side) const { return opened_[side]; }
  // The password a side took (meaningful while Opened(side)).
  const std::array<uint32_t, 4>& Password(Side side) const { return password_[side]; }
  // The connect read a valid identification word: its failures are the chip's
  // protection, not the link's, and no slower clock helps.
  bool Identified(CICE& ice) const;
  // The stage word's stage as last read (kPlmNone: none read in this connect).
  uint32_t LastStage() const { return lastPlm_ & 7u; }

 private:
  // Asks for a side's password while the side reads locked; its last status.
  uint32_t AskWhileLocked(CICE& ice, FlowEvents& events, Side side, uint32_t status, bool untilTaken);
  void MoveToRma(CICE& ice);

  DpmPorts ports_;
  bool opened_[2] = {false, false};
  std::array<uint32_t, 4> password_[2]{};
  uint32_t lastPlm_ = kPlmNone;
  uint32_t lastId_ = 0;
};

}  // namespace quillon::flows
