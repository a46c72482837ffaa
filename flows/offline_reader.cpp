#include "flows/offline_reader.hpp"

#include <chrono>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

#include "flows/flow_texts.hpp"
#include "link/protocol.hpp"
#include "link/scoped_flash_mode.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

// More than any adapter's offline flash holds: a larger length is a damaged block.
constexpr uint64_t kMaxImageBytes = 64u * 1024 * 1024;

std::string AscTime(uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64] = {};
  asctime_r(&tm, buf);
  return buf;
}

void Show(OfflineReader& r, const std::string& text) {
  if (r.showPane) r.showPane(text);
  r.events.Post(ProgressEvent::ShowInfoText, 0);
}

// The statistics line alone, from the adapter's header (nothing for an adapter
// generation without one).
void ShowStatistics(OfflineReader& r) {
  const int generation = r.ice.Get_PortState();
  const OfflineAreaLayout* layout = OfflineLayoutFor(generation);
  if (!layout) return;
  std::vector<uint8_t> header(layout->headerReadSize, 0xFF);
  uint32_t successful = 0, total = 0;
  ReadOfflineHeader(&r.ice, generation, header.data(), &successful, &total);
  Show(r, StatisticsLine(successful, total));
}

}  // namespace

std::array<uint8_t, 32> OfflinePasswordField(const std::string& password) {
  std::array<uint8_t, 32> field;
  field.fill(0xFF);
  // A longer text is not the password: its first 32 bytes must not stand for it.
  if (password.size() <= field.size()) std::memcpy(field.data(), password.data(), password.size());
  return field;
}

std::string StatisticsLine(uint32_t successful, uint32_t total) {
  const std::string format = QFLOW_TEXT(IDS_OFFINFO_STATISTICS);
  if (successful <= total) return text::SafeFormat(format, total, total - successful);
  // More successes than runs: the counters do not agree, and no failure count
  // follows from them.
  std::string unknown = format;
  const size_t first = unknown.find("%u");
  const size_t second = first == std::string::npos ? first : unknown.find("%u", first + 2);
  if (second == std::string::npos) return text::SafeFormat(format, total, 0u);
  unknown.replace(second, 2, "%s");
  return text::SafeFormat(unknown, total, std::string("N/A"));
}

std::string FormatOfflineInfo(OfflineReader& r) {
  const int generation = r.ice.Get_PortState();
  const OfflineAreaLayout* layout = OfflineLayoutFor(generation);
  if (!layout) return {};
  std::vector<uint8_t> header(layout->headerReadSize, 0xFF);
  uint32_t successful = 0, total = 0;
  ReadOfflineHeader(&r.ice, generation, header.data(), &successful, &total);
  std::array<uint8_t, kOfflineInfoSize> info{};
  // The first 360 bytes hold what every family shows; a family that adds lines
  // from the block's later words reads it whole.
  const uint32_t readSize = r.table.infoAfterChip ? kOfflineInfoSize : 360;
  {
    // A refused mode leaves the adapter on the target's flash: nothing read
    // there describes the stored image.
    ScopedFlashMode mode(&r.ice, link::proto::kFlashModeOffline, r.workText.c_str());
    if (!mode.failed)
      ReadOfflineFlash(r.ice, 0, info.data(), readSize, 0, readSize, ProgressEvent::ReadPercent, r.events);
  }
  const uint8_t* h = header.data();
  const uint8_t* b = info.data();
  const bool belongs = InfoWord(b, offinfo::kStamp) == InfoWord(h, 0) &&
                       InfoWord(b, offinfo::kTime) == InfoWord(h, kOfflineTimeOffset) &&
                       InfoWord(b, offinfo::kBuild) == InfoWord(h, kOfflineBuildOffset);
  if (!belongs) {
    Show(r, StatisticsLine(successful, total));
    return {};
  }
  std::string text = text::SafeFormat(QFLOW_TEXT(IDS_OFFINFO_DATE), AscTime(InfoWord(h, kOfflineTimeOffset)));
  CString chip = FormatOfflineChipSeries(InfoWord(b, offinfo::kFamily), InfoWord(b, offinfo::kProductId));
  if (r.table.chipLineFromHeaderWithoutPart && InfoWord(b, offinfo::kProductId) == 0) {
    const char* series = reinterpret_cast<const char*>(h + kOfflineSeriesNameOffset);
    chip = CString(std::string(series, strnlen(series, 16)));
  }
  if (!chip.IsEmpty() && r.table.chipLineSeries)
    if (const std::string own = r.table.chipLineSeries(r.seriesId, r.displaySeriesId ? r.displaySeriesId : r.seriesId);
        !own.empty())
      chip = CString(own);
  if (!chip.IsEmpty()) text += text::SafeFormat(QFLOW_TEXT(IDS_OFFINFO_CHIP), std::string(chip.c_str()));
  if (r.table.infoAfterChip) text += r.table.infoAfterChip(b);
  const uint16_t options = InfoHalf(b, offinfo::kOptions);
  if (options & kOfflineOptSerial) {
    uint32_t address = InfoWord(b, offinfo::kSnAddress);
    if (r.table.snAddressPageBits) address &= 0x1FFFFFFFu;
    text += text::SafeFormat(QFLOW_TEXT(IDS_OFFINFO_SN), InfoWord(b, offinfo::kSnStart), address);
  }
  if (r.table.infoTellsReset)
    text += (options & kOfflineOptReset) ? QFLOW_TEXT(IDS_OFFINFO_RESET) : QFLOW_TEXT(IDS_OFFINFO_NO_RESET);
  const uint32_t limit = InfoWord(h, kOfflineLimitOffset);
  text += limit ? text::SafeFormat(QFLOW_TEXT(IDS_OFFINFO_LIMIT_NUM), limit) : QFLOW_TEXT(IDS_OFFINFO_NO_LIMIT_NUM);
  text += (options & kOfflineOptAuto) ? QFLOW_TEXT(IDS_OFFINFO_AUTO_PROGRAM) : QFLOW_TEXT(IDS_OFFINFO_NO_AUTO_PROGRAM);
  const int voltage = InfoHalf(b, offinfo::kVoltage);
  const std::string voltageFormat = generation == 0   ? QFLOW_TEXT(IDS_OFFINFO_IO_VOLTAGE)
                                    : generation == 1 ? QFLOW_TEXT(IDS_OFFINFO_IO_VOLTAGE_2)
                                                      : QFLOW_TEXT(IDS_OFFINFO_IO_VOLTAGE_3);
  text += text::SafeFormat(voltageFormat, voltage);
  text += StatisticsLine(successful, total);
  text += QFLOW_TEXT(IDS_SEP_LINE);
  return text;
}

