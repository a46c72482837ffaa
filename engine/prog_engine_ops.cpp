// quillon-prog's operations that run through the family's programming engine:
// the chip's identity words, a checksum of a flash range, the chip information
// and the erase of a chip that refuses the debugger.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <span>

#include "catalogue/series.hpp"
#include "engine/engine_factory.hpp"
#include "engine/family_table.hpp"
#include "engine/prog_command.hpp"
#include "engine/prog_engine_setup.hpp"
#include "engine/region_layouts.hpp"
#include "engine/session_engine.hpp"
#include "engine/tavrelm_profile.hpp"
#include "flows/families/registry.hpp"

namespace quillon::engine {

namespace {

constexpr const char* kProg = "quillon-prog";

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Families whose program does not lie where a whole-chip erase without
// attaching reaches: the chip runs it from the SPI flash on its board, which
// only the attached chip reaches through a flash algorithm. Saying "erased"
// there would leave the program in place.
struct NoForceErase {
  const char* family;
  const char* why;
};
constexpr NoForceErase kNoForceErase[] = {
    {"Gorzak",
     "its chips run their program from the SPI flash on the board, which only the attached chip reaches "
     "(through its flash algorithm); a whole-chip erase without attaching would leave that program in "
     "place, and -E refuses these chips (their whole-chip erase would take the secure key and CONFIG slots). "
     "To clear the program, write the board's flash over with -P and an image of 0xFF bytes as long as the "
     "program"},
    {"Haxvel",
     "its Jivrax chips run their program from the SPI flash on the board, which only the attached chip "
     "reaches (through its flash algorithm); a whole-chip erase without attaching would leave that program "
     "in place, and so would -E, which erases the chip's own flash only. To clear the program, write the "
     "board's flash over with -P and an image of 0xFF bytes as long as the program"},
};

const char* WhyNoForceErase(const flows::FamilySeries& series) {
  for (const NoForceErase& n : kNoForceErase)
    if (series.family && series.family->name == std::string(n.family)) return n.why;
  return nullptr;
}

// Families whose main flash the adapter's checksum does not reach: the bytes
// lie in an SPI flash, not in the chip's address space the adapter sums. A sum
// of the chip's addresses there would be told as the program's.
const char* WhyNoChecksum(const flows::FamilySeries& series) {
  if (!series.family) return nullptr;
  for (const flows::RegionRow& row : series.family->regions) {
    if (row.kind != flows::kRegionAprom) continue;
    if (row.port == flows::PortKind::Algorithm || row.port == flows::PortKind::Icp) return nullptr;
    return "its main flash is an SPI flash the adapter reaches by its own flash commands, outside the chip's "
           "addresses its checksum sums. Read it with -R";
  }
  for (const flows::RegionRow& row : series.family->portRegions)
    if (row.port == flows::PortKind::SpiFlash)
      return "its chips have no main flash of their own: the program lies in the SPI flash on the board, which "
             "only the attached chip reaches (through its flash algorithm), outside the chip's addresses the "
             "adapter's checksum sums. Read it with -R";
  return nullptr;
}

// The series of a family id, as --family names it.
std::optional<flows::FamilySeries> SeriesOfId(int familyId) {
  const catalogue::SeriesEntry* row = catalogue::GetSeries(familyId);
  if (!row || row->seriesId == 0) return std::nullopt;
  return flows::SeriesOf(row->seriesId);
}

}  // namespace

bool IsEngineOperation(ProgOperation op) {
  return op == ProgOperation::Identity || op == ProgOperation::Checksum || op == ProgOperation::Info ||
         op == ProgOperation::ForceErase;
}

int ParseEngineSwitch(const std::vector<std::string>& args, size_t& i, ProgOptions& o, std::string& error) {
  const std::string& a = args[i];
  ProgOperation op;
  if (a == "--identity")
    op = ProgOperation::Identity;
  else if (a == "--checksum")
    op = ProgOperation::Checksum;
  else if (a == "--info")
    op = ProgOperation::Info;
  else if (a == "--force-erase")
    op = ProgOperation::ForceErase;
  else
    return -1;
  if (o.operation != ProgOperation::None) {
    error = "only one operation at a time (" + a + ")";
    return 0;
  }
  o.operation = op;
  if (op == ProgOperation::Checksum) {
    if (i + 2 >= args.size() || !ParseProgNumber(args[i + 1], o.checksumAddress) ||
        !ParseProgNumber(args[i + 2], o.checksumCount) || o.checksumCount == 0) {
      error = "--checksum takes an address and a byte count greater than 0 (decimal or 0x hexadecimal)";
      return 0;
    }
    i += 2;
  }
  return 1;
}

std::string EngineUsage() {
  return "\n"
         "Through the family's programming engine (with --family and the adapter switches):\n"
         "  --identity          print the chip's identity words (DID, CID, UID, UCID)\n"
         "  --checksum ADDR N   print the checksum of N bytes of flash from ADDR (the byte sum; on the\n"
         "                      Krivax and Luzmor chips their flash controller's CRC-32)\n"
         "  --info              print the chip's device id and the adapter's firmware version\n"
         "  --force-erase       erase the whole chip without attaching its core (a locked chip;\n"
         "                      the chip's family is identified first); not offered for Gorzak\n"
         "                      and Haxvel, whose program lies in the board's SPI flash, nor\n"
         "                      for the families -E refuses\n";
}

std::unique_ptr<CChipProgrammer> MakeProgEngine(const ProgOptions& o, int familyId, CAppConfig_All& settings,
                                                std::ostream& err) {
  if (!LoadProgSettings(settings, o)) {
    err << kProg << ": the settings cannot be read" << (o.configFile.empty() ? "" : " from " + o.configFile) << "\n";
    return nullptr;
  }
  std::unique_ptr<CChipProgrammer> engine;
  if (EngineKindOf(familyId) == EngineKind::Unsupported) {
    // A family the engine table leaves out still has the program's own record
    // for it, which its session drives.
    std::optional<flows::FamilySeries> series = SeriesOfId(familyId);
    if (series && series->family) {
      const std::string name = series->name;
      std::unique_ptr<CChipProgrammerSession> session = CreateSeriesEngine(&settings, std::move(*series));
      session->familyName = name;
      engine = std::move(session);
    }
  }
  if (!engine) CreateCommandLineProgrammer(engine, familyId, 0, &settings);
  if (!engine) {
    err << kProg << ": no engine for this family\n";
    return nullptr;
  }
  if (o.adapterId) {
    engine->adapterChoice.byId = true;
    engine->adapterChoice.id = *o.adapterId;
  } else if (o.adapterIndex) {
    engine->adapterChoice.index = *o.adapterIndex;
  }
  engine->logSink = [&err](const std::string& line) { err << kProg << ": " << line << "\n"; };
  return engine;
}

const flows::RegionRow* CommandRegionRow(const flows::FamilyRecord& family, const std::string& name) {
  if (const flows::RegionRow* row = flows::FindRegionRow(family, name)) return row;
  int index = -1;
  if (!ParseRegionName(name, index) || index != kIndexDataFlash) return nullptr;
  // The data flash, whether a region of its own or a part of the main flash.
  for (int kind : {flows::kRegionDataFlash, flows::kRegionDataFlashInAprom})
    for (const flows::RegionRow& row : family.regions)
      if (row.kind == kind) return &row;
  return nullptr;
}

const flows::RegionRow* EngineRegionRow(const flows::FamilySeries& series, const std::string& key) {
  if (!series.family) return nullptr;
  if (const RegionMembers bound = FamilyRegionMembers(FamilyKeyFromId(series.seriesIndex), key); bound.file)
    for (std::span<const flows::RegionRow> rows : {series.family->regions, series.family->portRegions})
      for (const flows::RegionRow& row : rows)
        if (row.file == bound.file) return &row;
  return CommandRegionRow(*series.family, key);
}

std::string AlgorithmFileFailure(const CChipProgrammer& engine) {
  const auto* session = dynamic_cast<const CChipProgrammerSession*>(&engine);
  return session ? session->AlgorithmFileFailure() : std::string();
}

void TakeChipIds(const CChipProgrammer& engine, FamilyEngineRun& ids) {
  const auto* session = dynamic_cast<const CChipProgrammerSession*>(&engine);
  if (!session) return;
  const EngineResult& last = session->LastResult();
  ids.productId = session->FoundProductId() ? session->FoundProductId()
                  : last.productId          ? last.productId
                                            : last.partCode;
  ids.deviceId = session->FoundProductId() ? session->FoundDeviceId() : last.deviceId;
}

int RunEngineOperation(const ProgOptions& o, int familyId, std::ostream& out, std::ostream& err, FamilyEngineRun* ids) {
  // Each failure says why, and gives its text to the run's record.
  auto said = [&](const std::string& text, int code) {
    err << kProg << ": " << text << "\n";
    if (ids) ids->error = text;
    return code;
  };
  // A command line understood and refused: the operation fails.
  auto notOffered = [&](const std::string& operation, const std::string& name, const std::string& why) {
    return said(operation + " is not offered for the " + name + ": " + why, kExitFailed);
  };
  const std::string noUid = "the program reads no unique id (UID) from this chip; --info prints its device id.";
  // The Haxvel connect reads no unique id from any of its chips: refused by
  // the family alone, before any adapter is opened.
  if (o.operation == ProgOperation::Identity)
    if (const std::optional<flows::FamilySeries> series = SeriesOfId(familyId);
        series && series->family && series->family->name == std::string("Haxvel"))
      return notOffered("--identity", series->name, noUid);
  if (o.operation == ProgOperation::ForceErase || o.operation == ProgOperation::Checksum) {
    const bool erase = o.operation == ProgOperation::ForceErase;
    const std::optional<flows::FamilySeries> series = SeriesOfId(familyId);
    if (const char* why = !series ? nullptr : erase ? WhyNoForceErase(*series) : WhyNoChecksum(*series))
      return notOffered(erase ? "--force-erase" : "--checksum", series->name, std::string(why) + ".");
  }
  CAppConfig_All settings;
  const std::unique_ptr<CChipProgrammer> engine = MakeProgEngine(o, familyId, settings, err);
  if (!engine) return kExitFailed;
  // The ids the operation found, whichever way it ends.
  struct Ids {
    const CChipProgrammer& engine;
    FamilyEngineRun* ids;
    ~Ids() {
      if (ids) TakeChipIds(engine, *ids);
    }
  } taken{*engine, ids};
  const std::optional<flows::FamilySeries> given = SeriesOfId(familyId);
  auto failed = [&](const std::string& text) {
    // Nothing open: the adapter was the trouble.
    if (!engine->ice) return said(text, kExitNoAdapter);
    // A chip the series named did not take may be one of another series of
    // its family: named as such, as every other operation names it.
    FamilyEngineRun found;
    TakeChipIds(*engine, found);
    if (given && !found.productId && !found.deviceId)
      if (const std::string other = OtherFamilyOnAdapter(settings, o, *given, NamesWholeFamily(o.family, *given), true);
          !other.empty())
        return said("failed: " + other, kExitFailed);
    return said(text, kExitFailed);
  };
  // The chip is identified before the engine touches it: a chip of another
  // family is refused by name. --force-erase attaches no chip, so no connect
  // of the series can turn away a chip of another series of its family: that
  // chip is refused here as the other operations refuse it once their connect
  // has not taken it.
  const bool forceErase = o.operation == ProgOperation::ForceErase;
  if (given)
    if (const std::string other = forceErase
                                      ? LockedChipEraseRefusal(settings, o, *given, NamesWholeFamily(o.family, *given))
                                      : OtherFamilyOnAdapter(settings, o, *given, false);
        !other.empty()) {
      err << kProg << ": failed: " << other << "\n";
      if (ids) ids->error = other;
      return kExitFailed;
    }
  std::string text;
  if (forceErase) {
    // A locked chip does not answer the connect: only the adapter is opened.
    if (!engine->OpenAdapter(text) || !engine->ForceErase(text)) return failed(text);
    // The chip erased is named by what the detection found, as a refusal names it.
    const std::string part = LastDetectedPart();
    err << kProg << ": erased the whole chip without attaching it: "
        << (part.empty() ? std::string("a chip the detection does not name") : part) << " ("
        << (given ? given->name : engine->familyName) << ")\n";
    return kExitOk;
  }
  if (!engine->TryLink(0, text)) return failed(text);
  switch (o.operation) {
    case ProgOperation::Identity: {
      ChipIdentity id;
      if (!engine->ReadIdentity(id, text)) {
        // A chip the program reads no unique id from has no identity words
        // to print: the family lacks the operation, which is refused (the
        // command line was understood).
        std::string unsupported;
        ReportUnsupported("Read Identity (DID/CID/UID/UCID)", engine->familyName, unsupported);
        if (text != unsupported) return failed(text);
        return notOffered("--identity", engine->familyName, noUid);
      }
      if (o.json && ids) {
        auto words = [](const auto& list) {
          std::string a = "[";
          for (uint32_t w : list) a += (a.size() > 1 ? ",\"" : "\"") + Hex(w) + "\"";
          return a + "]";
        };
        ids->fields = {{"did", "\"" + Hex(id.DID) + "\""},
                       {"cid", "\"" + Hex(id.CID) + "\""},
                       {"uid", words(id.UID)},
                       {"ucid", words(id.UCID)}};
        return kExitOk;
      }
      out << "DID: " << Hex(id.DID) << "  CID: " << Hex(id.CID) << "\n";
      out << "UID:";
      for (uint32_t w : id.UID) out << " " << Hex(w);
      out << "\nUCID:";
      for (uint32_t w : id.UCID) out << " " << Hex(w);
      out << "\n";
      return kExitOk;
    }
    case ProgOperation::Checksum: {
      unsigned sum = 0;
      if (!engine->ReadChecksum(o.checksumAddress, o.checksumCount, sum, text)) return failed(text);
      if (ids) ids->checksum = sum;
      if (!o.json) out << "Checksum: " << Hex(sum) << "\n";
      return kExitOk;
    }
    case ProgOperation::Info: {
      const std::string info = engine->GetChipInfo();
      if (info.rfind("Error reading chip info: ", 0) == 0) return failed(info);
      // The device id the record gives is the one printed.
      unsigned shown = 0;
      if (ids && std::sscanf(info.c_str(), "Device ID: 0x%X", &shown) == 1) {
        taken.ids = nullptr;
        TakeChipIds(*engine, *ids);
        ids->deviceId = shown;
        // That word is the chip's identification word, its product id where
        // the engine read it without attaching the chip.
        if (!ids->productId) ids->productId = shown;
      }
      // With --json the record carries the text, a line of it each.
      if (o.json && ids) {
        std::string lines = "[";
        size_t from = 0;
        while (from < info.size()) {
          size_t end = info.find('\n', from);
          if (end == std::string::npos) end = info.size();
          if (end > from) lines += (lines.size() > 1 ? "," : "") + JsonString(info.substr(from, end - from));
          from = end + 1;
        }
        ids->fields = {{"info", lines + "]"}};
        return kExitOk;
      }
      out << info;
      return kExitOk;
    }
    default:
      return kExitUsage;
  }
}

}  // namespace quillon::engine
