// quillon-prog --json over every operation, in this process against the
// simulated adapter: each line of standard output is one JSON object of one
// shape (progress records of the run's operation, then its one result
// record), whichever family and path ran it, and the image files of other
// kinds are refused before the chip is touched, which the simulated chip's
// memory shows.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

// A strict reader of one JSON value; Object gives the members of an object
// with each value as written (strings without their quotes).
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}
  // Succeeds only when the whole text is one object: both exits through a closing brace ask End(),
  // so anything but white space after it gives nullopt. A key that appears twice keeps the later
  // value. i_ is not rewound, so a reader serves for one call.
  std::optional<std::map<std::string, std::string>> Object() {
    std::map<std::string, std::string> members;
    Blank();
    if (!Take('{')) return std::nullopt;
    Blank();
    if (Take('}')) return End() ? std::optional(members) : std::nullopt;
    for (;;) {
      Blank();
      std::string key;
      if (!String(&key)) return std::nullopt;
      Blank();
      if (!Take(':')) return std::nullopt;
      Blank();
      const size_t from = i_;
      std::string text;
      const bool quoted = i_ < s_.size() && s_[i_] == '"';
      // Value() only moves i_ past the value; the text between `from` and i_ is then taken as
      // written. For {"ok": true} the member ok holds the four letters true.
      if (quoted ? !String(&text) : !Value()) return std::nullopt;
      members[key] = quoted ? text : s_.substr(from, i_ - from);
      Blank();
      if (Take(',')) continue;
      if (Take('}')) return End() ? std::optional(members) : std::nullopt;
      return std::nullopt;
    }
  }

 private:
  bool End() {
    Blank();
    return i_ == s_.size();
  }
  void Blank() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool Take(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // Matches a prefix only; letters left over, as in truex, are refused by the caller, which then
  // finds neither a comma nor a closing bracket.
  bool Word(const char* w) {
    const std::string word = w;
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }
  // Appends to *out without clearing it, so callers pass an empty string. On success i_ stands
  // just past the closing quote; on failure it stays where reading stopped, and each caller gives
  // up at once.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size()) return false;
        const char e = s_[i_];
        if (e == 'u') {
          if (i_ + 4 >= s_.size()) return false;
          for (int k = 1; k <= 4; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s_[i_ + k]))) return false;
          i_ += 4;
          *out += '?';
        } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
          *out += e == 'n' ? '\n' : e;
        } else {
          return false;
        }
      } else {
        *out += static_cast<char>(c);
      }
      ++i_;
    }
    return Take('"');
  }
  // Checks one value of whatever kind at i_ and moves past it, keeping nothing of its contents.
  // Arrays recurse here; nested objects go through Object() on another reader.
  bool Value() {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') {
      std::string ignored;
      return String(&ignored);
    }
    if (c == '{') {
      // A nested object: read through a reader of its own text.
      size_t depth = 0, j = i_;
      // Braces inside strings must not count: in {"a":"}"} the brace within the quotes is passed
      // over and the depth reaches 0 at the last one. A backslash skips the character after it, so
      // an escaped quote does not end the string.
      bool inString = false;
      for (; j < s_.size(); ++j) {
        if (inString) {
          if (s_[j] == '\\')
            ++j;
          else if (s_[j] == '"')
            inString = false;
        } else if (s_[j] == '"') {
          inString = true;
        } else if (s_[j] == '{') {
          ++depth;
        } else if (s_[j] == '}' && --depth == 0) {
          break;
        }
      }
      // Braces that never balance run j to the end of the text, or one past it when the text ends
      // in a backslash inside a string, hence the >=.
      if (j >= s_.size()) return false;
      // Object() insists on the end of the text after its brace, so it cannot run on this reader,
      // where more members may follow. The inner one gets exactly the braces and what lies between
      // them.
      JsonReader inner(s_.substr(i_, j - i_ + 1));
      if (!inner.Object()) return false;
      i_ = j + 1;
      return true;
    }
    if (c == '[') {
      ++i_;
      Blank();
      if (Take(']')) return true;
      for (;;) {
        Blank();
        if (!Value()) return false;
        Blank();
        if (Take(',')) continue;
        return Take(']');
      }
    }
    if (Word("true") || Word("false") || Word("null")) return true;
    const size_t from = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    // Integers only: a digit has to end the number, so a lone minus fails, and 1.5 stops at the
    // point, which the caller then refuses.
    return i_ > from && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
  }

  const std::string s_;
  size_t i_ = 0;
};