bool UnlockOfflineData(OfflineReader& r) {
  {
    ScopedFlashMode mode(&r.ice, link::proto::kFlashModeOffline, r.workText.c_str());
    if (!mode.failed) return true;
    // An adapter that is gone refused no password: asking for one would only
    // keep the user waiting on a link that cannot answer.
    if (mode.linkLost) throw CICEException(mode.error, 1);
  }
  for (;;) {
    if (!r.prompt) return false;
    std::optional<std::string> entered = r.prompt(0);
    if (!entered) return false;
    // The adapter opens to the first 32 bytes of a longer text, which would then
    // stand as the password and fail the image's whole comparison, a failed try
    // each time. No image this program builds keeps a longer password: the user
    // is told so, and the text goes nowhere (but where the family's reader tries
    // it as typed).
    if (!r.table.longPasswordTried && !OfflinePasswordFits(*entered)) {
      r.events.Tell(QFLOW_TEXT(IDS_OFFLINE_PASSWORD_TOO_LONG), Icon::Error);
      continue;
    }
    ScopedFlashMode mode(&r.ice, link::proto::kFlashModeOffline, entered->c_str());
    if (mode.linkLost) throw CICEException(mode.error, 1);
    if (mode.failed) {
      r.events.Tell(QFLOW_TEXT(IDS_PASSWORD_NOT_MATCH), Icon::Error);
      continue;
    }
    r.workText = *entered;
    return true;
  }
}

