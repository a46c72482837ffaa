// quillon-prog's chip-settings operations, run through the family's
// programming engine: debug protection and its passwords, the life-cycle
// stage, the execute-only regions, the key store, the serial number, the
// erase of part of a region, and the regions only the engine knows.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include "common/stream_files.hpp"
#include "engine/engine_factory.hpp"
#include "engine/luzmor_engine.hpp"
#include "engine/prog_command.hpp"
#include "engine/prog_engine_setup.hpp"
#include "engine/session_engine.hpp"

namespace quillon::engine {

namespace {

using quillon::OpenInputFile;
using quillon::ReadInput;

constexpr const char* kProg = "quillon-prog";

std::string UpperWord(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Number(const std::string& text, uint32_t& value) { return ParseProgNumber(text, value); }

bool IsWord(const std::vector<std::string>& args, size_t at) {
  return at < args.size() && !args[at].empty() && args[at][0] != '-';
}

// The words after args[i] up to the next switch, at most `most`.
std::vector<std::string> Following(const std::vector<std::string>& args, size_t from, size_t most) {
  std::vector<std::string> words;
  while (words.size() < most && IsWord(args, from + words.size())) words.push_back(args[from + words.size()]);
  return words;
}

bool AllNumbers(const std::vector<std::string>& words, size_t from) {
  uint32_t v = 0;
  for (size_t k = from; k < words.size(); ++k)
    if (!Number(words[k], v)) return false;
  return true;
}

// The side of the debug protection: S (secure) or NS.
bool Side(const std::string& word, bool& secure) {
  const std::string u = UpperWord(word);
  if (u != "S" && u != "NS") return false;
  secure = u == "S";
  return true;
}

bool IsFamilyEngineFamily(int familyId) { return familyId == 47 || familyId == 91; }

// The four password words, read from FILE or, for "-", from standard input:
// a password given as arguments would be readable by every user of the
// machine in the process list. The text is kept in a fixed buffer that is
// wiped before returning, whatever the outcome.
bool ReadPasswordWords(const std::string& file, std::vector<uint32_t>& words, std::string& error) {
  std::array<char, 512> text{};
  size_t size = 0;
  bool tooLong = false;
  {
    // Plain reads into the buffer: no stream keeps a copy of the words.
    // A pipe is read as its words come; Ctrl-C ends the wait for them.
    std::string why;
    bool stream = file == "-";
    const int fd = file == "-" ? STDIN_FILENO : OpenInputFile(file, stream, why);
    if (fd < 0) {
      error = "cannot read the password file " + file + ": " + why;
      return false;
    }
    for (;;) {
      if (size == text.size() - 1) {
        char extra = 0;
        tooLong = ReadInput(fd, stream, &extra, 1, why) > 0;
        explicit_bzero(&extra, 1);
        break;
      }
      const long got = ReadInput(fd, stream, text.data() + size, text.size() - 1 - size, why);
      if (got < 0) {
        if (fd != STDIN_FILENO) ::close(fd);
        explicit_bzero(text.data(), text.size());
        error = "cannot read the password file " + file + ": " + why;
        return false;
      }
      if (got == 0) break;
      size += static_cast<size_t>(got);
    }
    if (fd != STDIN_FILENO) ::close(fd);
  }
  bool ok = !tooLong;
  words.clear();
  const char* p = text.data();
  const char* end = text.data() + size;
  while (ok) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p == end) break;
    if (*p == '-' || *p == '+' || words.size() == 4) {
      ok = false;
      break;
    }
    const char* stop = p;
    while (stop < end && !std::isspace(static_cast<unsigned char>(*stop))) ++stop;
    // A view into the wiped buffer: no copy of the word is left behind.
    uint32_t v = 0;
    if (!ParseProgNumber(std::string_view(p, static_cast<size_t>(stop - p)), v)) {
      ok = false;
      break;
    }
    words.push_back(v);
    p = stop;
  }
  explicit_bzero(text.data(), text.size());
  if (!ok || words.size() != 4) {
    if (!words.empty()) explicit_bzero(words.data(), words.size() * sizeof(uint32_t));
    words.clear();
    error = "the password file must hold four 32-bit words";
    return false;
  }
  return true;
}

}  // namespace

