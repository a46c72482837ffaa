/*
 * Parses a flash-algorithm ELF file with libelf into plain host-side buffers. Load checks the
 * header, picks the sections it needs by name or type, copies their bytes, then walks the symbol
 * table for entry offsets and the device record. The libelf handle and the descriptor live only as
 * long as Load runs, so the accessors work on copies. GetSymbolOffset, GetSectionSizes and
 * BuildImage read the state Load left; without a successful Load they give kNoSymbol, zero sizes
 * or false.
 */
#include "drivers/axf_image.hpp"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "target/include/flash_device.h"

namespace quillon::drivers {
namespace {

// Builds the word byte by byte, lowest first, so neither the host's byte order nor the pointer's
// alignment matters: 78 56 34 12 gives 0x12345678.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Closes what libelf and the file descriptor hold on every path out.
struct ElfFile {
  int fd = -1;
  Elf* elf = nullptr;
  ~ElfFile() {
    // The handle goes before the descriptor, because libelf may still read through it while the
    // handle lives.
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

struct SectionView {
  Elf_Scn* scn = nullptr;
  GElf_Shdr hdr{};
};

// The result is always false, so a caller stores the reason and leaves in one return statement; a
// null error drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The section's bytes, checked against its header (a short or oversized section is refused).
bool ReadSection(const SectionView& s, std::vector<uint8_t>* out) {
  if (s.hdr.sh_size > AxfImage::kMaxSectionSize) return false;
  out->clear();
  // An empty section succeeds with no bytes, but a NOBITS section with a size fails: the file
  // holds nothing to copy for it.
  if (s.hdr.sh_type == SHT_NOBITS || s.hdr.sh_size == 0) return s.hdr.sh_size == 0;
  Elf_Data* d = elf_getdata(s.scn, nullptr);
  if (!d || !d->d_buf || d->d_size != s.hdr.sh_size) return false;
  const auto* p = static_cast<const uint8_t*>(d->d_buf);
  // The copy is needed because d_buf belongs to the ELF handle and goes away with elf_end.
  out->assign(p, p + d->d_size);
  return true;
}

}  // namespace

const std::vector<std::string>& AxfImage::KnownEntryNames() {
  static const std::vector<std::string> names = {
      "Init",          "UnInit",          "EraseChip",        "EraseRange",         "EraseSector",
      "EraseSectorEx", "ProgramPage",     "ProgramPageEx",    "ReadPage",           "ReadPageEx",
      "Verify",        "GetFlashSize",    "GetErasePageSize", "GetProgramPageSize", "KeyCompare",
      "SPIM_ReadID",   "SPIM_SetCommand", "StartRand",        "BusyLoop",           "StoreRand",
      "PowMod"};
  return names;
}

void AxfImage::Clear() {
  loaded_ = false;
  code_.clear();
  data_.clear();
  bssSize_ = 0;
  devDscrSize_ = 0;
  flashDevice_ = FlashDevice{};
  symbols_.clear();
}

bool AxfImage::Load(const std::filesystem::path& path, bool mapAllFunctions, std::string* error) {
  Clear();
  // libelf works only after the version handshake, so this comes before elf_begin.
  if (elf_version(EV_CURRENT) == EV_NONE) return Fail(error, "libelf is out of date");
  ElfFile f;
  f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return Fail(error, "cannot open " + path.string());
  f.elf = elf_begin(f.fd, ELF_C_READ, nullptr);
  GElf_Ehdr eh{};
  if (!f.elf || elf_kind(f.elf) != ELF_K_ELF || !gelf_getehdr(f.elf, &eh)) return Fail(error, "not an ELF file");
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_ARM)
    return Fail(error, "not a little-endian 32-bit ARM image");

