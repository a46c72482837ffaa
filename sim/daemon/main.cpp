// quillon-sim: serves simulated Varrow adapters on sockets in a folder, so that the
// program (with QUILLON_SIM pointing there), tests and benchmarks can talk to them.
//
//   quillon-sim --folder DIR [--adapter NAME[,gen=G][,fw=N][,id=HEX][,pro=1][,delay=MS][,loader=1]
//                             [,maxclock=KHZ][,spiflash=KiB][,nsdebug=1][,erasefail=N][,erasehold=FILE]
//                             [,openany=1][,fault=KIND@PHASE+N]
//                             [,flash=KiB | ,chip=PROFILE | ,part=FAMILY|PART]]...
//                            [--dump NAME,REGION,FILE]...
//
// Each adapter has a plain target chip attached (application flash of flash KiB,
// default 128, loader flash, CONFIG words, SRAM), or with chip= a simulated chip
// with its running core, chosen by core ("m0", "m0plus", "m4", "m7", "m23", "m33", "m55", "m85"),
// by family class name ("Sylvex", "Krivax", ...: the family's default catalogue part),
// by the name of a chip series or family as the program's chooser and series table
// give it ("Tazren", "Lorzevin/Mavrizol", "Cazmir": the series' default catalogue
// part) or by catalogue part number, letter case ignored; part= is the same. chip=8051 is
// an 8051-core chip alone, with no ARM target; an 8051 part number names that
// part's chip the same way. The folder is created when missing.
// maxclock= makes the target answer only up to that debug clock. spiflash= puts an
// external SPI flash of that size (a power of two, 64 KiB or more) on a simulated
// chip's board, shared by its SPI controller and the adapter (a part that names
// one has it already); on the plain target it sizes the adapter's own SPI flash.
// nsdebug=1 gives a TrustZone chip a debugger without secure access: it reaches
// only the chip's non-secure side. erasefail=N refuses the first N whole-chip
// erases of the target (as a busy chip), leaving it as it was. erasehold=FILE
// holds the answer to the first whole-chip erase: FILE is created when the
// command arrives and the answer goes once FILE is removed, so that a test can
// act while the chip is being erased. openany=1 is firmware that opens its
// offline flash to any password: the stored image's own password is then
// asked, and the adapter counts the wrong ones toward erasing its data.
// fault=KIND@PHASE+N strikes the request after the first N of the phase (any,
// erase, program, verify): the adapter leaves the bus (gone), answers nothing
// more (silent), answers it only with the next one (late), or one byte of the
// request or of its answer, a data byte or the status, is flipped
// (corrupt-request-data, corrupt-request-status, corrupt-answer-data,
// corrupt-answer-status).
//
// --dump writes a region of a simulated chip (APROM, LDROM, ...) to FILE as the
// simulator holds it, when the daemon ends; the line "dumped FILE" follows. The
// region SPI is the external SPI flash (the adapter's own without a chip), SPI1
// the board's second one on the chip's general SPI port; an 8051 chip alone on
// the adapter dumps its APROM, and a chip that keeps its program in the flash on
// its board (no APROM of its own, or one its part does not run from) dumps that
// flash as its APROM.
//
// Prints "ready" on standard output once every socket exists; ends on SIGINT/SIGTERM.
//
// Control commands, one a line on standard input, so a test can pull an adapter
// off the bus while the program talks to it:
//   unplug NAME   the whole adapter leaves the bus ("unplugged NAME")
//   replug NAME   it comes back, starting its application ("replugged NAME")
//   run NAME      the adapter programs its chip from its stored offline image on
//                 its own ("ran NAME ok" or "ran NAME failed: WHY")
//   counters NAME its offline run counters ("counters NAME SUCCESSFUL TOTAL")
// Anything else is answered with "error: ..." on standard output. The end of the
// input ends only the commands, not the daemon.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/series_names.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/socket_server.hpp"
#include "sim/target/chip_profile.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool ParseNumber(const std::string& text, uint32_t& out, int base = 0) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, base);
  if (*end != '\0' || errno == ERANGE || v > 0xFFFFFFFFul) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// An adapter id is written in hexadecimal, as the adapter shows it, with or
// without "0x".
bool ParseHexNumber(std::string text, uint32_t& out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return ParseNumber(text, out, 16);
}

