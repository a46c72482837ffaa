// Build-time check of a target image: refuses an image the runner could not
// place and run as it is (wrong file kind, missing sections or description
// record, absolute references between sections, anything needing relocation
// at run time, and, on request, instructions outside ARMv8-M mainline without
// the vector and loop extensions).
//
//   axf_check [--linked] [--v8m-main] [--cores LIST] <image>
//   --linked     the image still carries its link relocations (-Wl,-q): every
//                one must be a PC-relative reference inside one section
//   --v8m-main   refuse MVE, floating-point/coprocessor and low-overhead-loop
//                instructions (the emulator runs the M55/M85 images as
//                ARMv8-M mainline)
//   --cores LIST the cores of the chips the image is for (m0, m0plus, m4, m7,
//                m23, m33, m55, m85, comma separated): the architecture the
//                image was built for must run on every one of them
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Section {
  std::string name;
  GElf_Shdr hdr{};
  Elf_Scn* scn = nullptr;
};

std::vector<std::string> g_errors;

void Fail(const std::string& text) { g_errors.push_back(text); }

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

bool PcRelativeType(uint32_t type) {
  switch (type) {
    case 0:    // R_ARM_NONE
    case 10:   // R_ARM_THM_CALL
    case 11:   // R_ARM_THM_PC8
    case 28:   // R_ARM_CALL
    case 29:   // R_ARM_JUMP24
    case 30:   // R_ARM_THM_JUMP24
    case 40:   // R_ARM_V4BX
    case 51:   // R_ARM_THM_JUMP19
    case 102:  // R_ARM_THM_JUMP11
    case 103:  // R_ARM_THM_JUMP8
    case 129:  // R_ARM_THM_PC12 (ldr.w literal)
      return true;
    default:
      return false;
  }
}

// Thumb instructions the emulator of the M55/M85 images does not run.
bool ForbiddenV8mMain(uint16_t hw1, uint16_t hw2) {
  if ((hw1 & 0xFFF0) == 0xF040 && ((hw2 & 0xF001) == 0xC001 || hw2 == 0xE001)) return true;  // WLS / DLS
  if ((hw1 == 0xF00F || hw1 == 0xF02F) && (hw2 & 0xF001) == 0xC001) return true;             // LE / LETP
  if ((hw1 & 0xEC00) == 0xEC00) return true;  // coprocessor, floating-point and vector space
  return false;
}