  size_t shstrndx = 0;
  if (elf_getshdrstrndx(f.elf, &shstrndx) != 0) return Fail(error, "no section names");
  SectionView code, data, bss, dscr, symtab;
  bool haveCode = false, haveData = false, haveBss = false, haveDscr = false, haveSymtab = false;
  for (Elf_Scn* scn = elf_nextscn(f.elf, nullptr); scn; scn = elf_nextscn(f.elf, scn)) {
    SectionView s;
    s.scn = scn;
    if (!gelf_getshdr(scn, &s.hdr)) return Fail(error, "unreadable section header");
    // A name that cannot be read counts as empty, so the type tests below still apply to the
    // section.
    const char* n = elf_strptr(f.elf, shstrndx, s.hdr.sh_name);
    std::string name = n ? n : "";
    // The last section of a given name wins, while for bss the first allocated NOBITS section
    // wins. Names are tested before types.
    if (name == "PrgCode")
      code = s, haveCode = true;
    else if (name == "PrgData")
      data = s, haveData = true;
    else if (name == "DevDscr")
      dscr = s, haveDscr = true;
    else if (s.hdr.sh_type == SHT_NOBITS && (s.hdr.sh_flags & SHF_ALLOC) && !haveBss)
      bss = s, haveBss = true;
    else if (s.hdr.sh_type == SHT_SYMTAB)
      symtab = s, haveSymtab = true;
    // Only relocations meant for load time carry SHF_ALLOC. They are refused because the code is
    // copied as it stands and nothing here patches addresses.
    if ((s.hdr.sh_type == SHT_REL || s.hdr.sh_type == SHT_RELA) && (s.hdr.sh_flags & SHF_ALLOC))
      return Fail(error, "image needs relocating (" + name + ")");
    if (s.hdr.sh_type == SHT_DYNAMIC) return Fail(error, "image needs dynamic linking");
  }
  if (!haveCode) return Fail(error, "no PrgCode section");
  if (!haveDscr) return Fail(error, "no DevDscr section");
  if (!haveSymtab) return Fail(error, "no symbol table");
  std::vector<uint8_t> dscrBytes;
  // The comma operator runs Clear first and then returns Fail's false, so bytes already read do
  // not stay behind.
  if (!ReadSection(code, &code_) || code_.empty()) return Clear(), Fail(error, "PrgCode unreadable");
  if (haveData && !ReadSection(data, &data_)) return Clear(), Fail(error, "PrgData unreadable");
  if (haveBss) {
    if (bss.hdr.sh_size > kMaxSectionSize) return Clear(), Fail(error, "bss too large");
    bssSize_ = uint32_t(bss.hdr.sh_size);
  }
  if (!ReadSection(dscr, &dscrBytes)) return Clear(), Fail(error, "DevDscr unreadable");