struct JsonCase {
  const char* what;
  const char* part;                 // the simulated chip
  std::vector<std::string> args;    // after --json; IMAGE, ELF, SREC, OUT stand for files
  int code;                         // the exit status
  const char* operation;            // the records' operation
  bool namesChip;                   // the result gives the chip's product id
  std::vector<const char*> fields;  // further fields the result carries
  const char* errorHas = "";        // what the result's error says
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.what; }

class ProgJson : public ProgSimTest<::testing::TestWithParam<JsonCase>> {
 protected:
  ProgJson() : ProgSimTest("quillon-prog-json") {}
};

TEST_P(ProgJson, EveryLineIsARecordOfTheOperation) {
  const JsonCase& c = GetParam();
  ASSERT_TRUE(MakePartChip(c.part)) << c.part;
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> before = chip_->Peek(0, 0x400);
  const std::vector<uint8_t> image = Bytes(0x2345, 91);
  std::vector<std::string> args{"--json"};
  for (const std::string& a : c.args) {
    if (a == "IMAGE")
      args.push_back(Write("image.bin", image));
    else if (a == "ELF")
      args.push_back(Write("fw.bin", std::string("\x7F"
                                                 "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x28\0",
                                                 20)));
    else if (a == "SREC")
      args.push_back(Write("fw.s19",
                           "S00F000068656C6C6F202020202000003C\r\n"
                           "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026\r\n"
                           "S9030000FC\r\n"));
    else if (a == "OUT")
      args.push_back(PathOf("back.bin"));
    else
      args.push_back(a);
  }
  EXPECT_EQ(Prog(args), c.code) << Said();

  std::istringstream lines(out_.str());
  std::vector<std::map<std::string, std::string>> records;
  for (std::string line; std::getline(lines, line);) {
    std::optional<std::map<std::string, std::string>> record = JsonReader(line).Object();
    ASSERT_TRUE(record.has_value()) << "not a JSON object: \"" << line << "\"\n" << Said();
    records.push_back(std::move(*record));
  }
  ASSERT_FALSE(records.empty()) << Said();
  // Starts below zero so that a first record at 0 passes; after that, 40 followed by 40 fails.
  int percent = -1;
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    // Not const, because operator[] adds a missing key with an empty value, so an absent field
    // shows as a failed comparison. For percent, std::stoi throws on the empty text, which ends
    // the test as failed.
    auto& r = records[i];
    EXPECT_EQ(r["type"], "progress") << Said();
    EXPECT_EQ(r["operation"], c.operation) << Said();
    EXPECT_FALSE(r["phase"].empty()) << Said();
    const int now = std::stoi(r["percent"]);
    EXPECT_GT(now, percent) << "percentages only rise\n" << Said();
    EXPECT_LE(now, 100);
    percent = now;
  }
  auto& result = records.back();
  EXPECT_EQ(result["type"], "result") << Said();
  EXPECT_EQ(result["operation"], c.operation) << Said();
  EXPECT_EQ(result["ok"], c.code == 0 ? "true" : "false") << Said();
  // Must come before the lines that index result by these keys: operator[] would insert a missing
  // one, and the count would be 1 regardless.
  for (const char* key : {"error", "milliseconds", "productId", "deviceId", "checksum"})
    EXPECT_EQ(result.count(key), 1u) << key << "\n" << Said();
  EXPECT_EQ(result["error"].rfind("failed", 0), std::string::npos) << Said();
  EXPECT_NE(result["error"].find(c.errorHas), std::string::npos) << Said();
  if (c.code != 0) {
    EXPECT_FALSE(result["error"].empty()) << Said();
  }
  if (c.namesChip) {
    EXPECT_EQ(result["productId"].rfind("0x", 0), 0u) << Said();
  }
  for (const char* key : c.fields) EXPECT_EQ(result.count(key), 1u) << key << "\n" << Said();

  // What the chip holds: the image where a program run wrote it, else what
  // it held (the refused files, the reads, the refusals left it alone).
  std::string first;  // the operation's switch
  // Only two-character arguments qualify, so --family is passed over and -P is found. With --info
  // `first` stays empty, and the run counts as one that wrote nothing.
  for (const std::string& a : c.args)
    if (first.empty() && a.size() == 2 && a[0] == '-') first = a;
  const bool wrote = c.code == 0 && (first == "-P" || first == "-E" || first == "-W");
  // A successful -E, -W or Haxvel -P meets neither branch, so the memory is not compared for them.
  // A failed -P falls to the second and must find the old bytes.
  if (c.code == 0 && first == "-P" && std::string(c.part) != "Haxvel") {
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  } else if (!wrote) {
    EXPECT_EQ(chip_->Peek(0, 0x400), before);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Operations, ProgJson, ::testing::Values(
    JsonCase{"program", "Sylvex", {"--family", "Sylvex", "-P", "IMAGE"}, 0, "program", true, {}},
    JsonCase{"verify", "Sylvex", {"--family", "Sylvex", "-V", "IMAGE"}, 1, "verify", true, {}, "difference"},
    JsonCase{"read", "Sylvex", {"--family", "Sylvex", "-R", "OUT"}, 0, "read", true, {}},
    JsonCase{"read_config", "Sylvex", {"--family", "Sylvex", "-R", "CFG"}, 0, "read-config", true, {"config"}},
    JsonCase{"erase", "Sylvex", {"--family", "Sylvex", "-E"}, 0, "erase", true, {}},
    JsonCase{"info", "Sylvex", {"--family", "Sylvex", "--info"}, 0, "info", true, {"info"}},
    JsonCase{"identity", "Sylvex", {"--family", "Sylvex", "--identity"}, 0, "identity", true,
             {"did", "cid", "uid", "ucid"}},
    JsonCase{"checksum", "Sylvex", {"--family", "Sylvex", "--checksum", "0", "0x100"}, 0, "checksum", true, {}},
    JsonCase{"list", "Sylvex", {"-L"}, 0, "list", false, {"adapters"}},
    JsonCase{"list_families", "Sylvex", {"-L", "2"}, 0, "list-families", false, {"families"}},
    JsonCase{"gorzak_program", "Gorzak", {"--family", "Gorzak", "-P", "IMAGE"}, 0, "program", true, {}},
    JsonCase{"haxvel_program", "Haxvel", {"--family", "Haxvel", "-P", "IMAGE"}, 0, "program", true, {}},
    JsonCase{"haxvel_read", "Haxvel", {"--family", "Haxvel", "-R", "OUT"}, 0, "read", true, {}},
    JsonCase{"nscba", "Novrix", {"--family", "Novrix", "-W", "NSCBA", "0x20000"}, 0, "write-nscba", true, {}},
    JsonCase{"other_family", "Sylvex", {"--family", "Tazren", "-P", "IMAGE"}, 1, "program", true, {},
             "not of the"},
    JsonCase{"other_series", "Sylvex", {"--family", "Brixol", "--info"}, 1, "info", true, {}, "not of the"},
    JsonCase{"region_without_file", "Sylvex", {"--family", "Sylvex", "-R", "SPROM"}, 2, "read", false, {},
             "without a FILE"},
    JsonCase{"not_understood", "Sylvex", {"--family", "Sylvex", "--bogus"}, 2, "none", false, {}, "--bogus"},
    JsonCase{"elf", "Sylvex", {"--family", "Sylvex", "-P", "ELF"}, 1, "program", false, {}, "an ELF object file"},
    JsonCase{"srec", "Sylvex", {"--family", "Sylvex", "-P", "SREC"}, 1, "program", false, {},
             "a Motorola S-record file"},
    JsonCase{"elf_verify", "Sylvex", {"--family", "Sylvex", "-V", "ELF"}, 1, "verify", false, {}, "ELF"}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.what); });
// clang-format on

}  // namespace
}  // namespace quillon::test