// Tag_CPU_arch of the image's "aeabi" attributes (-1: none found).
int CpuArch(const uint8_t* p, size_t n) {
  if (n < 1 || p[0] != 'A') return -1;
  size_t at = 1;
  auto uleb = [&](size_t& i, size_t end) {
    uint64_t v = 0;
    for (int shift = 0; i < end && shift < 64; shift += 7) {
      uint8_t b = p[i++];
      v |= uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return v;
  };
  while (at + 4 <= n) {
    size_t len = Le32(p + at), end = std::min(n, at + len);
    if (len < 4) return -1;
    size_t i = at + 4;
    std::string vendor;
    while (i < end && p[i]) vendor += char(p[i++]);
    ++i;
    while (vendor == "aeabi" && i + 5 <= end) {
      uint8_t tag = p[i];
      size_t subEnd = std::min(end, i + Le32(p + i + 1));
      i += 5;
      if (tag != 1) {  // only the whole file's attributes
        i = subEnd;
        continue;
      }
      while (i < subEnd) {
        uint64_t attr = uleb(i, subEnd);
        if (attr == 6) return int(uleb(i, subEnd));
        const bool text = attr == 4 || attr == 5 || attr == 67 || (attr > 32 && (attr & 1));
        if (attr == 32) uleb(i, subEnd);  // compatibility: a number, then a name
        if (text || attr == 32) {
          while (i < subEnd && p[i]) ++i;
          ++i;
        } else {
          uleb(i, subEnd);
        }
      }
    }
    at = end;
  }
  return -1;
}

// Whether a core runs code of the given architecture (Tag_CPU_arch values:
// 10 v7, 11 v6S-M, 12 v6-M, 13 v7E-M, 16 v8-M baseline, 17 v8-M mainline).
bool CoreRuns(const std::string& core, int arch) {
  const bool v6m = arch == 11 || arch == 12;
  if (core == "m0" || core == "m0plus") return v6m;
  if (core == "m23") return v6m || arch == 16;
  if (core == "m4" || core == "m7") return v6m || arch == 10 || arch == 13;
  if (core == "m33" || core == "m55" || core == "m85")
    return v6m || arch == 10 || arch == 13 || arch == 16 || arch == 17;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool linked = false, v8mMain = false;
  const char* path = nullptr;
  std::vector<std::string> cores;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--linked")) {
      linked = true;
    } else if (!std::strcmp(argv[i], "--v8m-main")) {
      v8mMain = true;
    } else if (!std::strcmp(argv[i], "--cores") && i + 1 < argc) {
      std::string list = argv[++i];
      for (size_t from = 0; from <= list.size();) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        if (comma > from) cores.push_back(list.substr(from, comma - from));
        from = comma + 1;
      }
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: axf_check [--linked] [--v8m-main] [--cores LIST] <image>\n");
    return 2;
  }
  if (elf_version(EV_CURRENT) == EV_NONE) return 2;
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot open\n", path);
    return 1;
  }
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  GElf_Ehdr eh{};
  if (!elf || elf_kind(elf) != ELF_K_ELF || !gelf_getehdr(elf, &eh)) {
    std::fprintf(stderr, "%s: not an ELF file\n", path);
    return 1;
  }
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_ARM)
    Fail("not a little-endian 32-bit ARM image");
  if (eh.e_type != ET_EXEC) Fail("not a linked executable image");

  size_t shstrndx = 0;
  elf_getshdrstrndx(elf, &shstrndx);
  std::vector<Section> sections;
  std::map<std::string, size_t> byName;
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
    Section s;
    s.scn = scn;
    gelf_getshdr(scn, &s.hdr);
    const char* n = elf_strptr(elf, shstrndx, s.hdr.sh_name);
    s.name = n ? n : "";
    byName[s.name] = sections.size();
    sections.push_back(s);
  }
  auto find = [&](const char* n) -> Section* {
    auto it = byName.find(n);
    return it == byName.end() ? nullptr : &sections[it->second];
  };

  for (const auto& s : sections) {
    if (s.hdr.sh_type == SHT_DYNAMIC || s.hdr.sh_type == SHT_DYNSYM || s.name == ".interp")
      Fail("dynamic linking section " + s.name);
    if ((s.name == ".got" || s.name == ".got.plt") && s.hdr.sh_size) Fail("global offset table present");
    if (s.hdr.sh_flags & SHF_ALLOC) {
      if (s.name != "PrgCode" && s.name != "PrgData" && s.name != "DevDscr" && s.hdr.sh_type != SHT_NOBITS)
        Fail("unexpected loaded section " + s.name);
    }
    if ((s.hdr.sh_type == SHT_REL || s.hdr.sh_type == SHT_RELA) && !linked) Fail("relocation section " + s.name);
  }
  Section* code = find("PrgCode");
  Section* dscr = find("DevDscr");
  Section* data = find("PrgData");
  if (!code || code->hdr.sh_size == 0 || !(code->hdr.sh_flags & SHF_EXECINSTR)) Fail("no code section PrgCode");
  if (!dscr) Fail("no description section DevDscr");
  if (data) {
    // The static base is the start of PrgData: bss must follow it directly.
    for (const auto& s : sections)
      if (s.hdr.sh_type == SHT_NOBITS && (s.hdr.sh_flags & SHF_ALLOC) && s.hdr.sh_size &&
          s.hdr.sh_addr != ((data->hdr.sh_addr + data->hdr.sh_size + 3) & ~3ull) &&
          s.hdr.sh_addr != data->hdr.sh_addr + data->hdr.sh_size)
        Fail("bss does not follow PrgData");
  }

  // Symbols: FlashDevice inside DevDscr; mapping symbols give the code ranges.
  Section* symtab = nullptr;
  for (auto& s : sections)
    if (s.hdr.sh_type == SHT_SYMTAB) symtab = &s;
  std::vector<GElf_Sym> syms;
  std::vector<std::string> symNames;
  if (!symtab) {
    Fail("no symbol table");
  } else {
    Elf_Data* d = elf_getdata(symtab->scn, nullptr);
    size_t n = symtab->hdr.sh_entsize ? symtab->hdr.sh_size / symtab->hdr.sh_entsize : 0;
    for (size_t i = 0; i < n; ++i) {
      GElf_Sym sym;
      gelf_getsym(d, int(i), &sym);
      const char* nm = elf_strptr(elf, symtab->hdr.sh_link, sym.st_name);
      syms.push_back(sym);
      symNames.push_back(nm ? nm : "");
    }
  }
  bool haveRecord = false;
  for (size_t i = 0; i < syms.size(); ++i) {
    if (symNames[i] != "FlashDevice" || !dscr) continue;
    if (elf_ndxscn(dscr->scn) != syms[i].st_shndx) {
      Fail("FlashDevice is not in DevDscr");
      continue;
    }
    haveRecord = true;
    Elf_Data* d = elf_getdata(dscr->scn, nullptr);
    uint64_t off = syms[i].st_value - dscr->hdr.sh_addr;
    if (!d || off + 168 > d->d_size) {
      Fail("FlashDevice record is cut short");
      continue;
    }
    const uint8_t* rec = static_cast<const uint8_t*>(d->d_buf) + off;
    uint32_t szPage = Le32(rec + 140);
    if (szPage == 0 || szPage % 4) Fail("FlashDevice page size is 0 or not a multiple of 4");
  }
  if (dscr && !haveRecord) Fail("DevDscr without the FlashDevice symbol");

  // Relocations kept from the link: only PC-relative references inside the
  // section that holds them, so the layout of the runner cannot break them.
  if (linked) {
    for (auto& s : sections) {
      if (s.hdr.sh_type != SHT_REL && s.hdr.sh_type != SHT_RELA) continue;
      if (s.hdr.sh_info >= sections.size() + 1) continue;
      Elf_Scn* target = elf_getscn(elf, s.hdr.sh_info);
      GElf_Shdr th{};
      gelf_getshdr(target, &th);
      if (!(th.sh_flags & SHF_ALLOC)) continue;  // debugging data
      Elf_Data* d = elf_getdata(s.scn, nullptr);
      size_t n = s.hdr.sh_entsize ? s.hdr.sh_size / s.hdr.sh_entsize : 0;
      for (size_t i = 0; i < n; ++i) {
        uint64_t info = 0, where = 0;
        if (s.hdr.sh_type == SHT_REL) {
          GElf_Rel r;
          gelf_getrel(d, int(i), &r);
          info = r.r_info;
          where = r.r_offset;
        } else {
          GElf_Rela r;
          gelf_getrela(d, int(i), &r);
          info = r.r_info;
          where = r.r_offset;
        }
        uint32_t type = GELF_R_TYPE(info);
        size_t symIndex = GELF_R_SYM(info);
        char buf[160];
        std::string symName = symIndex < symNames.size() ? symNames[symIndex] : "?";
        if (!PcRelativeType(type)) {
          std::snprintf(buf, sizeof buf, "absolute reference (relocation type %u) at 0x%llx to %s", type,
                        (unsigned long long)where, symName.c_str());
          Fail(buf);
        } else if (symIndex && symIndex < syms.size() && syms[symIndex].st_shndx != s.hdr.sh_info &&
                   syms[symIndex].st_shndx != SHN_ABS && syms[symIndex].st_shndx != SHN_UNDEF) {
          std::snprintf(buf, sizeof buf, "PC-relative reference at 0x%llx leaves its section (to %s)",
                        (unsigned long long)where, symName.c_str());
          Fail(buf);
        }
      }
    }
  }

  if (!cores.empty()) {
    int arch = -1;
    for (const auto& sec : sections)
      if (sec.hdr.sh_type == 0x70000003u /* SHT_ARM_ATTRIBUTES */) {
        Elf_Data* d = elf_getdata(sec.scn, nullptr);
        if (d && d->d_buf) arch = CpuArch(static_cast<const uint8_t*>(d->d_buf), d->d_size);
      }
    if (arch < 0) Fail("no architecture attribute: the cores it runs on are unknown");
    for (const auto& core : cores)
      if (arch >= 0 && !CoreRuns(core, arch)) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "built for architecture %d, which a %s core does not run", arch, core.c_str());
        Fail(buf);
      }
  }

  if (v8mMain && code) {
    // Walk only the code ranges ($t mapping symbols up to the next $d).
    std::vector<std::pair<uint64_t, bool>> marks;  // address, is code
    uint16_t codeIndex = uint16_t(elf_ndxscn(code->scn));
    for (size_t i = 0; i < syms.size(); ++i) {
      if (syms[i].st_shndx != codeIndex) continue;
      if (symNames[i].rfind("$t", 0) == 0)
        marks.push_back({syms[i].st_value, true});
      else if (symNames[i].rfind("$d", 0) == 0)
        marks.push_back({syms[i].st_value, false});
    }
    std::sort(marks.begin(), marks.end());
    Elf_Data* d = elf_getdata(code->scn, nullptr);
    const uint8_t* bytes = d ? static_cast<const uint8_t*>(d->d_buf) : nullptr;
    uint64_t base = code->hdr.sh_addr, size = d ? d->d_size : 0;
    for (size_t m = 0; m < marks.size(); ++m) {
      if (!marks[m].second) continue;
      uint64_t from = marks[m].first - base;
      uint64_t to = m + 1 < marks.size() ? marks[m + 1].first - base : size;
      for (uint64_t a = from; a + 1 < to && a + 1 < size;) {
        uint16_t hw1 = uint16_t(bytes[a] | (bytes[a + 1] << 8));
        bool wide = (hw1 & 0xE000) == 0xE000 && (hw1 & 0x1800) != 0;
        if (wide && a + 3 < size) {
          uint16_t hw2 = uint16_t(bytes[a + 2] | (bytes[a + 3] << 8));
          if (ForbiddenV8mMain(hw1, hw2)) {
            char buf[120];
            std::snprintf(buf, sizeof buf, "instruction %04x %04x at 0x%llx is outside ARMv8-M mainline", hw1, hw2,
                          (unsigned long long)(base + a));
            Fail(buf);
          }
          a += 4;
        } else {
          a += 2;
        }
      }
    }
  }

  elf_end(elf);
  close(fd);
  for (const auto& e : g_errors) std::fprintf(stderr, "%s: %s\n", path, e.c_str());
  return g_errors.empty() ? 0 : 1;
}