// The daemon's adapters keep the usual id unless the command line names one.
quillon::sim::SimAdapterConfig UsualConfig() {
  quillon::sim::SimAdapterConfig cfg;
  cfg.adapterId = quillon::sim::kUsualAdapterId;
  return cfg;
}

struct AdapterSetup {
  std::string name;
  quillon::sim::SimAdapterConfig cfg = UsualConfig();
  uint32_t flashKiB = 128;
  bool flashGiven = false;
  uint32_t spiFlashKiB = 0;  // 0: the part's own, or none
  bool nonSecureDebug = false;
  std::optional<quillon::sim::ChipProfile> chip;  // none: the plain memory model
  bool only8051 = false;                          // an 8051 chip and no ARM target
  quillon::sim::Chip8051Config chip8051;          // that chip
  std::string unknownChip;                        // a chip= name no profile has
  std::optional<quillon::sim::LinkFault> fault;   // fault=
};

// The chip= name of a target that is only an 8051-core chip.
constexpr const char* k8051Chip = "8051";
// The 8051 part such a target is: one the part catalogue knows.
constexpr const char* k8051Part = "UVD211AT20";

bool ParseAdapter(const std::string& text, AdapterSetup& setup) {
  std::string& name = setup.name;
  quillon::sim::SimAdapterConfig& cfg = setup.cfg;
  std::stringstream in(text);
  std::string item;
  bool first = true;
  while (std::getline(in, item, ',')) {
    if (first) {
      name = item;
      first = false;
      if (name.empty() || name.find('/') != std::string::npos) return false;
      continue;
    }
    auto eq = item.find('=');
    if (eq == std::string::npos) return false;
    std::string key = item.substr(0, eq);
    if (key == "chip" || key == "part") {
      // A second chip= or one next to flash= is refused rather than half applied.
      if (setup.chip || setup.only8051 || setup.flashGiven) return false;
      const std::string chipName = item.substr(eq + 1);
      const bool plain8051 = key == "chip" && quillon::sim::SameNameIgnoringCase(chipName, k8051Chip);
      setup.chip = plain8051 ? std::nullopt : quillon::sim::FindChip(chipName);
      if (!setup.chip) {
        if (auto c = quillon::sim::Part8051Chip(plain8051 ? k8051Part : chipName)) {
          setup.only8051 = true;
          setup.chip8051 = *c;
          continue;
        }
        setup.unknownChip = chipName;
        return false;
      }
      continue;
    }
    if (key == "fault") {
      setup.fault = quillon::sim::ParseLinkFault(item.substr(eq + 1));
      if (!setup.fault) return false;
      continue;
    }
    if (key == "erasehold") {
      cfg.eraseHoldFile = item.substr(eq + 1);
      if (cfg.eraseHoldFile.empty()) return false;
      continue;
    }
    uint32_t v = 0;
    if (!(key == "id" ? ParseHexNumber(item.substr(eq + 1), v) : ParseNumber(item.substr(eq + 1), v))) return false;
    if (key == "gen" && v <= 2)
      cfg.generation = static_cast<int>(v);
    else if (key == "fw")
      cfg.firmwareVersion = v;
    else if (key == "id")
      cfg.adapterId = v;
    else if (key == "pro")
      cfg.pro = v != 0, cfg.voltageMask = v ? 15 : cfg.voltageMask;
    else if (key == "delay" && v <= 60000)
      cfg.replyDelayMs = static_cast<int>(v);
    else if (key == "loader")
      cfg.startInLoader = v != 0;
    else if (key == "maxclock")
      cfg.targetMaxClockKHz = v;
    else if (key == "erasefail" && v <= 1000)
      cfg.failChipErases = static_cast<int>(v);
    else if (key == "openany")
      cfg.offlineOpensGuarded = v == 0;
    else if (key == "nsdebug")
      setup.nonSecureDebug = v != 0;
    else if (key == "spiflash" && v >= 64 && v <= 65536 && (v & (v - 1)) == 0)
      setup.spiFlashKiB = v;
    else if (key == "flash" && v >= 1 && v <= 16384 && !setup.chip && !setup.only8051)
      setup.flashKiB = v, setup.flashGiven = true;
    else
      return false;
  }
  return !first;
}

