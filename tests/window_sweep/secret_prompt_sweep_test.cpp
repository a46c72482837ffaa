// The prompts a window shows only when it meets a locked chip or a protected
// adapter, and two option dialogs of their own (see window_sweep.hpp for the
// sweep they extend): the KPROM key prompt, the DPM password prompt and the
// offline password prompt, each answered with the right secret, a wrong one
// and Cancel (no box and no file then holds what was typed); the SPI pin set
// of the Cortex-M55 windows' SPI mode; the Vexlin kind's ECC key pair dialog.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/base/dialog_message.hpp"
#include "dialogs/families/rexmol/dialog_rexmol.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/settings/keys/secret_word_models.hpp"
#include "dialogs/settings/keys/secure_key_dialog.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

// The secrets the test's chips and adapter hold; the test never prints them.
constexpr std::array<uint32_t, 3> kKpromKey{0x13579BDFu, 0x2468ACE0u, 0x0F1E2D3Cu};
constexpr std::array<uint32_t, 3> kWrongKey{0x0BADBEEFu, 0x2468ACE0u, 0x0F1E2D3Cu};
constexpr std::array<uint32_t, 4> kDpmPassword{0x5A5A0001u, 0x5A5A0002u, 0x5A5A0003u, 0x5A5A0004u};
constexpr std::array<uint32_t, 4> kWrongDpm{0x5A5A0001u, 0x5A5A0002u, 0x5A5A0003u, 0x5A5A0005u};
const char* const kOfflinePassword = "sweep-offline";
// The batch question's dialog: its Yes button.
constexpr int kBatchYes = 1629;
const char* const kWrongOffline = "sweep-offlinf";
// The start of the adapter's offline flash the test compares: the image it keeps.
constexpr uint32_t kOfflineSpan = 0x4000;

enum class Lock { Kprom, Dpm, Offline };
// What the user gives each prompt in turn; none left: Cancel.
enum class Typed { Right, Wrong, Cancel };

struct PromptCase {
  const char* series;  // as the chooser names it
  const char* name;
  Lock lock;
  std::vector<Typed> typed;
  bool opens;           // the chip takes the Start (the offline data is read)
  const char* refusal;  // the start of an error box the case shows ("": none asked for)
  // The KPROM record's power-on limit; past it the chip takes no key until a
  // whole-chip erase, which the user is asked for and answers with this
  // button (0: the question is not expected).
  uint32_t powerOnLimit = 7;
  int eraseAnswer = 0;
  // KPROM: the error box the Start ends with after the refusal ("": none, the
  // Start ends without one), and whether the erase the user took is followed
  // by the information box asking for a power cycle.
  const char* ending = "";
  bool resetTold = false;
  // KPROM: the Start erases the whole chip (which empties the KPROM); else it
  // erases the regions it writes.
  bool wholeChip = false;
  // KPROM: the chip took a wrong key in an earlier power-on, past its limit
  // (powerOnLimit 0): it takes no key before the Start asks for anything.
  bool pastPowerOns = false;
  // Offline: the adapter's firmware opens its offline flash to any password,
  // so the image's own password is asked, and the adapter counts the wrong
  // ones; at its limit it erases its offline data (erased).
  bool anyOpen = false;
  bool erased = false;
  // Offline: an earlier reading was given this many wrong passwords, then
  // Cancel; the adapter counts on from there.
  uint32_t earlierWrong = 0;
  // KPROM: the region the Start writes alone (0: the series' main region).
  int region = 0;
  // KPROM: a batch Start, with the Options' unlock key confirmed as Right or
  // Wrong (Cancel: the Options never confirmed); none: no batch.
  std::optional<Typed> batch = std::nullopt;
  // KPROM, a batch the chip opened to: the chip taken off and the next one,
  // locked by the same record, put on; the batch writes it by itself.
  bool nextChip = false;
  // KPROM: the chip's KPROM holds no record: its key guards nothing.
  bool noRecord = false;
  // KPROM, past the power-on limit: the accepted whole-chip erase ends the
  // Start (the chip wants a power cycle, and the run's plan was made on the
  // chip as it was before the erase): the flash is left blank, not written.
  bool endsAfterErase = false;
};

// The KPROM record's wrong-key limit: a second wrong key is one too many.
constexpr uint32_t kKeyErrorLimit = 1;
// Where the Uzvarn and Tixmar windows show the chip's key counters.
constexpr int kKeyCounters = families::IDC_UZ_KEY_STATUS;
static_assert(kKeyCounters == families::IDC_RX_KEY_STATUS);

const char* const kKeyNotMatched = "Key not matched! Can not update flash data.";
const char* const kUnlockKeyNotFound = "Can not load unlock key setting! Please set unlock key in Options.";
const char* const kKeyRetryExceeded = "The key retry count exceeded.";
const char* const kPasswordNotMatched = "Password not matched!";
const char* const kOfflineErased = "The offline data has been erased.";
const char* const kPowerOnExceeded = "The power-on count exceeded.";
const char* const kKpromProtected = "Target flash is in KPROM write-protection mode.";
const char* const kResetTarget = "About to reset target chip!";
const char* const kFailedToErase = "Failed to erase";
// The series whose Start asks for the key on the window thread, before the
// run, the chip's counters shown beside the prompt.
bool AsksKeyAtStart(const std::string& series) { return series == "Uzvarn Series" || series == "Tixmar Series"; }

// Wrong keys past the chip's wrong-key limit: the chip takes no more.
PromptCase WrongKeysPastTheLimit(const char* series) {
  const std::vector<Typed> wrong(3, Typed::Wrong);
  return {series, "wrong keys past the limit", Lock::Kprom, wrong, false, kKeyRetryExceeded};
}
// A wrong key in a power-on past the chip's power-on limit: only a
// whole-chip erase opens the chip again, which the user is asked for and
// answers with `eraseAnswer`.
PromptCase WrongKeyPastPowerOnLimit(const char* series, const char* name, int eraseAnswer, bool resetTold = false) {
  return {series, name, Lock::Kprom, {Typed::Wrong}, false, kKeyNotMatched, 0, eraseAnswer, "", resetTold};
}
// The chip took a wrong key in an earlier power-on, past its limit: no key
// is asked; the Start asks for a whole-chip erase (answered `eraseAnswer`,
// 0: not asked).
PromptCase PastPowerOns(const char* series, const char* name, int eraseAnswer, bool opens, bool resetTold,
                        const char* ending = "") {
  return {.series = series,
          .name = name,
          .lock = Lock::Kprom,
          .typed = {},
          .opens = opens,
          .refusal = "",
          .powerOnLimit = 0,
          .eraseAnswer = eraseAnswer,
          .ending = ending,
          .resetTold = resetTold,
          .pastPowerOns = true};
}
// The case with a Start that erases the whole chip (which empties the KPROM).
PromptCase WholeChip(PromptCase k) {
  k.wholeChip = true;
  return k;
}

// Five wrong image passwords, to an adapter that opens its offline flash to
// any: the fifth makes it erase its offline data.
PromptCase FiveWrongPasswords(const char* series) {
  return {.series = series,
          .name = "image password, five wrong",
          .lock = Lock::Offline,
          .typed = std::vector<Typed>(5, Typed::Wrong),
          .opens = false,
          .refusal = kPasswordNotMatched,
          .anyOpen = true,
          .erased = true};
}