int ParseSecuritySwitch(const std::vector<std::string>& args, size_t& i, ProgOptions& o, std::string& error) {
  const std::string& a = args[i];
  std::vector<std::string> words;
  const std::string what = i + 1 < args.size() ? UpperWord(args[i + 1]) : std::string();
  if (a == "-W" && (what == "DPM" || what == "PLM" || what == "XOM" || what == "OTPKEY" || what == "SN")) {
    words = Following(args, i + 2, what == "DPM" ? 2 : 6);
    bool secure = false;
    uint32_t n = 0;
    bool ok = false;
    if (what == "DPM") {
      // Modes 2 and 3 set a new password: its words come from a file (or
      // standard input), never from the command line.
      ok = words.size() == 2 && Side(words[0], secure) && Number(words[1], n);
      const bool haveFile =
          i + 4 < args.size() && !args[i + 4].empty() && (args[i + 4] == "-" || args[i + 4][0] != '-');
      if (ok && (n == 2 || n == 3)) {
        ok = haveFile && !IsWord(args, i + 5);
        if (ok) words.push_back(args[i + 4]);
      } else if (ok && haveFile) {
        ok = false;
      }
    } else if (what == "PLM")
      ok = words.size() == 1 && Number(words[0], n);
    else if (what == "XOM")
      ok = (words.size() == 3 || (words.size() == 4 && UpperWord(words[3]) == "DEBUG")) && Number(words[0], n) &&
           Number(words[1], n) && Number(words[2], n);
    else if (what == "OTPKEY")
      ok = words.size() == 3 && Number(words[0], n) && Number(words[1], n);
    else
      ok = words.size() == 2 && AllNumbers(words, 0);
    if (!ok) {
      error = "-W " + what + " takes " +
              (what == "DPM"      ? std::string("S|NS MODE, and for modes 2 and 3 a file holding the four new password "
                                                     "words (- for standard input)")
               : what == "PLM"    ? std::string("STAGE")
               : what == "XOM"    ? std::string("N BASE PAGES [DEBUG]")
               : what == "OTPKEY" ? std::string("SLOT METADATA FILE")
                                  : std::string("ADDR NUMBER"));
      return 0;
    }
    words.insert(words.begin(), {"-W", what});
  } else if (a == "-R" && (what == "DPM" || what == "PLM" || what == "XOM")) {
    words = Following(args, i + 2, 1);
    uint32_t n = 0;
    if (what == "XOM" ? (words.size() != 1 || !Number(words[0], n)) : !words.empty()) {
      error = what == "XOM" ? "-R XOM takes the region's index (0..3)" : "-R " + what + " takes no file";
      return 0;
    }
    words.insert(words.begin(), {"-R", what});
  } else if (a == "-E" && IsWord(args, i + 1)) {
    words = Following(args, i + 1, 3);
    if (!AllNumbers(words, 1)) {
      error = "-E takes a region and, for a flash region, an offset and a page count";
      return 0;
    }
    words.insert(words.begin(), "-E");
  } else if (a == "--dpm-password") {
    // S|NS and a file holding the words ("-" for standard input).
    words = Following(args, i + 1, 1);
    bool secure = false;
    const bool haveFile = words.size() == 1 && i + 2 < args.size() && !args[i + 2].empty() &&
                          (args[i + 2] == "-" || args[i + 2][0] != '-');
    if (words.size() != 1 || !Side(words[0], secure) || !haveFile) {
      error = "--dpm-password takes S|NS and a file holding the four password words (- for standard input)";
      return 0;
    }
    words.push_back(args[i + 2]);
    words.insert(words.begin(), a);
  } else {
    return -1;
  }
  if (o.operation != ProgOperation::None) {
    error = "only one operation at a time (" + a + ")";
    return 0;
  }
  i += words.size() - 1;
  o.operation = ProgOperation::Security;
  o.security = std::move(words);
  return 1;
}

std::string SecurityUsage() {
  return "\n"
         "Chip settings (Krivax and Luzmor families), through the family's engine:\n"
         "  -P|-V|-R APROMNS|OTP FILE   the non-secure APROM, the OTP area\n"
         "  -P ROTPK FILE               the 64-byte root-of-trust public key into key-store slots 0 and 1\n"
         "  -E REGION [OFFSET [PAGES]]  erase APROM, APROMNS, LDROM or NVM pages; XOM or XOM0..XOM3\n"
         "  -R DPM | -R PLM | -R XOM N  debug protection, life-cycle stage, execute-only region state\n"
         "  -W DPM S|NS MODE [FILE]     0 lock, 1 disable, 2 new password, 3 new password and disable;\n"
         "                              the new password's four words held in FILE (- for standard input)\n"
         "  -W PLM STAGE                move the life-cycle stage on to 1, 3 or 7\n"
         "  -W XOM N BASE PAGES [DEBUG] set execute-only region N\n"
         "  -W OTPKEY SLOT META FILE    a 32-byte key into key-store OTP slot 0..7\n"
         "  -W SN ADDR NUMBER           a serial number into erased flash\n"
         "  --dpm-password S|NS FILE    open one side's debug protection with the four words\n"
         "                              held in FILE (- reads them from standard input)\n";
}