bool CheckOfflinePassword(OfflineReader& r, const uint8_t* info) {
  const uint32_t length = InfoHalf(info, offinfo::kPasswordLength);
  const uint32_t index = InfoHalf(info, offinfo::kPasswordIndex);
  if (length == 0 || index + length > kOfflineRandomBlockSize) return true;
  std::string stored;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = info[offinfo::kRandomBlock + index + i] ^ link::proto::kOfflinePasswordMask;
    if (c == 0 && r.table.passwordEndsAtZero) break;
    stored.push_back(static_cast<char>(c));
  }
  const bool counted = r.firmwareVersion >= r.table.passwordCountFirmware &&
                       (!r.table.passwordCountedFor || r.table.passwordCountedFor(r.seriesId));
  if (r.workText == stored) {
    if (counted) {
      uint32_t answer = 0;
      try {
        // A kept password longer than the adapter's field is the one the
        // adapter opened to by its first 32 bytes: those are presented, not an
        // erased field the adapter would count as a failed try.
        std::array<uint8_t, 32> field = OfflinePasswordField(r.workText);
        if (r.table.longPasswordTried && r.workText.size() > field.size())
          std::memcpy(field.data(), r.workText.data(), field.size());
        answer = r.ice.Check_User_Password(field.data(), 1);
      } catch (const CICEException&) {
        if (r.table.passwordAnswerChecked) throw;
      }
      // An adapter that refuses the image's own password answers out of turn:
      // its data is not read.
      if (r.table.passwordAnswerChecked && (answer & 0xFF) != link::proto::kOfflinePasswordMask)
        throw CICEException("ICE Protocol error", 1);
    }
    return true;
  }
  uint32_t failed = 0;
  if (counted) {
    std::array<uint8_t, 32> none;
    none.fill(0xFF);
    try {
      failed = (r.ice.Check_User_Password(none.data(), 0) ^ link::proto::kOfflinePasswordMask) & 0xFF;
    } catch (const CICEException&) {
      return false;
    }
  }
  for (;;) {
    if (!r.prompt) return false;
    std::optional<std::string> entered = r.prompt(failed);
    if (!entered) return false;
    // A text longer than the password field is never the stored password; the
    // adapter would count it as a failed try toward erasing its offline data
    // (where the family's reader tries it all the same, the image's stored
    // password decides).
    if (!r.table.longPasswordTried && !OfflinePasswordFits(*entered)) {
      r.events.Tell(QFLOW_TEXT(IDS_OFFLINE_PASSWORD_TOO_LONG), Icon::Error);
      continue;
    }
    if (counted) {
      uint32_t answer = 0;
      try {
        answer = r.ice.Check_User_Password(OfflinePasswordField(*entered).data(), 1);
      } catch (const CICEException&) {
        return false;
      }
      failed = (answer ^ link::proto::kOfflinePasswordMask) & 0xFF;
      if (answer & link::proto::kOfflineErasedBit) {
        r.events.Tell(QFLOW_TEXT(IDS_MSG_OFFLINE_DATA_ERASED), Icon::Information);
        Show(r, std::string());
        return false;
      }
    }
    if (*entered == stored) {
      r.workText = stored;
      return true;
    }
    r.events.Tell(QFLOW_TEXT(IDS_PASSWORD_NOT_MATCH), Icon::Error);
  }
}