// A command line not understood: what is wrong, the options' shape, and where
// their meanings are.
int Usage(const std::string& why = {}) {
  if (!why.empty()) std::cerr << "quillon-sim: " << why << "\n";
  std::cerr << "usage: quillon-sim --folder DIR [--adapter NAME[,OPTION=VALUE]...]...\n"
               "                   [--dump NAME,REGION,FILE]...\n"
               "quillon-sim --help tells what each option means\n";
  return 2;
}

int Help() {
  std::cout << "usage: quillon-sim --folder DIR [--adapter NAME[,OPTION=VALUE]...]...\n"
               "                   [--dump NAME,REGION,FILE]...\n"
               "\n"
               "Serves simulated Varrow adapters on sockets in DIR (made when missing); a\n"
               "program with QUILLON_SIM=DIR finds them as attached adapters. Prints \"ready\"\n"
               "once every socket exists and runs until SIGINT or SIGTERM.\n"
               "\n"
               "  --folder DIR        the folder of the adapters' sockets\n"
               "  --adapter NAME,...  one adapter called NAME (default: one called varrow with\n"
               "                      a plain chip); its options, each OPTION=VALUE after a\n"
               "                      comma:\n"
               "    chip=PROFILE      the chip behind it, with its running core: a core (m0,\n"
               "                      m0plus, m4, m7, m23, m33, m55, m85), 8051 (an 8051 chip\n"
               "                      alone), a family (Sylvex, Krivax, ...: its default\n"
               "                      catalogue part), a chip series or family as the\n"
               "                      program's chooser names it (Tazren, Lorzevin/Mavrizol,\n"
               "                      ...: the series' default part) or a catalogue part\n"
               "                      number; letter case ignored. Without it a plain chip:\n"
               "                      APROM, LDROM, CONFIG words and SRAM, no core\n"
               "    part=PART         the same as chip=\n"
               "    flash=KiB         the plain chip's APROM size (1 to 16384, default 128)\n"
               "    gen=G             the adapter's generation (0, 1 or 2)\n"
               "    fw=N              the adapter's firmware version\n"
               "    id=HEX            the adapter's id, hexadecimal\n"
               "    pro=1             a Pro adapter\n"
               "    delay=MS          each reply comes MS milliseconds late (up to 60000)\n"
               "    loader=1          the adapter starts in its boot loader\n"
               "    maxclock=KHZ      the chip answers only up to this debug clock\n"
               "    spiflash=KiB      an SPI flash of that size (a power of two, 64 or more)\n"
               "                      on the chip's board; on the plain chip the adapter's own\n"
               "    nsdebug=1         a TrustZone chip's debugger reaches its non-secure side\n"
               "                      only\n"
               "    erasefail=N       the first N whole-chip erases are refused (a busy chip)\n"
               "    erasehold=FILE    the first whole-chip erase is answered once FILE, made\n"
               "                      when the erase arrives, is removed\n"
               "    openany=1         the adapter's offline flash opens to any password\n"
               "    fault=KIND@PHASE+N  after N requests of PHASE (any, erase, program,\n"
               "                      verify) the next one meets the fault KIND: gone (the\n"
               "                      adapter leaves the bus), silent (it answers no more),\n"
               "                      late (its answer comes with the next one's), or one\n"
               "                      byte flipped: corrupt-request-data, corrupt-request-\n"
               "                      status, corrupt-answer-data, corrupt-answer-status\n"
               "  --dump NAME,REGION,FILE\n"
               "                      when the simulator ends, writes the region of adapter\n"
               "                      NAME's chip to FILE and says \"dumped FILE\". REGION is\n"
               "                      one of the chip's regions as its profile names them\n"
               "                      (APROM, LDROM, SPROM, ...; a wrong one is refused at the\n"
               "                      start with the names the chip has), SPI (the board's SPI\n"
               "                      flash, or the adapter's own) or SPI1 (the board's second\n"
               "                      one). APROM of a chip that keeps its program in its\n"
               "                      board's flash is that flash; an 8051 chip dumps APROM\n"
               "  --help              this text\n"
               "\n"
               "Lines on standard input act on an adapter: unplug NAME, replug NAME (off the\n"
               "bus and back), run NAME (program its chip from its stored offline image:\n"
               "\"ran NAME ok\" or \"ran NAME failed: WHY\"), counters NAME (\"counters NAME\n"
               "SUCCESSFUL TOTAL\").\n";
  return 0;
}