const PromptCase kCases[] = {
    // The KPROM key, asked by the Start (Uzvarn group, Tixmar) or by the program state (Jozrek group).
    {"Uzvarn Series", "right key", Lock::Kprom, {Typed::Right}, true, ""},
    {"Uzvarn Series", "wrong key, then right", Lock::Kprom, {Typed::Wrong, Typed::Right}, true, kKeyNotMatched},
    {"Uzvarn Series", "wrong key, then cancel", Lock::Kprom, {Typed::Wrong, Typed::Cancel}, false, kKeyNotMatched},
    WrongKeysPastTheLimit("Uzvarn Series"),
    {"Uzvarn Series", "cancel", Lock::Kprom, {Typed::Cancel}, false, ""},
    WrongKeyPastPowerOnLimit("Uzvarn Series", "wrong key past the power-on limit, erase declined", IDCANCEL),
    WrongKeyPastPowerOnLimit("Uzvarn Series", "wrong key past the power-on limit, erase accepted", IDOK, true),
    // A whole-chip erase empties the KPROM, yet it is guarded like the rest.
    WholeChip({"Uzvarn Series", "whole-chip erase, right key", Lock::Kprom, {Typed::Right}, true, ""}),
    WholeChip({"Uzvarn Series", "whole-chip erase, cancel", Lock::Kprom, {Typed::Cancel}, false, ""}),
    // The key guards LDROM, APROM and KPROM; the window counts what the
    // family names: a data flash alone asks no key (and the chip keeps it).
    {.series = "Uzvarn Series",
     .name = "data flash alone, no key asked",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = "",
     .ending = kFailedToErase,
     .region = flows::kRegionDataFlashInAprom},
    // A batch gives the Options' key: past the power-on limit the erase is
    // offered before the key is looked for; a key the chip refuses ends the
    // Start once told, the chip as it was.
    {.series = "Uzvarn Series",
     .name = "batch past the power-on limit, erase declined",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = "",
     .powerOnLimit = 0,
     .eraseAnswer = IDCANCEL,
     .pastPowerOns = true,
     .batch = Typed::Cancel},
    // A batch whose Options were never confirmed has no key to give a
    // guarded chip: the Start is refused, the chip as it was; a chip whose
    // key guards nothing is written.
    {.series = "Uzvarn Series",
     .name = "batch, options never confirmed",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = kUnlockKeyNotFound,
     .batch = Typed::Cancel},
    {.series = "Uzvarn Series",
     .name = "batch, options never confirmed, no key record",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = true,
     .refusal = "",
     .batch = Typed::Cancel,
     .noRecord = true},
    {.series = "Uzvarn Series",
     .name = "batch, wrong stored key",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = kKeyNotMatched,
     .batch = Typed::Wrong},
    {.series = "Uzvarn Series",
     .name = "batch, right stored key",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = true,
     .refusal = "",
     .batch = Typed::Right,
     .nextChip = true},
    {"Tixmar Series", "right key", Lock::Kprom, {Typed::Right}, true, ""},
    {"Tixmar Series", "wrong key, then right", Lock::Kprom, {Typed::Wrong, Typed::Right}, true, kKeyNotMatched},
    // The Tixmar series' key counts APROM, KPROM, CONFIG and SPROM, not LDROM.
    {.series = "Tixmar Series",
     .name = "LDROM alone, no key asked",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = "",
     .ending = kFailedToErase,
     .region = flows::kRegionLdrom},
    {.series = "Tixmar Series",
     .name = "batch past the power-on limit, erase declined",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = "",
     .powerOnLimit = 0,
     .eraseAnswer = IDCANCEL,
     .pastPowerOns = true,
     .batch = Typed::Cancel},
    {.series = "Tixmar Series",
     .name = "batch, options never confirmed",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = kUnlockKeyNotFound,
     .batch = Typed::Cancel},
    {.series = "Tixmar Series",
     .name = "batch, options never confirmed, no key record",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = true,
     .refusal = "",
     .batch = Typed::Cancel,
     .noRecord = true},
    {.series = "Tixmar Series",
     .name = "batch, wrong stored key",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = false,
     .refusal = kKeyNotMatched,
     .batch = Typed::Wrong},
    {.series = "Tixmar Series",
     .name = "batch, right stored key",
     .lock = Lock::Kprom,
     .typed = {},
     .opens = true,
     .refusal = "",
     .batch = Typed::Right,
     .nextChip = true},
    {"Tixmar Series", "wrong key, then cancel", Lock::Kprom, {Typed::Wrong, Typed::Cancel}, false, kKeyNotMatched},
    WrongKeysPastTheLimit("Tixmar Series"),
    {"Tixmar Series", "cancel", Lock::Kprom, {Typed::Cancel}, false, ""},
    WrongKeyPastPowerOnLimit("Tixmar Series", "wrong key past the power-on limit, erase declined", IDCANCEL),
    // The Tixmar window erases and connects again without a word.
    WrongKeyPastPowerOnLimit("Tixmar Series", "wrong key past the power-on limit, erase accepted", IDOK),
    WholeChip({"Tixmar Series", "whole-chip erase, right key", Lock::Kprom, {Typed::Right}, true, ""}),
    WholeChip({"Tixmar Series", "whole-chip erase, cancel", Lock::Kprom, {Typed::Cancel}, false, ""}),
    {"Jozrek Series", "right key", Lock::Kprom, {Typed::Right}, true, ""},
    {"Jozrek Series",
     "wrong key, then cancel",
     Lock::Kprom,
     {Typed::Wrong, Typed::Cancel},
     false,
     kKeyNotMatched,
     7,
     0,
     kKpromProtected},
    WrongKeysPastTheLimit("Jozrek Series"),
    {"Jozrek Series", "cancel", Lock::Kprom, {Typed::Cancel}, false, "", 7, 0, kKpromProtected},
    // The Jozrek group's erase opens the chip, and the Start writes on.
    PastPowerOns("Jozrek Series", "past the power-on limit, erase declined", IDCANCEL, false, false, kKpromProtected),
    [] {
      PromptCase k = PastPowerOns("Jozrek Series", "past the power-on limit, erase accepted", IDOK, true, true);
      k.endsAfterErase = true;
      return k;
    }(),
    // The whole-chip erase empties the KPROM: no key is asked.
    WholeChip({"Jozrek Series", "whole-chip erase", Lock::Kprom, {}, true, ""}),
    {"Frazzik Series", "wrong key, then right", Lock::Kprom, {Typed::Wrong, Typed::Right}, true, kKeyNotMatched},
    {"Frazzik Series", "cancel", Lock::Kprom, {Typed::Cancel}, false, "", 7, 0, kKpromProtected},
    [] {
      PromptCase k = PastPowerOns("Frazzik Series", "past the power-on limit, erase accepted", IDOK, true, true);
      k.endsAfterErase = true;
      return k;
    }(),
    // A whole-chip erase meets the chip past its power-on limit: no key, and
    // the power cycle the chip wants is told.
    WholeChip(PastPowerOns("Frazzik Series", "whole-chip erase past the power-on limit", 0, true, true)),
    WholeChip({"Frazzik Series", "whole-chip erase", Lock::Kprom, {}, true, ""}),
    // The secure side's DPM password, asked by the connect.
    {"Yoxmer Series", "right password", Lock::Dpm, {Typed::Right}, true, ""},
    {"Yoxmer Series", "wrong password, then right", Lock::Dpm, {Typed::Wrong, Typed::Right}, true, ""},
    {"Yoxmer Series",
     "wrong passwords until the chip takes none",
     Lock::Dpm,
     {Typed::Wrong, Typed::Wrong, Typed::Wrong, Typed::Right},
     false,
     ""},
    {"Yoxmer Series", "cancel", Lock::Dpm, {Typed::Cancel}, false, ""},
    {"Zelvix Series", "wrong password, then right", Lock::Dpm, {Typed::Wrong, Typed::Right}, true, ""},
    {"Zelvix Series", "cancel", Lock::Dpm, {Typed::Cancel}, false, ""},
    {"Krivax Series", "wrong password, then right", Lock::Dpm, {Typed::Wrong, Typed::Right}, true, ""},
    {"Krivax Series", "cancel", Lock::Dpm, {Typed::Cancel}, false, ""},
    // The adapter's offline data, read as a window meets the adapter.
    {"Uzvarn Series", "right offline password", Lock::Offline, {Typed::Right}, true, ""},
    {"Uzvarn Series",
     "wrong offline password, then right",
     Lock::Offline,
     {Typed::Wrong, Typed::Right},
     true,
     kPasswordNotMatched},
    {"Uzvarn Series",
     "wrong offline password, then cancel",
     Lock::Offline,
     {Typed::Wrong, Typed::Cancel},
     false,
     kPasswordNotMatched},
    {"Uzvarn Series", "offline password cancelled", Lock::Offline, {Typed::Cancel}, false, ""},
    // An adapter that opens its offline data to anyone: the image's password,
    // counted by the adapter toward the erase of its data.
    {.series = "Uzvarn Series",
     .name = "image password",
     .lock = Lock::Offline,
     .typed = {Typed::Right},
     .opens = true,
     .refusal = "",
     .anyOpen = true},
    {.series = "Uzvarn Series",
     .name = "image password, four wrong then right",
     .lock = Lock::Offline,
     .typed = {Typed::Wrong, Typed::Wrong, Typed::Wrong, Typed::Wrong, Typed::Right},
     .opens = true,
     .refusal = kPasswordNotMatched,
     .anyOpen = true},
    FiveWrongPasswords("Uzvarn Series"),
    {.series = "Uzvarn Series",
     .name = "image password, wrong then cancel",
     .lock = Lock::Offline,
     .typed = {Typed::Wrong, Typed::Cancel},
     .opens = false,
     .refusal = kPasswordNotMatched,
     .anyOpen = true},
    {.series = "Uzvarn Series",
     .name = "image password, two wrong earlier, three now",
     .lock = Lock::Offline,
     .typed = {Typed::Wrong, Typed::Wrong, Typed::Wrong},
     .opens = false,
     .refusal = kPasswordNotMatched,
     .anyOpen = true,
     .erased = true,
     .earlierWrong = 2},
    {.series = "Uzvarn Series",
     .name = "image password, two wrong earlier, then right",
     .lock = Lock::Offline,
     .typed = {Typed::Right},
     .opens = true,
     .refusal = "",
     .anyOpen = true,
     .earlierWrong = 2},
    FiveWrongPasswords("Tazren Series"),
    FiveWrongPasswords("Wexlor Series"),
    {.series = "Wazrel Series",
     .name = "image password, four wrong then right",
     .lock = Lock::Offline,
     .typed = {Typed::Wrong, Typed::Wrong, Typed::Wrong, Typed::Wrong, Typed::Right},
     .opens = true,
     .refusal = kPasswordNotMatched,
     .anyOpen = true},
    FiveWrongPasswords("Wazrel Series"),
    FiveWrongPasswords("Klozar Series"),
    {.series = "Uzvarn Series",
     .name = "image password cancelled",
     .lock = Lock::Offline,
     .typed = {Typed::Cancel},
     .opens = false,
     .refusal = "",
     .anyOpen = true},
};

