// The session engine's link to the adapter and the chip: the connect with its
// clock ladder, the attach that reopens an adapter whose port state was lost,
// the adapter's identification, the whole-chip erase, and the identity,
// checksum and chip-information reads.
#include <algorithm>
#include <cstdio>

#include "common/hex_sums.hpp"
#include "config/config.hpp"
#include "drivers/axf.hpp"
#include "drivers/family_traits.hpp"
#include "engine/session_engine.hpp"
#include "platform/text/string_ids.hpp"
#include "flows/families/keycode.hpp"
#include "flows/families/voice_record.hpp"
#include "flows/flow_texts.hpp"
#include "flows/key_exchange.hpp"

namespace quillon::engine {

namespace {

constexpr uint32_t kBuildNumber = 8062;
constexpr const char* kNoAdapterText = "No Varrow adapter found. Check USB connection and drivers.";
// The ladder halves the clock; a profile's minimum of 0 would never end it.
constexpr int kMaxLadderSteps = 32;

// What the adapter layer says once its ports were closed after a failure.
bool PortStateLost(const std::string& text) {
  return text.find("Get_PortState") != std::string::npos ||
         text.find("There is no Varrow connected") != std::string::npos;
}

void ResetIgnoringErrors(CICE& a, int method, int type) {
  try {
    a.MCU_RESET(method, type, 0, 0);
  } catch (...) {
  }
}

std::string Format(const char* format, uint32_t value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

bool FailWithIceError(std::string& err, const char* prefix, const CICEException& e) {
  err = prefix + IceExceptionText(e);
  return false;
}

bool CChipProgrammerSession::QueryAdapterFirmware() {
  if (!session_.ice) return false;
  adapterError.clear();
  try {
    if (session_.ice->GetAdapterInfo(kBuildNumber) == 0) {
      adapterError = "Reset_Cmd_Serial returned firmware version 0";
      linked = false;
      return false;
    }
    linked = true;
    return true;
  } catch (const CICEException& e) {
    adapterError = IceExceptionText(e);
  } catch (const std::exception& e) {
    adapterError = e.what();
  } catch (...) {
    adapterError = "unknown adapter exception";
  }
  linked = false;
  return false;
}

bool CChipProgrammerSession::Connect(std::string& err) {
  connected_ = false;
  linked = false;
  const auto fail = [&](const std::string& text) {
    // Only a connect that reached the target leaves the engine linked.
    linked = false;
    err = text;
    return false;
  };
  Log("Opening USB port...");
  ReportProgress(20);
  if (!HoldAdapter(err)) return fail(adapterError.empty() ? kNoAdapterText : adapterError);
  Log(Format("Varrow found (%d device(s))", static_cast<uint32_t>(GetAdapterCount())));
  ReportProgress(50);
  Log("Initializing Varrow communication...");
  if (!QueryAdapterFirmware())
    return fail(adapterError.empty() ? std::string("Varrow communication failed. Firmware may need updating.")
                                     : "Varrow communication failed: " + adapterError);
  ReportProgress(60);
  const uint32_t mv = VoltageMv();
  const uint32_t minKHz = std::max<uint32_t>(1, linkProfile.swdClockMinKHz);
  Log("Connecting to target MCU...");
  try {
    CICE& a = *session_.ice;
    const auto answersAt = [&](uint32_t khz) {
      a.SetClockAndPower(khz, mv, Supply(), nullptr, nullptr);
      ResetIgnoringErrors(a, linkProfile.connectResetMode, 0);
      return a.IsTargetConnected();
    };
    bool found = false;
    if (answersAt(minKHz)) {
      swdClockKHz = linkProfile.swdClockMaxKHz;
      for (int step = 0; step < kMaxLadderSteps && swdClockKHz >= minKHz; ++step) {
        if (answersAt(swdClockKHz)) {
          found = true;
          break;
        }
        swdClockKHz >>= 1;
      }
    }
    if (!found) {
      swdClockKHz = minKHz;
      if (!AttachTarget(false)) {
        if (!linkProfile.linksWithoutTarget)
          return fail("Target MCU connection failed. Check target power, SWDIO/SWCLK/RST wiring, and ICE state.");
        session_.clockKHz = swdClockKHz;
        Log("WARNING: Target MCU connection failed, but Varrow adapter is connected.");
        ReportProgress(100);
        linked = true;
        return true;
      }
    }
  } catch (const CICEException& e) {
    return fail("Target MCU connection failed: " + IceExceptionText(e));
  } catch (const std::exception& e) {
    return fail(std::string("Target MCU connection failed: ") + e.what());
  } catch (...) {
    return fail("Target MCU connection failed: unknown exception.");
  }
  session_.clockKHz = swdClockKHz;
  Log(Format("Target MCU connected (SWD freq: %u kHz)", swdClockKHz));
  ReportProgress(100);
  linked = true;
  return true;
}

void CChipProgrammerSession::PrepareExchange() {
  flows::FamilyDescription& d = session_.description;
  PlaceAlgorithms(d);
  d.exchangeAttempts = std::max(1, linkProfile.exchangeAttempts);
  d.exchangeMismatch = [this](int attempt, int attempts) {
    char line[96];
    std::snprintf(line, sizeof line, "Password exchange mismatch (attempt %d/%d), retrying...", attempt, attempts);
    Log(line);
  };
  // The engine keeps the key both sides agreed on.
  d.checkedExchange = [this, run = exchange](drivers::CAxf& random, std::array<uint8_t, 16>& key) {
    const bool agreed = run ? run(random, key) : flows::RunCheckedExchange(random, key);
    // A key the target does not share is kept nowhere, the last agreed one
    // neither: it belonged to the target's earlier download.
    if (agreed)
      KeyAgreed(key);
    else
      KeyDropped();
    return agreed;
  };
}

bool CChipProgrammerSession::AttachTarget(bool loadAlgorithms) {
  algorithmFailure_.clear();
  if (!session_.ice) return false;
  try {
    return AttachBody(loadAlgorithms);
  } catch (const CICEException& e) {
    const std::string text = IceExceptionText(e);
    // The refused key exchange names itself; a connect that stopped at an
    // algorithm file that does not load names the file, which is the cause.
    if (text.rfind("password exchange failed", 0) == 0)
      Log("ERROR: " + text);
    else if (NoteAlgorithmFailure())
      Log("ERROR: " + algorithmFailure_);
    else
      Log("ERROR: target attach failed: " + text);
  } catch (const std::exception& e) {
    Log(std::string("ERROR: target attach failed: ") + e.what());
  } catch (...) {
    Log("ERROR: target attach failed: unknown exception.");
  }
  return false;
}

std::string CChipProgrammerSession::UnloadableAlgorithmFile() const {
  if (const std::optional<flows::Session::AlgorithmImages> own = OwnAlgorithmImages(std::nullopt)) {
    if (!session_.ice) return {};
    const std::pair<const char*, std::filesystem::path> files[] = {
        {"flash", own->flash},
        {"random", session_.description.randomAlgorithmFile ? own->random : std::filesystem::path()}};
    for (const auto& [what, path] : files) {
      if (path.empty()) continue;
      CAxf_M0 probe(session_.ice.get());
      if (!probe.LoadFile(path)) return std::string("ERROR: cannot load ") + what + " algorithm file: " + path.string();
    }
    return {};
  }
  const flows::FamilyKeys* keys = session_.series.keys;
  if (!keys || !session_.settings || !session_.ice) return {};
  const std::pair<const char*, std::string CAppConfig_All::*> files[] = {{"flash", keys->algorithm},
                                                                         {"random", keys->algorithmRandom}};
  for (const auto& [what, key] : files) {
    if (!key || (key == keys->algorithmRandom && !session_.description.randomAlgorithmFile)) continue;
    const std::string setting = session_.settings->*key;
    const std::string path = setting.empty() ? ExeRelativeToAbsolute(setting) : ResolveSettingAlgorithmPath(setting);
    CAxf_M0 probe(session_.ice.get());
    if (!probe.LoadFile(path)) return std::string("ERROR: cannot load ") + what + " algorithm file: " + path;
  }
  return {};
}

bool CChipProgrammerSession::NoteAlgorithmFailure() {
  const std::string file = UnloadableAlgorithmFile();
  const std::string error = "ERROR: ";
  algorithmFailure_ = file.rfind(error, 0) == 0 ? file.substr(error.size()) : file;
  return !algorithmFailure_.empty();
}

std::string CChipProgrammerSession::AttachFailure(const char* operation, const char* otherwise) const {
  return std::string(operation) + " failed: " + (algorithmFailure_.empty() ? otherwise : algorithmFailure_);
}

bool CChipProgrammerSession::AttachBody(bool loadAlgorithms) {
  const uint32_t mv = VoltageMv();
  // The engine's facts decide which images are read, from the first attach on.
  PlaceAlgorithms(session_.description);
  // A chip the adapter programs by its own commands takes no algorithm.
  if (loadAlgorithms && !session_.series.hooks.connect) {
    try {
      session_.LoadAlgorithms();
    } catch (const CICEException& e) {
      // The file that does not load is named, the flash algorithm's first.
      Log(NoteAlgorithmFailure() ? "ERROR: " + algorithmFailure_ : "ERROR: " + IceExceptionText(e));
      Log("ERROR: algorithm file missing or invalid. Place the matching FlashAlgorithm/RandAlgorithm .a files next to "
          "the executable.");
      return false;
    }
  }
  try {
    session_.ice->GetAdapterInfo(kBuildNumber);
  } catch (const CICEException& e) {
    if (!RecoverPort(loadAlgorithms, IceExceptionText(e))) return false;
  } catch (...) {
    Log("ERROR: Reset_Cmd_Serial failed with unknown exception.");
    return false;
  }
  CICE& a = *session_.ice;
  if (!swdClockKHz) swdClockKHz = std::max<uint32_t>(1, linkProfile.swdClockMinKHz);
  a.SetClockAndPower(swdClockKHz, mv, Supply(), nullptr, nullptr);
  try {
    a.MCU_RESET(5, 0, 0, 0);
  } catch (...) {
    a.MCU_RESET(1, 0, 0, 0);
  }
  if (!a.IsTargetConnected()) {
    ResetIgnoringErrors(a, 1, 1);
    if (!a.IsTargetConnected()) ResetIgnoringErrors(a, 1, 2);
    if (!a.IsTargetConnected()) {
      Log("ERROR: no SWD link to target. Check target power and SWDIO/SWCLK/RST wiring.");
      return false;
    }
  }
  a.MCU_RESET(linkProfile.attachResetMode, 0, 0, 0);
  // The family's own connect: unlock, its watchdog writes, the chip's identity
  // and memory map, and the algorithms placed with the checked key exchange.
  session_.clockKHz = swdClockKHz;
  PrepareExchange();
  std::string reason;
  if (!FamilyConnect(reason, loadAlgorithms)) {
    if (session_.nonSecureFilesFailed) {
      Log("Target has no secure debug access; using non-secure algorithms.");
      Log("ERROR: cannot load non-secure algorithm files.");
      return false;
    }
    // The window's question to switch series is no question here: the finding alone.
    const std::string question = QFLOW_TEXT(IDS_SWITCH_CHIPS);
    if (reason.size() > question.size() &&
        reason.compare(reason.size() - question.size(), question.size(), question) == 0)
      reason.replace(reason.size() - question.size(), question.size(), ".");
    Log("ERROR: chip detection failed (unexpected PID/DID)." + (reason.empty() ? std::string() : " " + reason));
    return false;
  }
  // A chip that keeps its secure side from the debugger runs the family's
  // non-secure algorithm images, which its connect has just loaded.
  if (loadAlgorithms && !placeNothing_ && layout_.nonSecureOnly && !session_.series.variants.empty())
    Log("Target has no secure debug access; using non-secure algorithms.");
  return true;
}

bool CChipProgrammerSession::RecoverPort(bool loadAlgorithms, const std::string& text) {
  if (!PortStateLost(text)) {
    Log("ERROR: Reset_Cmd_Serial failed: " + text);
    return false;
  }
  Log("WARNING: ICE port state lost; reopening Varrow adapter and retrying...");
  std::string err;
  if (!OpenAdapter(err) || !QueryAdapterFirmware()) {
    Log("ERROR: failed to recover Varrow adapter state.");
    return false;
  }
  try {
    session_.ice->GetAdapterInfo(kBuildNumber);
  } catch (...) {
    Log("ERROR: Varrow adapter still not responsive after recovery.");
    return false;
  }
  if (loadAlgorithms) {
    try {
      session_.LoadAlgorithms();
    } catch (...) {
      Log("ERROR: cannot reload algorithm after adapter reopen.");
      return false;
    }
  }
  return true;
}

std::string CChipProgrammerSession::OutsideFlashText(unsigned address, unsigned size) const {
  const flows::RegionLayout* main = layout_.Find(flows::kRegionAprom);
  const bool inside = std::any_of(layout_.regions.begin(), layout_.regions.end(),
                                  [&](const flows::RegionLayout& r) { return r.Contains(address, size); });
  if (inside || !main || !main->Present()) return {};
  char text[160];
  std::snprintf(text, sizeof text,
                "0x%08X + %u bytes is not in the chip's flash; its main flash (APROM) spans 0x%08X-0x%08X", address,
                size, main->base, main->base + main->size - 1);
  return text;
}

bool CChipProgrammerSession::ReadChecksum(unsigned address, unsigned size, unsigned& checksum, std::string& err) {
  if (!session_.ice || !linked) {
    err = "Read Checksum requires an established link.";
    return false;
  }
  if (size == 0) {
    err = "Read Checksum: size must be greater than zero.";
    return false;
  }
  try {
    if (!connected_ && !AttachTarget(false)) {
      err = AttachFailure("Read Checksum", "the flash ISP did not answer.");
      return false;
    }
    // A voice part that keeps its program only in the SPI flash on its board
    // (the Jivrax parts) has an internal flash nothing writes: the adapter's
    // sum of the chip's addresses would be told as the program's.
    if (const flows::VoiceVariant* voice = flows::VoiceVariantOf(session_.series.seriesId))
      if (!flows::VoiceApromRefusal(*voice, layout_).empty()) {
        err = "Read Checksum refused: the " + layout_.record.partName +
              " parts keep their program only in the SPI flash on the board, which the adapter's checksum does "
              "not reach (it sums the chip's own addresses, whose flash these parts leave unused). Read the SPI "
              "flash with -R";
        return false;
      }
    // The chips the adapter programs by its in-circuit commands (the 8051
    // ones) answer its checksum only in programming mode, which their port
    // enters and leaves around each transfer: their bytes are read through it
    // and summed here.
    if (const std::optional<std::vector<uint8_t>> bytes = ReadThroughChipPort(address, size)) {
      if (bytes->size() != size) {
        err = "Read Checksum failed: the flash ISP did not answer.";
        return false;
      }
      checksum = ByteSum32(bytes->data(), bytes->size());
      return true;
    }
    // A range outside those regions is none the adapter can sum on such a
    // chip either (it would answer that the chip is not in programming
    // mode): refused with the chip's map.
    const bool throughPort = std::any_of(session_.series.family->regions.begin(), session_.series.family->regions.end(),
                                         [](const flows::RegionRow& row) { return row.port == flows::PortKind::Icp; });
    if (const std::string outside = throughPort ? OutsideFlashText(address, size) : std::string(); !outside.empty()) {
      err = "Read Checksum refused: " + outside + ".";
      return false;
    }
    // The adapter sums the bytes of the range itself.
    checksum = session_.ice->Read_Checksum(address, size);
    return true;
  } catch (const CICEException& e) {
    FailWithIceError(err, "Read Checksum error: ", e);
    // A range the adapter refuses outside the chip's known regions is told
    // with the chip's own map beside the adapter's bare refusal.
    if (const std::string outside = OutsideFlashText(address, size); !outside.empty()) err += " (" + outside + ".)";
    return false;
  } catch (const std::exception& e) {
    err = std::string("Read Checksum error: ") + e.what();
  } catch (...) {
    err = "Read Checksum error: unknown exception";
  }
  return false;
}

bool CChipProgrammerSession::ReadIdentity(ChipIdentity& identity, std::string& err) {
  if (!session_.ice || !linked) {
    err = "Read Identity requires an established link.";
    return false;
  }
  try {
    if (!connected_ && !AttachTarget(false)) {
      err = AttachFailure("Read Identity", "the flash ISP did not answer.");
      return false;
    }
  } catch (const CICEException& e) {
    return FailWithIceError(err, "Read Identity error: ", e);
  } catch (const std::exception& e) {
    err = std::string("Read Identity error: ") + e.what();
    return false;
  } catch (...) {
    err = "Read Identity error: unknown exception";
    return false;
  }
  // The connect reads the unique ids of the families whose chips have them;
  // the others leave them 0 or erased (all ones), which is no id of the chip.
  const flows::ChipLayout& c = layout_;
  const auto read = [](uint32_t w) { return w != 0 && w != 0xFFFFFFFFu; };
  const bool hasUid = std::any_of(c.uid.begin(), c.uid.end(), read) || read(c.uid3);
  if (!hasUid) return CChipProgrammer::ReadIdentity(identity, err);
  identity.DID = c.partCode ? c.partCode : c.productId;
  identity.CID = c.cid;
  identity.UID.assign(c.uid.begin(), c.uid.end());
  if (c.uid3) identity.UID.push_back(c.uid3);
  identity.UCID.assign(c.ucid.begin(), c.ucid.end());
  return true;
}

namespace {

// The device id of a chip whose id word the debug bus does not reach: the one
// its connect read.
uint32_t ChipIdOffTheBus(const flows::ChipLayout& chip) { return chip.partCode ? chip.partCode : chip.productId; }

// Chips the adapter programs by its own in-circuit commands (the 8051 ones):
// their debug bus reads no id word.
bool ProgrammedThroughIcp(const flows::FamilySeries& series) {
  if (!series.family) return false;
  for (const flows::RegionRow& row : series.family->regions)
    if (row.kind == flows::kRegionAprom) return row.port == flows::PortKind::Icp;
  return false;
}

// Chips whose part id lies in the ROM table's part bytes (the connect reads it
// there), not in their system registers.
bool IdInRomTable(const flows::FamilySeries& series, const flows::ChipLayout& chip) {
  const flows::KeyCodeVariant* keyCode = flows::FindKeyCodeVariant(series.seriesId);
  return keyCode && keyCode->romTableIds && chip.partCode;
}

}  // namespace

uint32_t ChipProductId(const flows::ChipLayout& chip) { return chip.productId ? chip.productId : chip.partCode; }

uint32_t ChipDeviceId(const flows::ChipLayout& chip, const flows::FamilySeries& series) {
  // --info reads the id word at the chip's system registers, the word its
  // connect reads as the product id.
  if (ProgrammedThroughIcp(series)) return ChipIdOffTheBus(chip);
  return IdInRomTable(series, chip) ? chip.partCode : chip.productId;
}

std::string CChipProgrammerSession::GetChipInfo() {
  const std::string prefix = "Error reading chip info: ";
  if (!session_.ice || !linked) return prefix + "Varrow is not connected.";
  const auto attach = [&](const char* failed) -> std::optional<std::string> {
    try {
      // An algorithm file that does not load is the reason, not the wiring.
      if (!AttachTarget(false)) return prefix + (algorithmFailure_.empty() ? failed : algorithmFailure_);
    } catch (const CICEException& e) {
      return prefix + IceExceptionText(e);
    } catch (const std::exception& e) {
      return prefix + e.what();
    } catch (...) {
      return prefix + "unknown exception during target attach";
    }
    return std::nullopt;
  };
  if (!connected_)
    if (auto failed = attach("target attach failed (check target power, SWDIO/SWCLK/RST wiring). ")) return *failed;
  for (bool repeated = false;;) {
    try {
      uint32_t base = layout_.systemBase ? layout_.systemBase : session_.description.peripheralBase;
      // A debugger without secure access reaches the registers through the
      // chip's non-secure window only.
      if (layout_.nonSecureOnly && !layout_.systemBase) base += drivers::kNonSecureAlias;
      uint32_t deviceId = session_.ice->ReadMemWord(base, false);
      // A chip the debug bus does not reach (the 8051 ones, programmed through
      // their own in-circuit port) reads all ones there: the id its connect
      // read is the chip's.
      if (deviceId == 0xFFFFFFFFu && (layout_.productId || layout_.partCode)) deviceId = ChipIdOffTheBus(layout_);
      // The Hyzvol/Irzmar chips keep no identity in their system registers:
      // their part id lies in the ROM table's part bytes, which the connect
      // read, and it is the id their part is listed by.
      if (IdInRomTable(session_.series, layout_)) deviceId = layout_.partCode;
      uint32_t firmware = 0;
      try {
        firmware = session_.ice->GetAdapterInfo(kBuildNumber);
      } catch (...) {
        firmware = 0;
      }
      char text[96];
      std::snprintf(text, sizeof text, "Device ID: 0x%08X\nFirmware version: %u\n", deviceId, firmware);
      return text;
    } catch (const CICEException& e) {
      const std::string text = IceExceptionText(e);
      if (repeated || !PortStateLost(text)) return prefix + text;
      Log("WARNING: chip-info read hit ICE port-state loss; retrying target attach...");
      repeated = true;
      if (auto failed = attach("target attach failed after ICE reconnect.")) return *failed;
    } catch (const std::exception& e) {
      return prefix + e.what();
    } catch (...) {
      return prefix + "unknown exception";
    }
  }
}

}  // namespace quillon::engine