int UnknownChip(const std::string& name) {
  std::cerr << "quillon-sim: no simulated chip is called \"" << name << "\"; the chips are:\n ";
  for (const std::string& n : quillon::sim::ProfileNames()) std::cerr << " " << n;
  std::cerr << " " << k8051Chip << "\n";
  std::cerr << "or a catalogue part number, or a chip series or family as the program names it:\n ";
  for (const std::string& n : quillon::catalogue::ChooserShortNames()) {
    // Series without a simulated chip (the auto-detect entry) are not offered.
    if (quillon::sim::FindChip(n) || quillon::sim::Part8051Chip(n)) std::cerr << " " << n;
  }
  std::cerr << "\n";
  return 2;
}

struct Dump {
  std::string adapter, region, file;
};
// The region name of the external SPI flash in a dump.
constexpr const char* kSpiRegion = "SPI";
// The region name of the board's second serial flash (on the general SPI port).
constexpr const char* kSpi1Region = "SPI1";
// The region an 8051 chip alone on the adapter dumps: its APROM.
constexpr const char* k8051Region = "APROM";
// The main flash of a chip: its APROM, or the board's flash of a chip that
// keeps its program there and has no APROM of its own.
constexpr const char* kMainRegion = "APROM";

// Why a dump cannot be made, told at the start rather than when the
// simulator ends: no such adapter, or no such region on its chip (with the
// names it has).
template <class Setups>
std::string DumpRefusal(const Dump& d, const Setups& adapters) {
  for (const auto& setup : adapters) {
    if (setup.name != d.adapter) continue;
    std::vector<std::string> names;
    if (setup.chip) {
      for (const quillon::sim::ChipRegion& r : setup.chip->regions) names.push_back(r.name);
      if (std::find(names.begin(), names.end(), kMainRegion) == names.end() &&
          (setup.chip->externalFlashSize || setup.spiFlashKiB))
        names.push_back(kMainRegion);
      names.push_back(kSpiRegion);
      names.push_back(kSpi1Region);
    } else if (setup.only8051) {
      names = {k8051Region};
    } else {
      names = {kSpiRegion};
    }
    if (std::find(names.begin(), names.end(), d.region) != names.end()) return {};
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return "--dump: the chip of " + d.adapter + " has no region " + d.region + "; it has " + list;
  }
  return "--dump: no adapter is called " + d.adapter;
}

bool ParseDump(const std::string& text, Dump& d) {
  auto a = text.find(',');
  auto b = a == std::string::npos ? a : text.find(',', a + 1);
  if (b == std::string::npos) return false;
  d = {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
  return !d.adapter.empty() && !d.region.empty() && !d.file.empty();
}

// Writes the bytes to a temporary name beside the file and renames it, so a
// reader never sees half a dump.
bool WriteDumpFile(const std::vector<uint8_t>& bytes, const Dump& d) {
  std::string tmp = d.file + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), d.file.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(tmp.c_str());
    std::cerr << "quillon-sim: cannot write " << d.file << ": " << std::strerror(errno) << "\n";
    return false;
  }
  std::cout << "dumped " << d.file << std::endl;
  return true;
}

bool WriteDump(quillon::sim::SimTarget& chip, const Dump& d) {
  // A chip whose program lives in the flash on its board (the adapter's, or one
  // the chip's own algorithm reaches, with no APROM beside it or an APROM the
  // part does not run from): that flash is its main one.
  if (d.region == kMainRegion && chip.ExternalFlash() &&
      (!chip.Profile().FindRegion(d.region) || chip.Profile().programOnBoardFlash))
    return WriteDumpFile(chip.ExternalFlash()->Contents(), d);
  const quillon::sim::ChipRegion* r = chip.Profile().FindRegion(d.region);
  if (!r) {
    std::cerr << "quillon-sim: no region " << d.region << " in " << d.adapter << "\n";
    return false;
  }
  return WriteDumpFile(chip.Peek(r->base, r->size), d);
}