// The case of a table a test was named after ("series: name").
template <class Case, size_t N>
const Case* CaseNamed(const Case (&cases)[N], const std::string& name) {
  for (const Case& k : cases)
    if (std::string(k.series) + ": " + k.name == name) return &k;
  return nullptr;
}

// The secrets as they could be shown: each key and password word in hex, the offline password.
std::vector<std::string> Secrets() {
  std::vector<std::string> out = {kOfflinePassword};
  for (const uint32_t w : kKpromKey) out.push_back(text::SafeFormat("%08X", w));
  for (const uint32_t w : kDpmPassword) out.push_back(text::SafeFormat("%08X", w));
  const size_t n = out.size();
  for (size_t i = 1; i < n; ++i) {
    std::string lower = out[i];
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    out.push_back(lower);
  }
  return out;
}

// A chip whose secure side's debug protection holds the password.
void DpmLockedChip(sim::ChipProfile& p) {
  p.secureDebug = true;
  p.dpmSecurePassword = kDpmPassword;
  p.plmStage = 1;
}

class SecretPromptSweep : public WindowSweep {
 protected:
  // The series' window on the chip made (OpenWindow), its prompts answered
  // as the case types and `body` run in it once it shows; then the window
  // let go and closed, and no box it showed repeats a secret.
  void OpenAnswering(const SweepCase& c, const std::function<void(SweptWindow&)>& body) {
    Host().answer = Answer::Confirm;
    Host().explore = [this](CDialog& dialog) { AnswerPrompt(dialog); };
    OpenWindow(c, [&](SweptWindow& w) {
      w.SpareQuestions();
      body(w);
    });
    Host().explore = nullptr;
    for (const auto& box : Host().MessageBoxes())
      for (const std::string& secret : Secrets())
        EXPECT_EQ(box.text.find(secret), std::string::npos) << "a box shows a secret";
  }

  // What the prompts showed (their captions, texts and warnings, never a
  // secret), by template, in order.
  struct Prompt {
    UINT id;
    std::string text;
    // The family window as the prompt came: whether it rested connected (no
    // run begun), and the key counters it showed.
    bool connected = false;
    std::string counters = {};
  };
  std::vector<Prompt> prompts_;
  std::deque<Typed> typed_;
  // What the SPI Setting dialog is given: the radio clicked, then OK or Cancel.
  int spiRadio_ = 0;
  bool spiCancel_ = false;
  // What the ECC key dialog is given: the two key texts, then Export or Cancel.
  std::string eccKey0_, eccKey1_;
  bool eccCancel_ = false;