int RunSecurityOperation(const ProgOptions& o, int familyId, std::ostream& out, std::ostream& err, std::string* failure,
                         FamilyEngineRun* ids) {
  std::string special;
  const bool regionOp = (o.operation == ProgOperation::Program || o.operation == ProgOperation::Verify ||
                         o.operation == ProgOperation::Read) &&
                        IsFamilyEngineFamily(familyId) &&
                        CChipProgrammerLuzmor::NormalizeSpecialRegion(o.region, special);
  if (o.operation != ProgOperation::Security && !regionOp) return -1;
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
  auto failed = [&](const std::string& text) {
    err << kProg << ": " << text << "\n";
    if (failure) *failure = text;
    // No adapter open because none could be: the adapter was the trouble (a
    // request refused before the adapter is opened is a failed operation).
    const bool adapter = !engine->ice && (text.find("Varrow adapter") != std::string::npos ||
                                          text.find("Requested Varrow ID") != std::string::npos ||
                                          text.find("selected Varrow is already in use") != std::string::npos);
    return adapter ? kExitNoAdapter : kExitFailed;
  };
  // The chip is identified before the engine touches it, as for every other
  // operation: a chip of another family is refused by name, unchanged.
  if (const std::optional<flows::FamilySeries> given = SeriesForFamilyId(familyId))
    if (const std::string other = OtherFamilyOnAdapter(settings, o, *given, false); !other.empty()) {
      err << kProg << ": failed: " << other << "\n";
      if (failure) *failure = other;
      return kExitFailed;
    }
  std::string text;
  if (regionOp) {
    bool ok = false;
    if (o.operation == ProgOperation::Program)
      ok = engine->ProgramRegion(o.region, o.file, o.erase, o.verify, text, o.offset.value_or(0));
    else if (o.operation == ProgOperation::Verify)
      ok = engine->VerifyRegion(o.region, o.file, text, o.offset.value_or(0));
    else
      ok = engine->ReadRegion(o.region, o.file, text);
    return ok ? kExitOk : failed(text);
  }
  const std::vector<std::string>& w = o.security;
  auto num = [&](size_t k) {
    uint32_t v = 0;
    Number(w[k], v);
    return v;
  };
  const std::string& sw = w[0];
  const std::string what = w.size() > 1 ? w[1] : std::string();
  bool ok = false;
  if (sw == "-E") {
    ok = engine->EraseRegion(w[1], w.size() > 2 ? num(2) : 0, w.size() > 3 ? num(3) : 0, text);
  } else if (sw == "-W" && what == "DPM") {
    // The new password is read before the adapter is touched.
    std::vector<uint32_t> password;
    password.reserve(4);
    if (w.size() > 4 && !ReadPasswordWords(w[4], password, text)) return failed(text);
    ok = engine->WriteDPM(UpperWord(w[2]) == "S", static_cast<int>(num(3)), password, text);
    if (!password.empty()) explicit_bzero(password.data(), password.size() * sizeof(uint32_t));
  } else if (sw == "-W" && what == "PLM") {
    ok = engine->WritePLM(static_cast<int>(num(2)), text);
  } else if (sw == "-W" && what == "XOM") {
    ok = engine->WriteXOM(static_cast<int>(num(2)), num(3), num(4), w.size() > 5, text);
  } else if (sw == "-W" && what == "OTPKEY") {
    ok = engine->WriteOTPKey(w[4], static_cast<int>(num(2)), num(3), text);
  } else if (sw == "-W" && what == "SN") {
    ok = engine->WriteSerialNumber(num(2), num(3), text);
  } else {
    // The status reads and the password work on the linked chip; the
    // password is read before the adapter is touched.
    std::vector<uint32_t> password;
    password.reserve(4);
    if (sw == "--dpm-password" && !ReadPasswordWords(w[2], password, text)) return failed(text);
    if (!engine->TryLink(0, text)) {
      if (!password.empty()) explicit_bzero(password.data(), password.size() * sizeof(uint32_t));
      return failed(text);
    }
    if (sw == "--dpm-password") {
      ok = engine->InputDPMPassword(UpperWord(w[1]) == "S", password, text);
      explicit_bzero(password.data(), password.size() * sizeof(uint32_t));
    } else {
      std::string shown;
      ok = what == "DPM"   ? engine->ReadDPM(shown, text)
           : what == "PLM" ? engine->ReadPLM(shown, text)
                           : engine->ReadXOM(static_cast<int>(num(2)), shown, text);
      if (ok) out << shown << "\n";
    }
  }
  return ok ? kExitOk : failed(text);
}

}  // namespace quillon::engine
