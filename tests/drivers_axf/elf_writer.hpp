#pragma once
// Writes small ELF files with chosen sections and symbols, to feed the image
// reader and the build check with images that break one rule each.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillon::test {

struct ElfSection {
  std::string name;
  uint32_t type = SHT_PROGBITS;
  uint32_t flags = SHF_ALLOC;
  uint32_t addr = 0;
  std::vector<uint8_t> data;
  uint32_t nobitsSize = 0;
  uint32_t info = 0;  // relocation sections: index of the section they apply to (1-based)
};

struct ElfSymbol {
  std::string name;
  int section = 0;  // 1-based index into the section list
  uint32_t value = 0;
  uint8_t type = STT_FUNC;
  uint8_t bind = STB_GLOBAL;
};

struct ElfSpec {
  std::vector<ElfSection> sections;
  std::vector<ElfSymbol> symbols;
  bool bigEndian = false;
  uint16_t machine = EM_ARM;
};

inline bool WriteElf(const std::string& path, const ElfSpec& spec) {
  if (elf_version(EV_CURRENT) == EV_NONE) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  Elf* e = elf_begin(fd, ELF_C_WRITE, nullptr);
  Elf32_Ehdr* eh = elf32_newehdr(e);
  eh->e_ident[EI_DATA] = spec.bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
  eh->e_machine = spec.machine;
  eh->e_type = ET_EXEC;
  eh->e_version = EV_CURRENT;

  // Names: section names, then symbol names.
  std::string shstr(1, '\0'), str(1, '\0');
  auto addName = [](std::string& table, const std::string& n) {
    uint32_t off = uint32_t(table.size());
    table += n;
    table.push_back('\0');
    return off;
  };
  std::vector<std::vector<uint8_t>> keep;  // buffers live until elf_update
  for (const auto& s : spec.sections) {
    Elf_Scn* scn = elf_newscn(e);
    Elf_Data* d = elf_newdata(scn);
    keep.push_back(s.data);
    d->d_buf = keep.back().empty() ? nullptr : keep.back().data();
    d->d_size = s.type == SHT_NOBITS ? s.nobitsSize : keep.back().size();
    d->d_type = ELF_T_BYTE;
    d->d_align = 4;
    Elf32_Shdr* sh = elf32_getshdr(scn);
    sh->sh_name = addName(shstr, s.name);
    sh->sh_type = s.type;
    sh->sh_flags = s.flags;
    sh->sh_addr = s.addr;
    sh->sh_info = s.info;
    if (s.type == SHT_REL) sh->sh_entsize = sizeof(Elf32_Rel);
  }
  // Symbol table and its strings.
  std::vector<Elf32_Sym> syms(1);
  for (const auto& s : spec.symbols) {
    Elf32_Sym y{};
    y.st_name = addName(str, s.name);
    y.st_value = s.value;
    y.st_info = ELF32_ST_INFO(s.bind, s.type);
    y.st_shndx = uint16_t(s.section);
    syms.push_back(y);
  }
  size_t strIndex = spec.sections.size() + 2;
  {
    Elf_Scn* scn = elf_newscn(e);
    Elf_Data* d = elf_newdata(scn);
    d->d_buf = syms.data();
    d->d_size = syms.size() * sizeof(Elf32_Sym);
    d->d_type = ELF_T_SYM;
    d->d_align = 4;
    Elf32_Shdr* sh = elf32_getshdr(scn);
    sh->sh_name = addName(shstr, ".symtab");
    sh->sh_type = SHT_SYMTAB;
    sh->sh_entsize = sizeof(Elf32_Sym);
    sh->sh_link = uint32_t(strIndex);
    sh->sh_info = 1;
  }
  std::string shstrName = ".shstrtab";
  uint32_t strName = addName(shstr, ".strtab");
  uint32_t shstrNameOff = addName(shstr, shstrName);
  for (int which = 0; which < 2; ++which) {
    Elf_Scn* scn = elf_newscn(e);
    Elf_Data* d = elf_newdata(scn);
    std::string& t = which == 0 ? str : shstr;
    d->d_buf = t.data();
    d->d_size = t.size();
    d->d_type = ELF_T_BYTE;
    d->d_align = 1;
    Elf32_Shdr* sh = elf32_getshdr(scn);
    sh->sh_name = which == 0 ? strName : shstrNameOff;
    sh->sh_type = SHT_STRTAB;
    if (which == 1) eh->e_shstrndx = uint16_t(elf_ndxscn(scn));
  }
  bool ok = elf_update(e, ELF_C_WRITE) >= 0;
  elf_end(e);
  close(fd);
  return ok;
}

// A FlashDevice record with the given page size.
inline std::vector<uint8_t> DeviceRecord(uint32_t szPage, size_t length = 176) {
  std::vector<uint8_t> r(length, 0);
  auto put = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4 && off + i < r.size(); ++i) r[off + i] = uint8_t(v >> (8 * i));
  };
  r[0] = 0x01;
  r[1] = 0x01;
  std::memcpy(r.data() + 2, "Test device", 11);
  put(132, 0x1000);   // devAdr
  put(136, 0x20000);  // szDev
  put(140, szPage);
  if (r.size() > 148) r[148] = 0xFF;
  put(152, 100);    // toProg
  put(156, 200);    // toErase
  put(160, 0x800);  // first sector size
  put(164, 0);
  put(168, 0xFFFFFFFFu);
  put(172, 0xFFFFFFFFu);
  return r;
}

}  // namespace quillon::test