  void AnswerPrompt(CDialog& d) {
    const UINT id = d.GetTemplateId();
    if (id == CDialogSPI_SET::kTemplateId) {
      Host().explored.erase(id);
      std::string shown;
      for (int r = CDialogSPI_SET::kFirstRadio; r < CDialogSPI_SET::kFirstRadio + 4; ++r)
        if (d.IsDlgButtonChecked(r) == BST_CHECKED) shown += std::to_string(r);
      prompts_.push_back({id, shown});
      if (spiRadio_) ui::ClickDlgItem(d, spiRadio_);
      if (spiCancel_) ui::ClickDlgItem(d, IDCANCEL);
      return;
    }
    if (id == CDialogEccSecureKeyOption::kTemplateId) {
      Host().explored.erase(id);
      prompts_.push_back({id, ""});
      d.SetDlgItemText(CDialogEccSecureKeyOption::kKey0, eccKey0_.c_str());
      d.SetDlgItemText(CDialogEccSecureKeyOption::kKey1, eccKey1_.c_str());
      // Export writes the file and ends the dialog; its close box writes nothing.
      if (eccCancel_)
        ::SendMessage(d.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      else
        ui::ClickDlgItem(d, CDialogEccSecureKeyOption::kExport);
      if (d.IsModalRunning()) ADD_FAILURE() << "the ECC key dialog stayed open";
      return;
    }
    if (id == settings::CDialogChipSetting_Vexlin::kTemplateId) {
      // Boot Loader on the container's CONFIG page: the secure-boot key is
      // written with it.
      Host().explored.erase(id);
      prompts_.push_back({id, ""});
      TickBootLoader(d);
      return;
    }
    if (id != CDialogInputKey::kTemplateId && id != CDialogInputDPMPassword::kTemplateId &&
        id != CDialogInputPassword::kTemplateId)
      return;
    // Every prompt is answered as it comes, not only the first of its kind.
    Host().explored.erase(id);
    CString caption;
    d.GetWindowText(caption);
    std::string text = caption.str();
    if (id == CDialogInputDPMPassword::kTemplateId) text = TextOf(d, CDialogInputDPMPassword::kPrompt);
    if (id == CDialogInputPassword::kTemplateId) text = TextOf(d, CDialogInputPassword::kWarning);
    Prompt prompt{id, text};
    if (auto* family = dynamic_cast<CDialogMain*>(Host().familyWindow)) {
      prompt.connected = family->IsState(kStateConnected);
      prompt.counters = TextOf(*family, kKeyCounters);
    }
    prompts_.push_back(prompt);
    Say("prompt " + std::to_string(id) + ": " + text);
    const Typed typed = typed_.empty() ? Typed::Cancel : typed_.front();
    if (!typed_.empty()) typed_.pop_front();
    if (typed == Typed::Cancel) {
      ui::ClickDlgItem(d, IDCANCEL);
      return;
    }
    const bool right = typed == Typed::Right;
    if (id == CDialogInputKey::kTemplateId) {
      const auto& key = right ? kKpromKey : kWrongKey;
      for (int i = 0; i < 3; ++i)
        d.SetDlgItemText(CDialogInputKey::kFirstEdit + i, text::SafeFormat("%08X", key[size_t(i)]).c_str());
    } else if (id == CDialogInputDPMPassword::kTemplateId) {
      const auto& words = right ? kDpmPassword : kWrongDpm;
      for (int i = 0; i < 4; ++i)
        d.SetDlgItemText(CDialogInputDPMPassword::kFirstEdit + i, text::SafeFormat("%X", words[size_t(i)]).c_str());
    } else {
      d.SetDlgItemText(CDialogInputPassword::kPassword, right ? kOfflinePassword : kWrongOffline);
    }
  }

  size_t PromptsOf(UINT id) const {
    return static_cast<size_t>(
        std::count_if(prompts_.begin(), prompts_.end(), [id](const Prompt& p) { return p.id == id; }));
  }
  static bool Showed(size_t from, const std::string& start) {
    const auto boxes = Host().MessageBoxes();
    for (size_t b = from; b < boxes.size(); ++b)
      if (boxes[b].text.rfind(start, 0) == 0) return true;
    return false;
  }

  // The row of a region the window writes, its file chosen (the given bytes)
  // and ticked alone among the rows and CONFIG.
  std::optional<families::RegionFileRow> ChooseAlone(SweptWindow& w, int kind, const std::vector<uint8_t>& bytes) {
    CDialogMain& d = w.d;
    const auto rows = w.Rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const families::RegionFileRow& r) {
      CWnd* button = d.GetDlgItem(r.button);
      return r.kind == kind && button && button->IsWindowEnabled();
    });
    if (row == rows.end()) return std::nullopt;
    const fs::path file = home_ / ("secret" + std::to_string(kind) + ".bin");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Host().openFile = file.string();
    ui::ClickDlgItem(d, row->button);
    EXPECT_TRUE(Rests(w));
    std::vector<int> boxes = {families::IDC_FAMILY_CHECK_CONFIG};
    for (const families::RegionFileRow& r : rows) boxes.push_back(r.check);
    for (const int id : boxes) {
      CWnd* box = d.GetDlgItem(id);
      if (box && box->IsWindowEnabled() && (d.IsDlgButtonChecked(id) == BST_CHECKED) != (id == row->check))
        ui::ClickDlgItem(d, id);
    }
    EXPECT_EQ(d.IsDlgButtonChecked(row->check), BST_CHECKED) << row->name << " cannot be ticked";
    EXPECT_TRUE(Rests(w));
    return *row;
  }
  // A Start clicked and ended (with its boxes): what they said. boxed: the
  // Start is expected to end with a box (a result or a refusal); else it may
  // end without one, once the window rests again.
  std::string StartAndWait(SweptWindow& w, bool* error, bool boxed = true) {
    CDialogMain& d = w.d;
    const size_t boxes = Host().MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && (!boxed || w.StartEnded(boxes)) && w.Rests(); }, 120000))
        << "the Start did not end: " << WorkerStateName(d.GetState());
    const auto [said, refused] = BoxesSince(boxes);
    *error = *error || refused;
    return said;
  }

  // The files under the test's home (the settings the window saved among
  // them) that hold a key or password word typed at a prompt, as text.
  std::vector<std::string> FilesHoldingTypedSecrets() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home_, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const std::string& secret : Secrets())
        if (secret != kOfflinePassword && bytes.find(secret) != std::string::npos) {
          out.push_back(entry.path().filename().string());
          break;
        }
    }
    return out;
  }

  void KpromLocked(const PromptCase& k);
  void DpmLocked(const PromptCase& k);
  void OfflineProtected(const PromptCase& k, const SweepCase& c);
};