// A line of the control input, applied to the named adapter; the answer line.
std::string RunControl(const std::string& line,
                       const std::vector<std::pair<std::string, std::shared_ptr<quillon::sim::SimAdapter>>>& adapters) {
  std::stringstream in(line);
  std::string verb, name, rest;
  in >> verb >> name;
  if (verb.empty()) return {};
  const bool known = verb == "unplug" || verb == "replug" || verb == "run" || verb == "counters";
  if (!known || name.empty() || (in >> rest))
    return "error: commands are \"unplug NAME\", \"replug NAME\", \"run NAME\" and \"counters NAME\"";
  for (const auto& [n, adapter] : adapters) {
    if (n != name) continue;
    if (verb == "run") {
      const auto r = adapter->RunOfflineImage();
      return "ran " + name + (r.ok ? " ok" : " failed: " + r.error);
    }
    if (verb == "counters") {
      const auto [successful, total] = adapter->OfflineCounters();
      return "counters " + name + " " + std::to_string(successful) + " " + std::to_string(total);
    }
    if (verb == "unplug")
      adapter->Unplug();
    else
      adapter->Replug();
    return verb + "ged " + name;
  }
  return "error: no adapter " + name;
}

// Whether standard input is a terminal whose shell runs the simulator in the
// background (`quillon-sim ... &`): what is typed there is the shell's.
bool InputIsAnotherJobs() {
  if (!::isatty(0)) return false;
  const pid_t foreground = ::tcgetpgrp(0);
  return foreground != -1 && foreground != ::getpgrp();
}

