/*
 * Composes a customer's mask order in memory and then writes it to disk as one set of files. The
 * three public writers differ only in the FormKind they hand to WriteForm, which checks the input,
 * derives the file names, collects the text in a FormText and builds the mask image beside it. An
 * order with SPI data gains a second form and image. WriteFileSet runs last, so an input refused
 * earlier has not touched the disk. The fixed text blocks hold no line ends; these are added when
 * the lines are appended.
 */
#include "flows/families/voice_order_form.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/file_io.hpp"
#include "common/mfile_path.hpp"

namespace quillon::flows {
namespace {

// ---- the fixed blocks; a line that looks empty holds one blank ----

constexpr const char* kRule59 = "***********************************************************";

// WriteForm binds one reference to whichever banner the form kind selects, so the three banners
// must keep the same number of lines. An array of another size is another type, and that
// conditional would no longer compile.
constexpr std::array<const char*, 3> kBannerJivrax = {
    kRule59,
    "**     Tavrel Jivrax Voice IC Mask ROM Request Form      **",
    kRule59,
};
constexpr std::array<const char*, 3> kBannerLexvorn = {
    kRule59,
    "**   Tavrel Worvazil/Lexvorn Voice IC Mask Request Form  **",
    kRule59,
};
constexpr std::array<const char*, 3> kBannerMizrok = {
    kRule59,
    "** Tavrel Mizrok/Xivrozal Voice IC Mask ROM Request Form **",
    kRule59,
};

constexpr std::array<const char*, 9> kSignature = {
    "===========================================================",      " ",
    "Customer Signature: ____________________   Date: __________",      " ",
    "Tavrel Representative: _________________   Date: __________",      " ",
    "===========================================================",      " ",
    "All sounds and features are subject to the submitted OTP sample.",
};

// The two paragraphs the order form's note and the SPI form's note share.
constexpr std::array<const char*, 11> kIndemnityText = {
    "The customer warrants that the code, voice data and any other",
    "content it submits for this mask do not infringe any patent,",
    "copyright, trademark or other right of a third party. The",
    "customer shall indemnify and hold Tavrel harmless from and",
    "against every claim, demand, loss, damage, cost and expense,",
    "including reasonable attorney fees, that a third party brings",
    "against Tavrel because Tavrel manufactured, sold or delivered",
    "integrated circuits made with the customer's content. Tavrel",
    "takes no responsibility for the content of the mask and may",
    "refuse or suspend an order whose content it believes to be",
    "unlawful.",
};
// The forms' line counts rest on this block: 2 heading lines, 11 of indemnity and 14 of retention
// make 27, and the optional blank line makes 28.
constexpr std::array<const char*, 14> kRetentionText = {
    "Tavrel keeps the IC mask of this order for two (2) years after",
    "the last production lot made with it. A mask that has not been",
    "used for production during those two years is regarded as idle",
    "and may be scrapped without further notice to the customer.",
    "Once a mask has been scrapped, a new order with the same code",
    "is treated as a new mask order and is charged as such.",
    "A customer who wishes Tavrel to keep an idle mask for a longer",
    "time shall ask for it in writing before the two years end,",
    "stating the part number, the customer code and the period",
    "asked for. Tavrel confirms an extended retention in writing;",
    "without such a confirmation the mask is kept for two years",
    "only. A retention fee may apply to an extended retention.",
    "Please contact your Tavrel sales office for details on mask",
    "retention and on the fees that apply.",
};

// Both notes come from here, so a change of wording reaches the order form and the SPI form
// together. Only the indents and the blank line between the paragraphs differ.
std::vector<std::string> NoteBlock(const char* noteIndent, const char* headingIndent, const char* textIndent,
                                   bool blankBetween) {
  std::vector<std::string> lines;
  lines.push_back(std::string(noteIndent) + "Note:");
  lines.push_back(std::string(headingIndent) + "1. Indemnification and mask retention");
  for (const char* l : kIndemnityText) lines.push_back(std::string(textIndent) + l);
  if (blankBetween) lines.push_back(" ");
  for (const char* l : kRetentionText) lines.push_back(std::string(textIndent) + l);
  return lines;
}

// "Note:" and its heading, then the two paragraphs indented by 14 blanks with a
// blank line between them: 28 lines.
const std::vector<std::string>& Note() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<std::string> lines = NoteBlock("", "      ", "              ", true);
  return lines;
}
// The same paragraphs indented by a tab and 4 to 6 blanks, without the blank
// line between them: 27 lines.
const std::vector<std::string>& SpiNote() {
  static const std::vector<std::string> lines = NoteBlock("\t    ", "\t     ", "\t      ", false);
  return lines;
}

constexpr std::array<const char*, 7> kSpiHeader = {
    "            *************************************************",
    "            *                                               *",
    "            *   Tavrel SPI Mask ROM Code Request Form       *",
    "            *                                               *",
    "            *************************************************",
    " ",
    " ",
};
constexpr std::array<const char*, 4> kSpiSignature = {
    "            Customer Signature: ____________________   Date: __________",
    " ",
    "            Tavrel Representative: _________________   Date: __________",
    " ",
};
constexpr std::array<const char*, 10> kSpiQuantity = {
    "\t    ======================================================",
    " ",
    "\t    Quantity Information",
    " ",
    "\t    Manufacturing quantity: __________  Order quantity: __________",
    " ",
    "\t    If the order quantity is below the manufacturing quantity, please give the reason:",
    " ",
    "\t    __________________________________________________________",
    " ",
};

// ---- text and files ----

// A form's text as the user's text editor expects it: every "\n" becomes CR LF
// when the text is written.
class FormText {
 public:
  // The attribute lets the compiler check the arguments against the format. It counts the hidden
  // object pointer as argument 1, so the format is 2 and the values start at 3.
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    // Measuring the text uses up an argument list, so the first pass runs on a copy and leaves
    // args fresh for the pass that formats.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative result (a formatting error) and an empty text both append nothing, and the caller
    // is not told.
    if (n > 0) {
      // One byte more than the text, for the terminating zero vsnprintf writes; the resize below
      // takes it off again. A 16-character line uses a 17-byte buffer and adds 16 characters.
      std::string formatted(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(formatted.data(), formatted.size(), format, args);
      formatted.resize(static_cast<size_t>(n));
      m_text += formatted;
    }
    va_end(args);
  }
  // Each line goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  void Lines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) (*this)("%s\n", l.c_str());
  }
  template <size_t N>
  void Lines(const std::array<const char*, N>& lines) {
    WriteFrmLines(lines, N, m_text);
  }
  // The text has to be collected with bare "\n" ends, since a "\r" is put before each of them
  // here. The reserve is only an estimate of one line end per 16 characters; shorter lines just
  // make the string grow.
  std::string Crlf() const {
    std::string out;
    out.reserve(m_text.size() + m_text.size() / 16);
    for (char c : m_text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }

 private:
  std::string m_text;
};

// The files of one export, put in place together: each is written whole under
// a temporary name first, and none replaces its own file unless every one of
// them was written. An order form without its image, or a form cut short, is
// never left for the maker.
struct OutFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Two files of one export under one name (a form path that ends in the form
// image's ".BIN"): the second would silently replace the first.
bool NamesOneFileTwice(const std::vector<OutFile>& files) {
  // Each path is compared with those before it. Resolving them first lets two spellings of one
  // place, such as "a/../x.BIN" and "x.BIN", count as the same file.
  std::vector<std::filesystem::path> seen;
  for (const OutFile& f : files) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(f.path, ec);
    // When the file system cannot resolve the path, it is tidied as plain text, which needs no
    // disk access.
    if (ec) p = std::filesystem::path(f.path).lexically_normal();
    if (std::find(seen.begin(), seen.end(), p) != seen.end()) return true;
    seen.push_back(std::move(p));
  }
  return false;
}

// Works in two passes: every file is written and flushed first, and only then are they closed one
// after another. A failure in the first pass returns before any CloseChecked call.
bool WriteFileSet(const std::vector<OutFile>& files) {
  if (NamesOneFileTwice(files)) return false;
  // Keeps the written files open until the whole set is complete.
  std::vector<std::unique_ptr<SFileIO>> open;
  for (const OutFile& f : files) {
    auto io = std::make_unique<SFileIO>();
    if (!io->OpenPath(MFilePath(f.path, std::string()), FileIO::kModeWrite)) return false;
    // Write takes an int count, so the data go out in pieces of at most 1 MiB: 2.5 MiB takes three
    // calls. A short write fails the whole set, and an empty file skips the loop.
    for (size_t done = 0; done < f.bytes.size();) {
      const int n = static_cast<int>(std::min<size_t>(f.bytes.size() - done, 1u << 20));
      if (io->Write(f.bytes.data() + done, n) != n) return false;
      done += static_cast<size_t>(n);
    }
    // Flushing here brings out a late write error while no file of the set has been closed yet.
    if (!io->Flush()) return false;
    open.push_back(std::move(io));
  }
  bool placed = true;
  // CloseChecked stands on the left of the && so that it runs for every file, even after an
  // earlier one has failed.
  for (auto& io : open) placed = io->CloseChecked() && placed;
  return placed;
}

std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The text for a set bit comes first. Many CONFIG bits switch a feature on when clear, so their
// callers pass "Disable" before "Enable". The bit number must be 0 to 31.
const char* Bit(uint32_t word, int bit, const char* set, const char* clear) { return (word >> bit) & 1u ? set : clear; }

// Prints the highest byte first: 0x12345678 under the label "c0" gives "c0: 12 34 56 78".
void WordBytes(FormText& t, const char* label, uint32_t w) {
  t("%s: %02X %02X %02X %02X\n", label, (w >> 24) & 0xFFu, (w >> 16) & 0xFFu, (w >> 8) & 0xFFu, w & 0xFFu);
}

// ---- what the three forms differ in ----

enum class FormKind { Jivrax, Lexvorn, Mizrok };

// Finishes the part line, which WriteForm leaves open for Jivrax and Mizrok, so every path for
// those two must end in "\n". Lexvorn's line is already ended and gets no note. A Mizrok order
// with map0 0x13 and no partFlag prints "(64K OTP+8K FLash)": bits 1:0 are 3 and bit 4 is set.
void SizeNote(FormKind kind, const FrmInput& in, FormText& t) {
  if (kind == FormKind::Jivrax) {
    if (in.partFlag)
      t("\n");
    else
      t("%s", Bit(in.map0, 4, "(64K OTP+8K FLash)\n", "(72K OTP)\n"));
  } else if (kind == FormKind::Mizrok) {
    if ((in.map0 & 3u) == 3u) {
      if (in.partFlag)
        t("(72K Flash)\n");
      else
        t("%s", Bit(in.map0, 4, "(64K OTP+8K FLash)\n", "(72K OTP)\n"));
    } else {
      // Bits 1:0 can only be 1 here, because WriteForm has already refused the values 0 and 2.
      t("%s", in.partFlag ? "(48K Flash)\n" : "(48K OTP)\n");
    }
  }
}

// The Config0 lines; false when the word cannot be described (the Lexvorn
// form knows two clock sources only).
bool DecodeConfig0(FormKind kind, uint32_t c, FormText& t) {
  switch (kind) {
    case FormKind::Jivrax:
      t("\t\tWatchdog: %s\n", Bit(c, 31, "Enable", "Disable"));
      t("\t\tPCE (OTP Chip Select) when OTP idle: Turn %s\n", Bit(c, 2, "on", "off"));
      t("\t\tSecurity Lock: %s\n", Bit(c, 1, "Disable", "Enable"));
      return true;
    case FormKind::Lexvorn: {
      // Bits 26:24. 0xFFFFFFFF gives 7, "Int RC"; 0xF9FFFFFF gives 1, "Ext Xtal". The check comes
      // before any line is printed.
      const uint32_t clock = (c >> 24) & 7u;
      if (clock != 1 && clock != 7) return false;
      t("\t\tClock Source: %s\n", clock == 1 ? "Ext Xtal" : "Int RC");
      t("\t\tVoltage Detector Threshold: %s\n", Bit(c, 21, "3.0", "2.7"));
      t("\t\tWatchdog: %s\n", Bit(c, 31, "Enable", "Disable"));
      t("\t\tVoltage Detector: %s\n", Bit(c, 23, "Disable", "Enable"));
      t("\t\tClock Filter: %s\n", Bit(c, 28, "Enable", "Disable"));
      t("\t\tSecurity Lock: %s\n\n", Bit(c, 1, "Disable", "Enable"));
      return true;
    }
    case FormKind::Mizrok: {
      // Indexed directly by bits 7:6, so the order must stay as it is although the delays do not
      // rise evenly: 0, 2, 3 and 1 half clocks for the values 0 to 3.
      static constexpr const char* kSample[4] = {
          "\t\treceiving data clock is same as the the SPI0_CLK\n",
          "\t\treceiving data clock is delayed 2 half SPI0_CLK\n",
          "\t\treceiving data clock is delayed 3 half SPI0_CLK\n",
          "\t\treceiving data clock is delayed 1 half SPI0_CLK\n",
      };
      // Indexed by bits 5:4; each step up takes 2.5ns off, from 7.5ns at 0 to none at 3.
      static constexpr const char* kDelay[4] = {
          "\t\treceiving data clock has extra 7.5ns delay\n",
          "\t\treceiving data clock has extra 5.0ns delay\n",
          "\t\treceiving data clock has extra 2.5ns delay\n",
          "\t\treceiving data clock has no extra delay\n",
      };
      t("%s", kSample[(c >> 6) & 3u]);
      t("%s", kDelay[(c >> 4) & 3u]);
      t("\t\tVoltage Detector Threshold: %s\n", Bit(c, 21, "3.0", "2.7"));
      t("\t\tWatchdog: %s\n", Bit(c, 31, "Enable", "Disable"));
      t("\t\tVoltage Detector: %s\n", Bit(c, 23, "Disable", "Enable"));
      t("\t\tProtection On 8K Bytes Flash: %s\n", Bit(c, 2, "Disable", "Enable"));
      t("\t\tSecurity Lock: %s\n\n", Bit(c, 1, "Disable", "Enable"));
      return true;
    }
  }
  // Every case above returns, so only a value outside the enumerators gets here.
  return false;
}

std::vector<uint8_t> FormImage(FormKind kind, const FrmInput& in) {
  if (kind == FormKind::Mizrok) {
    // The mask takes the part's whole length; an image read from a smaller
    // part is filled out with erased bytes rather than read past its end.
    const uint32_t length = MizrokFormImageLength(in.map0);
    std::vector<uint8_t> out(length, 0xFF);
    // Copies the shorter of the two lengths, so a longer image is cut: for a length of 0xC000, an
    // image of 0x12000 bytes gives only its first 0xC000.
    std::copy_n(in.image.begin(), std::min<size_t>(length, in.image.size()), out.begin());
    return out;
  }
  // A copy, because in.image is only a read-only view and the Jivrax form changes the end. A
  // Jivrax image under 16 bytes is left unchanged.
  std::vector<uint8_t> out(in.image.begin(), in.image.end());
  // The Jivrax mask leaves its last 16 bytes erased.
  if (kind == FormKind::Jivrax && out.size() >= 16) std::fill(out.end() - 16, out.end(), 0xFF);
  return out;
}

// Everything after the part line and its size note, down to the end of the
// form; false when Config0 cannot be described.
bool FormBody(FormKind kind, const FrmInput& in, const FrmFileNames& names, FormText& t) {
  t("CUSTOMER CODE: %s-%s\n", in.partNumber.c_str(), in.customerCode.c_str());
  t("CUSTOMER: %s\n", in.customer.c_str());
  t("FILE NAME: %s.bin\n", names.formName.c_str());
  t("MASK OPTION LIST:\n");
  if (kind == FormKind::Lexvorn) t("\tUSB: %s\n", in.partFlag ? "YES" : "NO");
  t("\tP-Key: %s\n", in.pKey.c_str());
  t("\tConfig0: %08X\n", in.config0);
  // The text so far stays in t, so the caller must drop it on false, as WriteForm does.
  if (!DecodeConfig0(kind, in.config0, t)) return false;
  t("Checksum Information:\n");
  // Printed as the caller supplied it; nothing here sums the image. Six digits is a minimum width,
  // so a larger value prints in full.
  t("\tBinary Code Checksum: %06X\n\n", in.imageChecksum);
  t("===DONOT==MODIFY==LINES==BELOW===\n");
  if (kind != FormKind::Jivrax) WordBytes(t, "r0", in.map0);
  WordBytes(t, "r2", in.map2);
  WordBytes(t, "c0", in.config0);
  t("bin_filename: %s.bin\n", names.formName.c_str());
  t("===DONOT==MODIFY==LINES==ABOVE===\n\n");
  t.Lines(kSignature);
  t.Lines(Note());
  return true;
}

// The SPI mask-ROM part's form and image, when the order includes them.
void AddSpiPair(const FrmInput& in, const FrmFileNames& names, std::vector<OutFile>& files) {
  // Without the flag or without SPI bytes nothing is added, and the order is still a success with
  // its two files.
  if (!in.withSpi || in.spiImage.empty()) return;
  uint16_t sum = 0;
  // Has to run before the form is composed, as it supplies the sum printed there.
  std::vector<uint8_t> image = BuildSpiFormImage(in.spiImage, in.paddingCount, in.spiChecksum, &sum);

  FormText t;
  t.Lines(kSpiHeader);
  t("            SPEECH IC:  %s\n\n", in.spiPart.c_str());
  t("            CUSTOMER CODE: %s-%s\n\n", in.partNumber.c_str(), in.customerCode.c_str());
  t("            CUSTOMER: %s    FILE NAME: %s.bin\n\n", in.customer.c_str(), names.spiName.c_str());
  t("            MASK OPTIONS  :  \n\n");
  t.Lines(kSpiSignature);
  // This sum covers the SPI bytes and the padding, and is printed whether or not the image itself
  // carries it.
  t("            OBJ ROM ChechSum:  %04X\n\n\n", sum);
  t.Lines(kSpiQuantity);
  t.Lines(SpiNote());
  files.push_back({names.spiForm, TextBytes(t.Crlf())});
  files.push_back({names.spiImage, std::move(image)});
}

bool WriteForm(FormKind kind, const FrmInput& in) {
  if (in.formPath.empty() || in.image.empty()) return false;
  // A map0 whose bits 1:0 are 0 or 2 has no Mizrok length. SizeNote and FormImage rely on this
  // refusal.
  if (kind == FormKind::Mizrok && MizrokFormImageLength(in.map0) == 0) return false;
  const FrmFileNames names = MakeFrmFileNames(in.formPath, in.spiPart);
  const auto& banner = kind == FormKind::Jivrax    ? kBannerJivrax
                       : kind == FormKind::Lexvorn ? kBannerLexvorn
                                                   : kBannerMizrok;
  FormText t;
  t.Lines(banner);
  // Only the Lexvorn format ends the line; the other two leave it open for SizeNote.
  t(kind == FormKind::Lexvorn ? "Part No: %s\n" : "Part No: %s", in.partNumber.c_str());
  SizeNote(kind, in, t);
  // A Config0 the form cannot describe makes no order at all.
  if (!FormBody(kind, in, names, t)) return false;
  std::vector<OutFile> files;
  files.push_back({names.image, FormImage(kind, in)});
  files.push_back({names.form, TextBytes(t.Crlf())});
  AddSpiPair(in, names, files);
  return WriteFileSet(files);
}

}  // namespace