  // Symbols: the entries (functions in PrgCode) and the FlashDevice record.
  Elf_Data* symData = elf_getdata(symtab.scn, nullptr);
  // An entry size of 0 gives a count of 0 instead of a division by zero; the load then ends with
  // the missing FlashDevice error.
  size_t count = symtab.hdr.sh_entsize ? symtab.hdr.sh_size / symtab.hdr.sh_entsize : 0;
  const auto& known = KnownEntryNames();
  bool haveRecord = false;
  size_t codeIndex = elf_ndxscn(code.scn), dscrIndex = elf_ndxscn(dscr.scn);
  for (size_t i = 0; symData && i < count; ++i) {
    GElf_Sym sym;
    if (!gelf_getsym(symData, int(i), &sym)) continue;
    const char* n = elf_strptr(f.elf, symtab.hdr.sh_link, sym.st_name);
    if (!n || !*n) continue;
    std::string name = n;
    if (name == "FlashDevice" && sym.st_shndx == dscrIndex) {
      // Wraps to a huge value when the symbol lies below the section, so the next line compares
      // the addresses before it trusts off.
      uint64_t off = sym.st_value - dscr.hdr.sh_addr;
      if (sym.st_value < dscr.hdr.sh_addr || off + FLASH_DEVICE_MIN_SIZE > dscrBytes.size())
        return Clear(), Fail(error, "FlashDevice record is cut short");
      const uint8_t* r = dscrBytes.data() + off;
      FlashDevice fd;
      fd.version = Le16(r + FLASH_DEVICE_OFF_VERSION);
      const char* nameField = reinterpret_cast<const char*>(r + FLASH_DEVICE_OFF_NAME);
      // The name may fill its field without a terminator, hence the bounded length.
      fd.devName.assign(nameField, strnlen(nameField, FLASH_DEVICE_NAME_LEN));
      fd.devType = Le16(r + FLASH_DEVICE_OFF_TYPE);
      fd.devAdr = Le32(r + FLASH_DEVICE_OFF_DEVADR);
      fd.szDev = Le32(r + FLASH_DEVICE_OFF_SZDEV);
      fd.szPage = Le32(r + FLASH_DEVICE_OFF_SZPAGE);
      fd.reserved = Le32(r + FLASH_DEVICE_OFF_RESERVED);
      fd.valEmpty = r[FLASH_DEVICE_OFF_VALEMPTY];
      fd.toProg = Le32(r + FLASH_DEVICE_OFF_TOPROG);
      fd.toErase = Le32(r + FLASH_DEVICE_OFF_TOERASE);
      // Pairs of size and address, 8 bytes each, up to the end mark or the section end. With 20
      // bytes left, two pairs are read and the last 4 bytes ignored.
      for (uint64_t p = off + FLASH_DEVICE_OFF_SECTORS; p + 8 <= dscrBytes.size(); p += 8) {
        FlashSectorInfo s{Le32(dscrBytes.data() + p), Le32(dscrBytes.data() + p + 4)};
        if (s.szSector == FLASH_SECTOR_END) break;
        fd.sectors.push_back(s);
      }
      flashDevice_ = fd;
      haveRecord = true;
      continue;
    }
    if (GELF_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx != codeIndex) continue;
    bool isKnown = std::find(known.begin(), known.end(), name) != known.end();
    bool global = GELF_ST_BIND(sym.st_info) == STB_GLOBAL;
    // A known name is taken even from a local symbol; other functions must be global and asked
    // for.
    if (!isKnown && !(mapAllFunctions && global)) continue;
    uint64_t value = sym.st_value & ~uint64_t(1);  // the Thumb bit
    // The first test keeps the subtraction from wrapping. With PrgCode at 0x1000, symbol 0x1101
    // loses its Thumb bit and becomes offset 0x100.
    if (value < code.hdr.sh_addr || value - code.hdr.sh_addr >= code_.size())
      return Clear(), Fail(error, "entry " + name + " lies outside PrgCode");
    symbols_[name] = uint32_t(value - code.hdr.sh_addr);
  }
  if (!haveRecord) return Clear(), Fail(error, "DevDscr without the FlashDevice symbol");
  if (flashDevice_.szPage == 0 || flashDevice_.szPage % 4 != 0)
    return Clear(), Fail(error, "FlashDevice page size is 0 or not a multiple of 4");
  devDscrSize_ = uint32_t(dscrBytes.size());
  // Set only after the checks have passed, so BuildImage cannot hand out a partial image.
  loaded_ = true;
  return true;
}

uint32_t AxfImage::GetSymbolOffset(const char* name) const {
  // Tested first because the lookup would build a std::string from a null pointer.
  if (!name) return kNoSymbol;
  auto it = symbols_.find(name);
  return it == symbols_.end() ? kNoSymbol : it->second;
}

void AxfImage::GetSectionSizes(uint32_t* devDscr, uint32_t* prgCode, uint32_t* prgDataPlusBss) const {
  if (devDscr) *devDscr = devDscrSize_;
  if (prgCode) *prgCode = uint32_t(code_.size());
  if (prgDataPlusBss) *prgDataPlusBss = uint32_t(data_.size()) + bssSize_;
}

bool AxfImage::BuildImage(std::vector<uint8_t>* out) const {
  if (!loaded_ || !out) return false;
  size_t need = code_.size() + data_.size() + bssSize_;
  if (out->size() < need) out->resize(need);
  std::copy(code_.begin(), code_.end(), out->begin());
  std::copy(data_.begin(), data_.end(), out->begin() + code_.size());
  // Filled explicitly, since resize zeroes only new bytes. With 100 code, 20 data and 12 bss
  // bytes, offsets 120 to 131 are cleared even in a longer vector, whose bytes from 132 on stay.
  std::fill(out->begin() + code_.size() + data_.size(), out->begin() + need, uint8_t(0));
  return true;
}

}  // namespace quillon::drivers
