// quillon-sim: serves simulated Varrow adapters on sockets in a folder, so that the
// program (with QUILLON_SIM pointing there), tests and benchmarks can talk to them.
//
//   quillon-sim --folder DIR [--adapter NAME[,gen=G][,fw=N][,id=HEX][,pro=1][,delay=MS][,loader=1][,flash=KiB]]...
//
// Each adapter has a plain target chip attached (application flash of flash KiB,
// default 128, loader flash, CONFIG words, SRAM).
//
// Prints "ready" on standard output once every socket exists; ends on SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_adapter.hpp"
#include "sim/socket_server.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool ParseNumber(const std::string& text, uint32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool ParseAdapter(const std::string& spec, std::string& name, quillon::sim::SimAdapterConfig& cfg,
                  uint32_t& flashKiB) {
  std::stringstream in(spec);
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
    uint32_t v = 0;
    if (!ParseNumber(item.substr(eq + 1), v)) return false;
    if (key == "gen" && v <= 2) cfg.generation = static_cast<int>(v);
    else if (key == "fw") cfg.firmwareVersion = v;
    else if (key == "id") cfg.adapterId = v;
    else if (key == "pro") cfg.pro = v != 0, cfg.voltageMask = v ? 15 : cfg.voltageMask;
    else if (key == "delay" && v <= 60000) cfg.replyDelayMs = static_cast<int>(v);
    else if (key == "loader") cfg.startInLoader = v != 0;
    else if (key == "flash" && v >= 1 && v <= 16384) flashKiB = v;
    else return false;
  }
  return !first;
}

int Usage() {
  std::cerr << "usage: quillon-sim --folder DIR [--adapter NAME[,gen=G][,fw=N][,id=HEX][,pro=1][,delay=MS]"
               "[,loader=1][,flash=KiB]]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  struct Spec {
    std::string name;
    quillon::sim::SimAdapterConfig cfg;
    uint32_t flashKiB = 128;
  };
  std::vector<Spec> adapters;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--adapter" && i + 1 < argc) {
      Spec spec;
      if (!ParseAdapter(argv[++i], spec.name, spec.cfg, spec.flashKiB)) return Usage();
      adapters.push_back(spec);
    } else {
      return Usage();
    }
  }
  if (folder.empty()) return Usage();
  if (adapters.empty()) adapters.push_back(Spec{"varrow", {}, 128});

  quillon::sim::SocketServer server(folder);
  std::vector<std::shared_ptr<quillon::sim::SimAdapter>> keep;
  for (auto& spec : adapters) {
    auto chip = std::make_shared<quillon::sim::PlainTargetMemory>(std::vector<quillon::sim::MemoryRegion>{
        {"APROM", 0x00000000u, spec.flashKiB * 1024, true},
        {"LDROM", 0x00100000u, 4 * 1024, true},
        {"CONFIG", 0x00300000u, 16, true},
        {"SRAM", 0x20000000u, 16 * 1024, false}});
    auto a = std::make_shared<quillon::sim::SimAdapter>(spec.cfg, chip);
    if (!server.Add(spec.name, a)) {
      std::cerr << "quillon-sim: " << server.LastError() << "\n";
      return 1;
    }
    keep.push_back(a);
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  server.Start();
  std::cout << "ready" << std::endl;
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Stop();
  return 0;
}