// Only the last extension is dropped: "order.v2.frm" with SPI part "X1" gives the form name
// "order.v2", the image "order.v2.BIN" and the SPI files "order.v2_X1.frm" and "order.v2_X1.bin".
// A name without a dot is used whole.
FrmFileNames MakeFrmFileNames(const std::string& formPath, const std::string& spiPart) {
  FrmFileNames n;
  n.form = formPath;
  const CString path(formPath);
  // The names are appended to this directly, with no separator added here.
  const std::string dir = GetFileDirectory(path).str();
  std::string name = GetFileNamePart(path).str();
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  n.formName = name;
  n.image = dir + name + ".BIN";
  n.spiName = name + "_" + spiPart;
  n.spiForm = dir + n.spiName + ".frm";
  n.spiImage = dir + n.spiName + ".bin";
  return n;
}

// For the bytes 01 02 and a padding of 2 the sum is 3 + 510 = 0x0201, so the flagged image is 01
// 02 FF FF 01 02. The two sum bytes are not part of the sum.
std::vector<uint8_t> BuildSpiFormImage(std::span<const uint8_t> spi, uint32_t paddingCount, bool withChecksum,
                                       uint16_t* checksum) {
  std::vector<uint8_t> out;
  out.reserve(spi.size() + paddingCount + 2);
  out.assign(spi.begin(), spi.end());
  out.resize(spi.size() + paddingCount, 0xFF);
  // May wrap at 32 bits without harm, as only the low 16 bits are kept and wrapping leaves them
  // unchanged.
  uint32_t sum = 0;
  for (uint8_t b : spi) sum += b;
  sum += 255u * paddingCount;
  const uint16_t low = static_cast<uint16_t>(sum & 0xFFFFu);
  if (withChecksum) {
    out.push_back(static_cast<uint8_t>(low & 0xFFu));
    out.push_back(static_cast<uint8_t>(low >> 8));
  }
  // Reported even when the image does not carry the sum; a null pointer means the caller does not
  // want it.
  if (checksum) *checksum = low;
  return out;
}

// Serves as a validity check as well as a size: 0 means that map0 describes no Mizrok part, and
// callers must refuse it before building an image.
uint32_t MizrokFormImageLength(uint32_t map0) {
  switch (map0 & 3u) {
    case 3:
      return 0x12000u;
    case 1:
      return 0xC000u;
    default:
      return 0;
  }
}

// Stops at the smaller of count and the number of lines, so too large a count cannot read past the
// end.
void WriteFrmLines(std::span<const char* const> lines, size_t count, std::string& text) {
  for (size_t i = 0; i < count && i < lines.size(); ++i) {
    text += lines[i];
    text += '\n';
  }
}

bool WriteFrmFile_Jivrax(const FrmInput& in) { return WriteForm(FormKind::Jivrax, in); }
bool WriteFrmFile_Lexvorn(const FrmInput& in) { return WriteForm(FormKind::Lexvorn, in); }
bool WriteFrmFile_Mizrok(const FrmInput& in) { return WriteForm(FormKind::Mizrok, in); }

}  // namespace quillon::flows