OfflineReadResult ReadAdapterOfflineData(OfflineReader& r) {
  OfflineReadResult out;
  Show(r, std::string());
  // A family that describes the data first: an adapter that holds no image
  // (its header does not read) ends the reading before any password prompt.
  if (r.table.describedBeforeOpened) out.settingsText = FormatOfflineInfo(r);
  // Otherwise the data opens first: the description reads the stored image,
  // which a protected adapter shows only to its password.
  if (!UnlockOfflineData(r)) {
    // Cancelled: the adapter's counters, which need no password, are all the
    // pane can show of it (a header that does not read leaves it empty); a
    // description made before shows what it could already.
    if (!r.table.describedBeforeOpened) {
      try {
        ShowStatistics(r);
      } catch (const CICEException&) {
      }
    }
    QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED);
  }
  if (!r.table.describedBeforeOpened) out.settingsText = FormatOfflineInfo(r);
  // The adapter's answer decides, not the password this side holds: an open it
  // refuses would leave the reads below on the target's flash.
  ScopedFlashMode mode(&r.ice, link::proto::kFlashModeOffline, r.workText.c_str());
  if (mode.linkLost) throw CICEException(mode.error, 1);
  if (mode.failed) QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED);
  auto leave = [&] {
    if (r.table.handedOverBeforePause && r.handOver) r.handOver(out);
    // A family whose every reading ends with the pause waits it after a stop too.
    if (!r.table.readPauseMs || (r.events.Stopped() && !r.table.readPauseAtEveryEnd)) return;
    if (r.pause)
      r.pause(r.table.readPauseMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(r.table.readPauseMs));
  };
  // A reading of the opened image that ends before its regions.
  auto endsEarly = [&] {
    if (r.table.readPauseAtEveryEnd) leave();
    return out;
  };
  uint8_t* info = out.info.data();
  if (!ReadOfflineFlash(r.ice, 0, info, kOfflineInfoSize, 0, kOfflineInfoSize, ProgressEvent::ReadPercent, r.events))
    return endsEarly();
  if (!r.table.acceptsBlock || !r.table.acceptsBlock(info, r.seriesId)) return endsEarly();
  Show(r, out.settingsText);
  if (r.table.regionsReadable && !r.table.regionsReadable(info)) return endsEarly();
  if (!CheckOfflinePassword(r, info)) return endsEarly();
  out.accepted = true;

  auto partLength = [&](uint32_t sizes) {
    return uint64_t{InfoWord(info, sizes)} + InfoWord(info, sizes + 4) + InfoWord(info, sizes + 8);
  };
  const uint64_t random = partLength(offinfo::kRandomSizes), flash = partLength(offinfo::kFlashSizes);
  auto slotLength = [&](const OfflineRegionSlot& slot) -> uint64_t {
    return slot.algorithmSizes ? partLength(slot.algorithmSizes) : InfoWord(info, slot.lengthOffset);
  };
  uint64_t total = random + flash;
  for (const auto& slot : r.table.regions) {
    if (!slot.readBack) break;
    if (slot.skippedByReader) continue;
    if (slot.capacity && slotLength(slot) > slot.capacity) QFLOW_FAIL(IDS_ERROR_OFFLINE_DATA);
    total += slot.ImageLength(static_cast<uint32_t>(slotLength(slot)));
  }
  if (total > kMaxImageBytes) QFLOW_FAIL(IDS_ERROR_OFFLINE_DATA);
  // The stored lengths size the buffers read into: a block that names more than
  // the adapter's offline flash holds is damaged, and nothing of it is read.
  uint32_t capacity = 0xFFFFFFFFu;
  r.ice.GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, nullptr, nullptr, nullptr, &capacity);
  if (kOfflineInfoSize + total > capacity) QFLOW_FAIL(IDS_ERROR_OFFLINE_DATA);
  const uint32_t t = static_cast<uint32_t>(total);
  // The algorithm parts are not kept; the regions follow them.
  uint32_t address = kOfflineInfoSize + static_cast<uint32_t>(random + flash);
  const uint32_t seed = InfoWord(info, offinfo::kSeed), time = InfoWord(info, offinfo::kTime);
  const bool pageMap = InfoHalf(info, offinfo::kOptions) & kOfflineOptPageMap;
  std::map<int, uint32_t> viewStarts;
  for (const auto& slot : r.table.regions) {
    if (!slot.readBack) break;
    if (slot.skippedByReader) continue;
    const uint32_t length = static_cast<uint32_t>(slotLength(slot));
    if (length == 0) continue;
    if (!slot.shown || slot.algorithmSizes) {
      address += slot.ImageLength(length);
      continue;
    }
    std::vector<uint8_t> bytes(length);
    if (!ReadOfflineFlash(r.ice, address, bytes.data(), length, address - kOfflineInfoSize, t,
                          ProgressEvent::ReadPercent, r.events)) {
      leave();
      return out;
    }
    const bool pageWise = r.table.readPageWise ? r.table.readPageWise(info, slot) : slot.pageWise;
    const bool pieces = (pageMap || (r.table.readPageWise && r.table.readPageWiseAlone)) && pageWise;
    const uint32_t pieceSize = r.table.readPieceSize ? r.table.readPieceSize : r.pageSize;
    const std::optional<uint32_t> target =
        slot.startOffset ? std::optional<uint32_t>(InfoWord(info, slot.startOffset)) : std::nullopt;
    ScramblePart(bytes, address, pieces, pieceSize, seed, time, r.workText, target);
    if (r.table.readBackPlain) r.table.readBackPlain(info, slot.kind, target.value_or(0), bytes);
    const int view = r.table.viewKindOf ? r.table.viewKindOf(info, slot) : slot.ViewKind();
    PutInView(out.regions, viewStarts, view, target, slot.capacity, std::move(bytes));
    // The part may fill more of the image than its data.
    address += slot.ImageLength(length);
  }
  out.configWords = OfflineConfigWords(r.table, info);
  if (!out.configWords.empty()) {
    std::array<uint32_t, 4> words{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::copy_n(out.configWords.begin(), std::min(out.configWords.size(), words.size()), words.begin());
    out.config = words;
  }
  out.completed = true;
  leave();
  return out;
}

std::vector<uint32_t> OfflineConfigWords(const OfflineFamilyTable& table, const uint8_t* info) {
  std::vector<uint32_t> words;
  if (!table.configAlways &&
      (!table.configPresenceMask || (InfoWord(info, table.configPresenceOffset) & table.configPresenceMask) == 0))
    return words;
  for (uint32_t offset : table.configOffsets) words.push_back(InfoWord(info, offset));
  return words;
}

}  // namespace quillon::flows