// The KPROM holds a record with the key: the main flash changes only after
// the key was given since the chip's last reset.
void SecretPromptSweep::KpromLocked(const PromptCase& k) {
  const sim::ChipRegion* kprom = chip_->Profile().FindRegion("KPROM");
  ASSERT_NE(kprom, nullptr) << "the chip has no KPROM";
  // Key, power-on limit, wrong-key limit, protection: 0xA5 guards KPROM,
  // LDROM and APROM (and leaves CONFIG and SPROM open) under either code.
  const uint32_t record[6] = {kKpromKey[0], kKpromKey[1], kKpromKey[2], k.powerOnLimit, kKeyErrorLimit, 0xFFFFFFA5u};
  std::vector<uint8_t> bytes;
  for (const uint32_t word : record)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
  if (!k.noRecord) {
    ASSERT_TRUE(chip_->Load(kprom->base, bytes));
  }
  chip_->PowerCycle();
  if (k.pastPowerOns) {
    ASSERT_FALSE(chip_->GiveKpromKey(kWrongKey));
    chip_->PowerCycle();
  }
  // The user keeps the KPROM: the erase takes the regions written, not the
  // whole chip (which empties the KPROM), unless the case erases it whole.
  const auto series = flows::SeriesOf(catalogue::GetSeries(GetParam().index)->seriesId);
  ASSERT_TRUE(series.has_value() && series->keys);
  flows::SetPartialErase(config_, *series->keys, !k.wholeChip);
  // The unlock key a batch gives, as the Options hold it.
  if (k.batch) {
    const auto& stored = k.batch == Typed::Right ? kKpromKey : kWrongKey;
    config_.Wozrik_program_option_key0 = config_.rexmol_program_option_key0 = stored[0];
    config_.Wozrik_program_option_key1 = config_.rexmol_program_option_key1 = stored[1];
    config_.Wozrik_program_option_key2 = config_.rexmol_program_option_key2 = stored[2];
  }
  const std::vector<uint8_t> image = RandomBytes(0x400, 61);
  OpenAnswering(GetParam(), [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState());
    ASSERT_TRUE(PromptsOf(CDialogInputKey::kTemplateId) == 0) << "the connect asked for the key";
    if (k.batch) {
      // The Options confirmed as they are: their key becomes the batch's.
      if (*k.batch != Typed::Cancel) {
        ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
        ASSERT_TRUE(Rests(w));
      }
      d.m_bBatchQuestionSuppressed = 0;
      Host().answerItself = [](CDialog& dlg) {
        if (dlg.GetTemplateId() != CDialogMessage::kTemplate || !dlg.GetDlgItem(kBatchYes) ||
            !dlg.GetDlgItem(kBatchYes)->IsWindowVisible())
          return false;
        ui::ClickDlgItem(dlg, kBatchYes);
        return true;
      };
    }
    const auto row = ChooseAlone(w, k.region ? k.region : w.MainRegionKind(), image);
    ASSERT_TRUE(row.has_value()) << "no main region row";
    const auto place = w.RegionPlace(row->kind);
    ASSERT_TRUE(place.has_value());
    const auto before = BoardMemories();
    const size_t boxes = Host().MessageBoxes().size();
    if (k.eraseAnswer)
      for (int i = 0; i < 4; ++i)
        Host().AnswerMessageBoxWith([answer = k.eraseAnswer](const ui::HeadlessHost::MessageBoxRecord& box) {
          return (box.type & 0xF) == MB_OKCANCEL ? answer : IDOK;
        });
    bool error = false;
    // A Start the user ends at a prompt may end without a box, as may a
    // batch's run.
    const std::string said = StartAndWait(w, &error, (k.opens && !k.batch) || *k.refusal || *k.ending || k.resetTold);
    Host().answerItself = nullptr;
    Say("Start: " + said);
    if (AsksKeyAtStart(k.series)) {
      // The key is asked before the run, the chip's counters shown as they
      // stand: each wrong key counts one, the first one the power-on too.
      for (size_t i = 0; i < prompts_.size(); ++i) {
        EXPECT_TRUE(prompts_[i].connected) << "prompt " << i << " came while a run was under way";
        EXPECT_EQ(prompts_[i].counters, text::SafeFormat("KE: (%u/%u)\nKP: (%u/%u)", unsigned(i), kKeyErrorLimit,
                                                         unsigned(i > 0), k.powerOnLimit))
            << "prompt " << i;
      }
      // A Start that ends at the chip's key leaves the window on the chip.
      if (!k.opens && k.eraseAnswer != IDOK && !*k.ending) {
        EXPECT_TRUE(d.IsState(kStateConnected)) << WorkerStateName(d.GetState()) << "; " << said;
      }
    }
    const bool askedErase = Showed(boxes, kPowerOnExceeded);
    EXPECT_EQ(askedErase, k.eraseAnswer != 0) << said;
    // The error boxes the Start showed: the refusal's and the ending's, no other.
    const auto shown = Host().MessageBoxes();
    std::vector<std::string> errors;
    for (size_t b = boxes; b < shown.size(); ++b)
      if ((shown[b].type & MB_ICONMASK) == MB_ICONERROR && shown[b].text.rfind(kPowerOnExceeded, 0) != 0)
        errors.push_back(shown[b].text);
    const bool wrongTyped = std::count(k.typed.begin(), k.typed.end(), Typed::Wrong) > 0;
    for (const std::string& e : errors)
      EXPECT_TRUE((*k.refusal && e.rfind(k.refusal, 0) == 0) || (*k.ending && e.rfind(k.ending, 0) == 0) ||
                  (wrongTyped && e.rfind(kKeyNotMatched, 0) == 0))
          << "an error box no case asks for: \"" << e << "\"; " << said;
    if (*k.ending) {
      EXPECT_TRUE(!errors.empty() && errors.back().rfind(k.ending, 0) == 0) << "no \"" << k.ending << "\"; " << said;
    }
    // The power cycle the erased chip wants is told as information.
    const auto told = std::find_if(shown.begin() + static_cast<std::ptrdiff_t>(boxes), shown.end(),
                                   [](const auto& box) { return box.text.rfind(kResetTarget, 0) == 0; });
    EXPECT_EQ(told != shown.end(), k.resetTold) << said;
    if (told != shown.end()) {
      EXPECT_EQ(told->type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION)) << said;
    }
    if (k.eraseAnswer == IDOK || (k.wholeChip && k.opens)) {
      // The erase empties the chip, its KPROM with it.
      EXPECT_EQ(chip_->Peek(kprom->base, 24), std::vector<uint8_t>(24, 0xFF)) << "the KPROM is not empty; " << said;
    }
    if (k.eraseAnswer == IDOK && !k.opens) {
      // Nothing is written after the erase: the window meets the chip afresh.
      EXPECT_EQ(chip_->Peek(*place, static_cast<uint32_t>(image.size())), std::vector<uint8_t>(image.size(), 0xFF))
          << "the flash is not erased; " << said;
      EXPECT_TRUE(Connected(w)) << "the window did not connect to the erased chip: " << WorkerStateName(d.GetState());
      return;
    }
    const size_t asked = PromptsOf(CDialogInputKey::kTemplateId);
    if (k.typed.empty()) {
      EXPECT_EQ(asked, 0u) << "the Start asked for a key the chip does not need; " << said;
    } else {
      EXPECT_GE(asked, 1u) << "the Start on the locked chip asked for no key; " << said;
    }
    // The prompt counts the tries left down from the chip's limit.
    for (size_t i = 0; i < prompts_.size() && i <= kKeyErrorLimit; ++i)
      EXPECT_EQ(prompts_[i].text, settings::KeyPromptCaption(static_cast<int>(kKeyErrorLimit + 1 - i)))
          << "prompt " << i;
    // The chip's wrong-key limit ends the asking: no prompt after it.
    const size_t wrong = static_cast<size_t>(std::count(k.typed.begin(), k.typed.end(), Typed::Wrong));
    if (wrong > kKeyErrorLimit) {
      EXPECT_EQ(asked, kKeyErrorLimit + 1) << "asked again past the chip's limit";
    }
    if (*k.refusal) {
      EXPECT_TRUE(Showed(boxes, k.refusal)) << "no \"" << k.refusal << "\"; " << said;
    }
    if (k.opens) {
      // The only error a right key after a wrong one leaves is the wrong one's
      // (the power-on question is a question).
      bool otherError = false;
      const auto shown = Host().MessageBoxes();
      for (size_t b = boxes; b < shown.size(); ++b)
        otherError = otherError || ((shown[b].type & MB_ICONMASK) == MB_ICONERROR &&
                                    (!*k.refusal || shown[b].text.rfind(k.refusal, 0) != 0) &&
                                    shown[b].text.rfind(kPowerOnExceeded, 0) != 0);
      EXPECT_FALSE(otherError) << said;
      if (k.endsAfterErase) {
        EXPECT_EQ(chip_->Peek(*place, static_cast<uint32_t>(image.size())), std::vector<uint8_t>(image.size(), 0xFF))
            << "the erase that ends the Start left the flash otherwise than blank; " << said;
      } else {
        EXPECT_EQ(chip_->Peek(*place, static_cast<uint32_t>(image.size())), image)
            << "the key opened the chip, yet the image is not in its flash; " << said;
      }
      if (k.nextChip) {
        // The next chip of the batch, erased where the image goes and locked
        // (its power-on forgets the key the first one was given): no Start,
        // no prompt and no error, the stored key opens it and the image is in it.
        const size_t askedFirst = PromptsOf(CDialogInputKey::kTemplateId), boxesFirst = Host().MessageBoxes().size();
        adapter_->SetTargetPresent(false);
        ASSERT_TRUE(ui::PumpUntil([&] { return PostsHandled() && d.IsState(kStateCheckTarget); }, 60000))
            << "the chip taken off, the batch stays in " << WorkerStateName(d.GetState());
        ASSERT_TRUE(chip_->Load(*place, std::vector<uint8_t>(image.size(), 0xFF)));
        chip_->PowerCycle();
        adapter_->SetTargetPresent(true);
        EXPECT_TRUE(ui::PumpUntil(
            [&] {
              return PostsHandled() && w.Rests() && chip_->Peek(*place, static_cast<uint32_t>(image.size())) == image;
            },
            120000))
            << "the batch left the next chip unwritten: " << WorkerStateName(d.GetState()) << "; "
            << BoxesSince(boxesFirst).first;
        EXPECT_EQ(PromptsOf(CDialogInputKey::kTemplateId), askedFirst) << "the batch asked for the key";
        const auto next = Host().MessageBoxes();
        for (size_t b = boxesFirst; b < next.size(); ++b)
          EXPECT_NE(next[b].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << next[b].text;
      }
    } else {
      EXPECT_TRUE(BoardMemories() == before)
          << "the chip changed without its key: " << FirstDifference(before, BoardMemories()) << "; " << said;
      // The window still works: it connects again.
      EXPECT_TRUE(Connect(w)) << WorkerStateName(d.GetState());
    }
  });
}