// Reads what standard input has; runs each complete line. False at its end.
bool ReadControl(std::string& pending,
                 const std::vector<std::pair<std::string, std::shared_ptr<quillon::sim::SimAdapter>>>& adapters) {
  char buf[256];
  const ssize_t n = ::read(0, buf, sizeof buf);
  // A read the terminal refused because the simulator went to the background
  // between the look and the read: the lines wait for a `fg`.
  if (n < 0 && errno == EIO && InputIsAnotherJobs()) return true;
  if (n <= 0) return n < 0 && errno == EINTR;
  pending.append(buf, static_cast<std::size_t>(n));
  for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
    const std::string answer = RunControl(pending.substr(0, nl), adapters);
    pending.erase(0, nl + 1);
    if (!answer.empty()) std::cout << answer << std::endl;
  }
  // A line longer than any command is dropped rather than kept growing.
  if (pending.size() > 4096) pending.clear();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The stop signals reach this thread alone and only while it waits below, so a
  // stop is seen the moment it comes (no polling) and no other thread takes it.
  // Blocked from here on, before any thread starts: threads inherit the mask.
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  std::string folder;
  std::vector<AdapterSetup> adapters;
  std::vector<Dump> dumps;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--adapter" && i + 1 < argc) {
      AdapterSetup setup;
      if (!ParseAdapter(argv[++i], setup))
        return setup.unknownChip.empty() ? Usage("--adapter \"" + std::string(argv[i]) + "\" is not understood")
                                         : UnknownChip(setup.unknownChip);
      // Only a chip with a secure and a non-secure side can have a non-secure debugger.
      if (setup.nonSecureDebug && !(setup.chip && setup.chip->trustZone))
        return Usage("nsdebug=1 needs a chip with a secure and a non-secure side");
      if (setup.nonSecureDebug) setup.chip->secureDebug = false;
      if (setup.only8051) {
        setup.cfg.only8051 = true;
        setup.cfg.chip8051 = setup.chip8051;
      }
      adapters.push_back(setup);
    } else if (a == "--dump" && i + 1 < argc) {
      Dump d;
      if (!ParseDump(argv[++i], d)) return Usage("--dump takes NAME,REGION,FILE, not \"" + std::string(argv[i]) + "\"");
      dumps.push_back(d);
    } else if (a == "--help" || a == "-h") {
      return Help();
    } else {
      return Usage("\"" + a + "\" is not understood" + (i + 1 >= argc && a[0] == '-' ? " (a value is missing)" : ""));
    }
  }
  if (folder.empty()) return Usage("--folder DIR is missing");
  for (const Dump& d : dumps)
    if (const std::string why = DumpRefusal(d, adapters); !why.empty()) return Usage(why);
  if (adapters.empty()) {
    AdapterSetup plain;
    plain.name = "varrow";
    adapters.push_back(plain);
  }

  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    std::cerr << "quillon-sim: cannot create " << folder << ": " << made.message() << "\n";
    return 1;
  }
  quillon::sim::SocketServer server(folder);
  std::vector<std::pair<std::string, std::shared_ptr<quillon::sim::SimAdapter>>> keep;
  std::vector<std::pair<std::string, std::shared_ptr<quillon::sim::SimTarget>>> simulated;
  for (auto& setup : adapters) {
    std::shared_ptr<quillon::sim::TargetMemory> chip;
    if (setup.chip && setup.spiFlashKiB)
      setup.chip->externalFlashSize = setup.spiFlashKiB * 1024;
    else if (setup.spiFlashKiB)
      setup.cfg.spiFlashSize = setup.spiFlashKiB * 1024;
    if (setup.chip) {
      auto target = std::make_shared<quillon::sim::SimTarget>(*setup.chip);
      simulated.emplace_back(setup.name, target);
      chip = target;
    } else {
      chip = std::make_shared<quillon::sim::PlainTargetMemory>(
          std::vector<quillon::sim::MemoryRegion>{{"APROM", 0x00000000u, setup.flashKiB * 1024, true},
                                                  {"LDROM", 0x00100000u, 4 * 1024, true},
                                                  {"CONFIG", 0x00300000u, 16, true},
                                                  {"SRAM", 0x20000000u, 16 * 1024, false}});
    }
    auto a = std::make_shared<quillon::sim::SimAdapter>(setup.cfg, chip);
    if (setup.fault) a->SetFault(*setup.fault);
    if (!server.Add(setup.name, a)) {
      std::cerr << "quillon-sim: " << server.LastError() << "\n";
      return 1;
    }
    keep.emplace_back(setup.name, a);
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // In the background of a terminal a read of it would stop the whole
  // simulator, its adapters with it, at the user's next command for the
  // shell. Ignored, the read fails instead; standard input is then looked at
  // again every half second, for the simulator brought to the foreground.
  // Its answers are written to a terminal set to stop background writers
  // (stty tostop) too.
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  server.Start();
  std::cout << "ready" << std::endl;
  bool control = true;
  std::string pending;
  while (!g_stop) {
    const bool listen = control && !InputIsAnotherJobs();
    const timespec again{0, 500'000'000};
    pollfd p{0, POLLIN, 0};
    const int r = ::ppoll(&p, listen ? 1 : 0, control && !listen ? &again : nullptr, &waitMask);
    if (r > 0)
      control = ReadControl(pending, keep);
    else if (r < 0 && errno != EINTR)
      control = false;
  }
  server.Stop();
  int rc = 0;
  for (const Dump& d : dumps) {
    if (d.region == kSpi1Region) {
      bool found = false;
      for (auto& [chipName, target] : simulated) {
        if (chipName != d.adapter) continue;
        if (const std::shared_ptr<quillon::sim::SpiFlash> second = target->SecondExternalFlash()) {
          found = true;
          if (!WriteDumpFile(second->Contents(), d)) rc = 1;
        }
      }
      if (!found) {
        std::cerr << "quillon-sim: no second SPI flash on " << d.adapter << "\n";
        rc = 1;
      }
      continue;
    }
    if (d.region == kSpiRegion) {
      // The board's flash, else the adapter's own.
      for (auto& [name, adapter] : keep) {
        if (name != d.adapter) continue;
        std::shared_ptr<quillon::sim::SpiFlash> board;
        for (auto& [chipName, target] : simulated)
          if (chipName == name) board = target->ExternalFlash();
        const std::vector<uint8_t> bytes =
            board ? board->Contents() : adapter->SpiFlash(0, adapter->Config().spiFlashSize);
        if (!WriteDumpFile(bytes, d)) rc = 1;
      }
      continue;
    }
    for (auto& [name, target] : simulated)
      if (name == d.adapter && !WriteDump(*target, d)) rc = 1;
    for (const AdapterSetup& setup : adapters) {
      if (setup.name != d.adapter || !setup.only8051) continue;
      for (auto& [name, adapter] : keep) {
        if (name != d.adapter) continue;
        quillon::sim::Chip8051& chip = adapter->Target8051();
        if (!WriteDumpFile(chip.Peek(0, chip.ApromSize()), d)) rc = 1;
      }
    }
  }
  return rc;
}
