// ELF images of flash algorithms.
#include "drivers/axf_image.hpp"
#include "fuzz_target.hpp"

QUILLON_FUZZ_TARGET(elf_image) {
  const std::string path = quillon::fuzz::InputFile("algorithm.axf", data, size);
  for (bool mapAll : {false, true}) {
    quillon::drivers::AxfImage image;
    std::string error;
    if (image.Load(path, mapAll, &error)) {
      std::vector<std::uint8_t> out;
      image.GetSymbolOffset("Init");
    }
  }
  return 0;
}