// The secure side's debug protection is locked: the connect asks for its
// password before the debugger reaches the secure flash.
void SecretPromptSweep::DpmLocked(const PromptCase& k) {
  ASSERT_TRUE(chip_->Profile().dpm) << "the chip has no debug protection";
  config_.TavrelM55_program_option_dpm_check = true;
  config_.krivax_program_option_dpm_check = true;
  const std::vector<uint8_t> image = RandomBytes(0x400, 62);
  OpenAnswering(GetParam(), [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    const auto before = BoardMemories();
    const size_t boxes = Host().MessageBoxes().size();
    // Without the password the connect meets the lock and offers the
    // whole-chip erase: the user who gave no password disconnects.
    if (!k.opens)
      for (int i = 0; i < 3; ++i)
        Host().AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord& box) {
          return (box.type & 0xF) == MB_YESNOCANCEL ? IDCANCEL : IDOK;
        });
    ui::ClickDlgItem(d, IDC_CONNECT);
    // The connect ends connected, or given up (no chip it may reach).
    ui::PumpUntil(
        [&] {
          return PostsHandled() &&
                 (w.Ready() || (!k.opens && Host().MessageBoxes().size() > boxes && w.Stopped() && w.Rests()));
        },
        60000);
    const bool connected = w.Ready();
    const std::string said = BoxesSince(boxes).first;
    Say("connect: " + said + WorkerStateName(d.GetState()));
    const size_t asked = PromptsOf(CDialogInputDPMPassword::kTemplateId);
    EXPECT_GE(asked, 1u) << "the connect to the locked chip asked for no password";
    for (const Prompt& p : prompts_)
      EXPECT_EQ(p.text, LoadResString(IDS_INPUT_DPMS_PASSWORD, "IDS_INPUT_DPMS_PASSWORD").str())
          << "the prompt names another side";
    // The chip counts wrong passwords: once it takes none, none is asked.
    const size_t attempts = chip_->Profile().dpmAttempts;
    const size_t wrong = static_cast<size_t>(std::count(k.typed.begin(), k.typed.end(), Typed::Wrong));
    if (k.typed == std::vector<Typed>{Typed::Cancel}) {
      EXPECT_EQ(asked, 1u) << "asked again after the user declined";
    }
    if (wrong >= attempts) {
      EXPECT_EQ(asked, attempts) << "asked again after the chip took no more passwords";
    }
    if (!k.opens) {
      EXPECT_FALSE(connected && Host().MessageBoxes().size() == boxes)
          << "connected to the locked chip without its password, silently";
      EXPECT_TRUE(BoardMemories() == before) << "the chip changed: " << FirstDifference(before, BoardMemories());
      // No hang: the window answers and lets the chip go.
      if (!d.IsState(kStateDisconnected) && !d.IsState(kStateIdle)) ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && w.Stopped(); }, 60000))
          << "the window does not let go: " << WorkerStateName(d.GetState());
      return;
    }
    ASSERT_TRUE(connected) << WorkerStateName(d.GetState()) << "; " << said;
    EXPECT_EQ(asked, static_cast<size_t>(std::count(k.typed.begin(), k.typed.end(), Typed::Wrong)) + 1);
    const auto row = ChooseAlone(w, w.MainRegionKind(), image);
    ASSERT_TRUE(row.has_value()) << "no main region row";
    const auto place = w.RegionPlace(row->kind);
    ASSERT_TRUE(place.has_value());
    bool error = false;
    const std::string started = StartAndWait(w, &error);
    EXPECT_FALSE(error) << started;
    EXPECT_EQ(chip_->Peek(*place, static_cast<uint32_t>(image.size())), image)
        << "the password opened the chip, yet the image is not in its flash; " << started;
  });
}

