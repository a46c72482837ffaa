// quillon-sim-firmware FOLDER [VERSION [SUFFIX]]: writes the simulated adapter's
// firmware and boot-loader images (every update kind) into FOLDER.
#include <cstdlib>
#include <iostream>

#include "sim/firmware_image.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: quillon-sim-firmware FOLDER [VERSION [SUFFIX]]\n";
    return 2;
  }
  const uint32_t version = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 8062;
  const std::string suffix = argc > 3 ? argv[3] : "r";
  if (!quillon::sim::firmware_image::WriteFolder(argv[1], version, suffix)) {
    std::cerr << "quillon-sim-firmware: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