// The adapter holds an offline image under a password, written by a window
// that knew it; a window that does not asks for it as it meets the adapter.
void SecretPromptSweep::OfflineProtected(const PromptCase& k, const SweepCase& c) {
  const auto series = flows::SeriesOf(catalogue::GetSeries(c.index)->seriesId);
  ASSERT_TRUE(series.has_value() && series->keys);
  const flows::FamilyKeys& keys = *series->keys;
  config_.*keys.offlineMode = true;
  config_.*keys.usePassword = true;
  config_.*keys.password = kOfflinePassword;
  adapter_->GuardOfflineOpens(!k.anyOpen);
  const std::vector<uint8_t> image = RandomBytes(0x400, 63);
  int mainKind = 0;
  OpenAnswering(c, [&](SweptWindow& w) {
    ui::ClickDlgItem(w.d, IDC_CONNECT);
    ASSERT_TRUE(Connected(w)) << WorkerStateName(w.d.GetState());
    mainKind = w.MainRegionKind();
    ASSERT_TRUE(ChooseAlone(w, mainKind, image).has_value());
    bool error = false;
    const std::string said = StartAndWait(w, &error);
    ASSERT_FALSE(error) << said;
    ASSERT_TRUE(Showed(0, "Programming offline flash, OK!")) << said;
  });
  if (HasFatalFailure()) return;
  ASSERT_FALSE(adapter_->StoredOfflinePassword().empty()) << "the adapter keeps no password with its image";
  ASSERT_EQ(adapter_->FailedAttempts(), 0u);
  const std::vector<uint8_t> offline = adapter_->OfflineFlash(0, kOfflineSpan);
  // Another user's window: no offline mode, no password of its own.
  config_.*keys.offlineMode = false;
  config_.*keys.usePassword = false;
  config_.*keys.password = "";
  if (k.earlierWrong) {
    typed_.assign(k.earlierWrong, Typed::Wrong);
    OpenAnswering(c, [&](SweptWindow& w) {
      ui::ClickDlgItem(w.d, IDC_CONNECT);
      ASSERT_TRUE(Connected(w)) << WorkerStateName(w.d.GetState());
    });
    if (HasFatalFailure()) return;
    ASSERT_EQ(PromptsOf(CDialogInputPassword::kTemplateId), k.earlierWrong + 1);
    ASSERT_EQ(adapter_->FailedAttempts(), k.earlierWrong);
  }
  prompts_.clear();
  typed_.assign(k.typed.begin(), k.typed.end());
  const size_t boxes = Host().MessageBoxes().size();
  OpenAnswering(c, [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    ui::ClickDlgItem(d, IDC_CONNECT);
    // Whatever the answers, the window goes on to the chip.
    ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState()) << "; " << BoxesSince(boxes).first;
    const std::string said = BoxesSince(boxes).first;
    Say("connect: " + said);
    EXPECT_EQ(PromptsOf(CDialogInputPassword::kTemplateId), k.typed.size()) << said;
    if (*k.refusal) {
      EXPECT_TRUE(Showed(boxes, k.refusal)) << "no \"" << k.refusal << "\"; " << said;
    }
    // Each prompt warns with the adapter's count of wrong passwords so far
    // (an adapter that refuses the open counts none).
    uint32_t count = k.earlierWrong;
    for (size_t i = 0; i < prompts_.size() && i < k.typed.size(); ++i) {
      const std::string warning =
          count ? text::SafeFormat(
                      "Failed Password Count(s) = %d!\nThe offline data will be erased after %d failed "
                      "password attempts.",
                      count, 5)
                : std::string();
      EXPECT_EQ(prompts_[i].text, warning) << "prompt " << i;
      count = k.typed[i] == Typed::Wrong && k.anyOpen ? count + 1 : 0;
    }
    // A wrong password is told as such, but the one that erases the data,
    // which is told as information.
    const auto shown = Host().MessageBoxes();
    const size_t wrong = static_cast<size_t>(std::count(k.typed.begin(), k.typed.end(), Typed::Wrong));
    const size_t notMatched =
        static_cast<size_t>(std::count_if(shown.begin() + static_cast<std::ptrdiff_t>(boxes), shown.end(),
                                          [](const auto& box) { return box.text.rfind(kPasswordNotMatched, 0) == 0; }));
    EXPECT_EQ(notMatched, k.erased ? wrong - 1 : wrong) << said;
    const auto erasedBox = std::find_if(shown.begin() + static_cast<std::ptrdiff_t>(boxes), shown.end(),
                                        [](const auto& box) { return box.text.rfind(kOfflineErased, 0) == 0; });
    EXPECT_EQ(erasedBox != shown.end(), k.erased) << said;
    if (erasedBox != shown.end()) {
      EXPECT_EQ(erasedBox->type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION)) << said;
      EXPECT_EQ(std::string(w.Kit()->OfflineSettingsText().str()), "") << "the pane still describes the erased data";
    }
    const auto read = w.Kit()->OfflineData();
    const auto at = read.find(mainKind);
    const bool hasImage = at != read.end() && at->second.size() >= image.size() &&
                          std::equal(image.begin(), image.end(), at->second.begin());
    EXPECT_EQ(hasImage, k.opens) << (k.opens ? "the password read no offline data"
                                             : "the offline data was read without its password");
  });
  if (k.erased) {
    // The adapter's limit: its image and the settings that name the password are gone.
    EXPECT_EQ(adapter_->StoredOfflinePassword(), "") << "the adapter kept the password of its erased data";
    EXPECT_NE(adapter_->McuWord(link::proto::mcu::OfflineHeaderAddress(adapter_->Config().generation)),
              link::proto::mcu::kOfflineHeaderStamp)
        << "the adapter kept its offline settings";
    EXPECT_TRUE(adapter_->OfflineFlash(0, kOfflineSpan) == std::vector<uint8_t>(kOfflineSpan, 0xFF))
        << "the adapter's offline image is not erased";
    EXPECT_EQ(adapter_->FailedAttempts(), 0u);
    return;
  }
  // Wrong passwords below the adapter's limit cost no data: its image and
  // password stay, and it keeps counting the wrong ones since the last right one.
  EXPECT_FALSE(adapter_->StoredOfflinePassword().empty()) << "the adapter lost its password";
  EXPECT_TRUE(adapter_->OfflineFlash(0, kOfflineSpan) == offline) << "the adapter's offline image changed";
  const auto lastRight = std::find(k.typed.rbegin(), k.typed.rend(), Typed::Right);
  const auto since = static_cast<uint32_t>(std::count(k.typed.rbegin(), lastRight, Typed::Wrong));
  EXPECT_EQ(adapter_->FailedAttempts(), k.anyOpen ? since : 0u);
}

TEST_P(SecretPromptSweep, PromptTakesTheRightSecretOnly) {
  const SweepCase& c = GetParam();
  const PromptCase* k = CaseNamed(kCases, c.name);
  ASSERT_NE(k, nullptr);
  series_ = k->series;
  if (k->lock == Lock::Dpm) choosePart_ = &DpmLockedChip;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  ASSERT_NE(chip_, nullptr);
  typed_.assign(k->typed.begin(), k->typed.end());
  switch (k->lock) {
    case Lock::Kprom:
      KpromLocked(*k);
      // A batch's key is the Options' setting, kept with the settings.
      if (!k->batch) {
        EXPECT_EQ(FilesHoldingTypedSecrets(), std::vector<std::string>{}) << "the key typed is kept in a file";
      }
      break;
    case Lock::Dpm:
      DpmLocked(*k);
      EXPECT_EQ(FilesHoldingTypedSecrets(), std::vector<std::string>{}) << "the password typed is kept in a file";
      break;
    case Lock::Offline:
      OfflineProtected(*k, c);
      break;
  }
}

// The SPI Setting of the Cortex-M55 windows' SPI mode: which of the chip's SPI
// pin sets reaches the flash on the board. The board's second flash hangs on
// one set; a Start in SPI mode writes it only through that set, once a
// connect has looked for the flash through it.
struct SpiSetCase {
  const char* series;  // as the chooser names it
  const char* name;
  void (*board)(sim::ChipProfile&);  // where the board's flash is wired
  int radio;                         // the set chosen in the dialog
  bool cancel;                       // the dialog cancelled after the choice
  bool writes;                       // the Start reaches the flash
};

// The window's SPI set as delivered, and the second set.
constexpr int kSpi1Radio = CDialogSPI_SET::kFirstRadio + 1, kSpi2Radio = CDialogSPI_SET::kFirstRadio + 2;
void FlashOnSpi1(sim::ChipProfile& p) { p.secondFlashPinSet = 1; }
void FlashOnSpi2(sim::ChipProfile& p) { p.secondFlashPinSet = 2; }

const SpiSetCase kSpiSetCases[] = {
    {"Yoxmer Series", "SPI2 set, flash on SPI2", &FlashOnSpi2, kSpi2Radio, false, true},
    {"Yoxmer Series", "SPI2 set, flash on SPI1", &FlashOnSpi1, kSpi2Radio, false, false},
    {"Yoxmer Series", "SPI2 cancelled, flash on SPI1", &FlashOnSpi1, kSpi2Radio, true, true},
    {"Nivzoran Series", "SPI2 set, flash on SPI2", &FlashOnSpi2, kSpi2Radio, false, true},
    {"Nivzoran Series", "SPI2 cancelled, flash on SPI2", &FlashOnSpi2, kSpi2Radio, true, false},
};

using SpiSetSweep = SecretPromptSweep;

TEST_P(SpiSetSweep, StartInSpiModeUsesTheSetChosen) {
  const SweepCase& c = GetParam();
  const SpiSetCase* k = CaseNamed(kSpiSetCases, c.name);
  ASSERT_NE(k, nullptr);
  series_ = k->series;
  choosePart_ = k->board;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  ASSERT_NE(chip_, nullptr);
  const std::vector<uint8_t> image = RandomBytes(0x300, 64);
  OpenAnswering(c, [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState());
    if (d.IsDlgButtonChecked(families::kTzM55SpiRadio) != BST_CHECKED) ui::ClickDlgItem(d, families::kTzM55SpiRadio);
    ASSERT_TRUE(Rests(w));
    // The setting's link opens the SPI set in SPI mode.
    spiRadio_ = k->radio;
    spiCancel_ = k->cancel;
    ui::ClickDlgItem(d, families::IDC_TZM55_SPIM_SETTINGS);
    ASSERT_TRUE(Rests(w));
    ASSERT_EQ(PromptsOf(CDialogSPI_SET::kTemplateId), 1u) << "the SPI Setting did not open";
    EXPECT_EQ(prompts_.back().text, std::to_string(kSpi1Radio))
        << "the dialog opens with another set than the window's";
    // Opened again, it shows what the window now holds.
    spiRadio_ = 0;
    spiCancel_ = true;
    ui::ClickDlgItem(d, families::IDC_TZM55_SPIM_SETTINGS);
    ASSERT_TRUE(Rests(w));
    ASSERT_EQ(PromptsOf(CDialogSPI_SET::kTemplateId), 2u);
    EXPECT_EQ(prompts_.back().text, std::to_string(k->cancel ? kSpi1Radio : k->radio))
        << (k->cancel ? "Cancel kept the choice" : "OK did not keep the choice");
    // The connect looks for the flash through the set in force: connected
    // again, the window knows the flash the set reaches.
    ASSERT_TRUE(Reconnect(w)) << WorkerStateName(d.GetState());
    const auto row = ChooseAlone(w, flows::kRegionExternalFlash1, image);
    ASSERT_TRUE(row.has_value()) << "no SPI flash row in SPI mode";
    const auto place = w.RegionPlace(row->kind);
    ASSERT_TRUE(place.has_value());
    const auto flash = chip_->SecondExternalFlash();
    ASSERT_NE(flash, nullptr) << "the board has no flash on the SPI port";
    const auto before = flash->Read(0, flash->Size());
    bool error = false;
    const std::string said = StartAndWait(w, &error);
    const bool holds = flash->Read(*place, static_cast<uint32_t>(image.size())) == image;
    if (k->writes) {
      EXPECT_FALSE(error) << said;
      EXPECT_TRUE(holds) << "the board's SPI flash does not hold the file; " << said;
    } else {
      EXPECT_TRUE(error) << "a Start through a set that reaches no flash told no failure; " << said;
      EXPECT_TRUE(flash->Read(0, flash->Size()) == before) << "the flash changed; " << said;
    }
  });
}

using EccKeySweep = SecretPromptSweep;

// A key text's 32 bytes as the key file holds them: least significant first.
std::vector<uint8_t> KeyFileBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = hex.size(); i >= 2; i -= 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i - 2, 2), nullptr, 16)));
  return bytes;
}

// The Vexlin kind's secure-boot key is an ECC key pair the window's Tool
// command makes into a key file: typed into its dialog and exported, the file
// chosen as the window's Secure Key, a Start leaves it in the chip; typed again
// and the dialog closed, the file and the chip keep the pair exported before.
TEST_F(EccKeySweep, VexlinEccKeyTypedExportedAndWritten) {
  const auto windows = ChooserWindows();
  const auto at =
      std::find_if(windows.begin(), windows.end(), [](const SweepCase& c) { return c.name == "Uzvarn Series"; });
  ASSERT_NE(at, windows.end());
  series_ = at->name;
  choosePart_ = [](sim::ChipProfile& p) {
    if (const auto vexlin = sim::FindChip("Vexlin")) p = *vexlin;
  };
  ASSERT_TRUE(AttachChip(*at));
  ASSERT_EQ(chip_->Profile().FindRegion("SPROM"), nullptr) << "the chip is not of the Vexlin kind";
  const std::string key0 = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF02468ACE13579BDF";
  const std::string key1 = "F0E1D2C3B4A5968778695A4B3C2D1E0FFEDCBA98765432100F1E2D3C4B5A6978";
  std::vector<uint8_t> expected = KeyFileBytes(key0);
  const std::vector<uint8_t> high = KeyFileBytes(key1);
  expected.insert(expected.end(), high.begin(), high.end());
  const fs::path file = Host().saveFolder / "sweep.bin";
  OpenAnswering(*at, [&](SweptWindow& w) {
    CDialogMain& d = w.d;
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(w)) << WorkerStateName(d.GetState());
    // The CONFIG words with the boot loader on: the window ticks the key's box.
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    ASSERT_TRUE(Rests(w));
    ASSERT_EQ(PromptsOf(settings::CDialogChipSetting_Vexlin::kTemplateId), 1u) << "Setting opened no chip setting";
    auto makeKeyFile = [&](const std::string& k0, const std::string& k1, bool cancel) {
      eccKey0_ = k0;
      eccKey1_ = k1;
      eccCancel_ = cancel;
      const size_t opened = PromptsOf(CDialogEccSecureKeyOption::kTemplateId);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_SECURE_BOOT_KEY, 0), 0);
      ASSERT_TRUE(Rests(w));
      ASSERT_EQ(PromptsOf(CDialogEccSecureKeyOption::kTemplateId), opened + 1) << "the ECC key dialog did not open";
    };
    auto startWithKey = [&] {
      Host().openFile = file.string();
      ui::ClickDlgItem(d, families::IDC_UZ_SECURE_KEY_FILE);
      ASSERT_TRUE(Rests(w));
      for (const int box : {int(families::IDC_FAMILY_CHECK_CONFIG), int(families::IDC_UZ_CHECK_SECURE_KEY)})
        ASSERT_EQ(d.IsDlgButtonChecked(box), BST_CHECKED) << "box " << box << " left unticked";
      for (const families::RegionFileRow& r : w.Rows()) {
        CWnd* box = d.GetDlgItem(r.check);
        if (r.check != families::IDC_UZ_CHECK_SECURE_KEY && box && box->IsWindowEnabled() &&
            d.IsDlgButtonChecked(r.check) == BST_CHECKED)
          ui::ClickDlgItem(d, r.check);
      }
      ASSERT_TRUE(Connect(w));
      bool error = false;
      const std::string said = StartAndWait(w, &error);
      EXPECT_FALSE(error) << said;
    };
    makeKeyFile(key0, key1, false);
    if (HasFatalFailure()) return;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(written, expected) << "the exported key file is not KEY0 then KEY1, each least significant byte first";
    startWithKey();
    if (HasFatalFailure()) return;
    // The Vexlin kind keeps the file as it is, then the word 1.
    std::vector<uint8_t> record = expected;
    record.insert(record.end(), {1, 0, 0, 0});
    EXPECT_EQ(chip_->Peek(flows::kUzvarnSecureKeyBase, static_cast<uint32_t>(record.size())), record)
        << "the chip's secure-boot key is not the pair typed";
    // Another pair typed, the dialog closed: nothing changes.
    makeKeyFile(key1, key0, true);
    if (HasFatalFailure()) return;
    std::ifstream again(file, std::ios::binary);
    const std::vector<uint8_t> kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, expected) << "a closed dialog changed the key file";
    startWithKey();
    EXPECT_EQ(chip_->Peek(flows::kUzvarnSecureKeyBase, static_cast<uint32_t>(record.size())), record)
        << "the chip's secure-boot key changed after a closed dialog";
  });
}

// The cases of a table, each named "series: name", in the series' window.
template <class Case, size_t N>
std::vector<SweepCase> NamedCases(const Case (&cases)[N]) {
  std::vector<SweepCase> out;
  const auto windows = ChooserWindows();
  for (const Case& k : cases) {
    const auto at =
        std::find_if(windows.begin(), windows.end(), [&](const SweepCase& c) { return c.name == k.series; });
    if (at != windows.end()) out.push_back({std::string(k.series) + ": " + k.name, at->index});
  }
  return out;
}
// The test's name: the case's, every character but letters and digits '_'.
INSTANTIATE_TEST_SUITE_P(Prompts, SecretPromptSweep, ::testing::ValuesIn(NamedCases(kCases)), CaseTestName);
INSTANTIATE_TEST_SUITE_P(SpiSets, SpiSetSweep, ::testing::ValuesIn(NamedCases(kSpiSetCases)), CaseTestName);

}  // namespace
}  // namespace quillon::test::sweep
