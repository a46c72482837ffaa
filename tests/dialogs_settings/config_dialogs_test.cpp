// The per-family configuration dialogs as one table: the words a family
// dialog passes in, what the user does, the controls shown, the words OK
// returns and the configuration warning of those words.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dialogs/settings/config_dialog.hpp"
#include "dialogs/settings/encodings.hpp"
#include "config_args.hpp"

namespace quillon::settings {
namespace {

// One user input. Which fields count depends on kind: Click uses id and value, Button id, Type id
// and text, Step value, and Leave none. EveryCase turns each action into one ConfigSession call,
// so a new kind needs an enumerator, a helper and a branch there.
struct Action {
  // The enumerators live inside Action, so they don't clash with the helper functions of the same
  // names below. kind has no default value; the helpers fill it first, and their brace lists
  // depend on this order of fields.
  enum Kind { Click, Button, Type, Leave, Step } kind;
  int id = 0;
  // Signed, because -1 stands for a combo without selection in a Click and for one step down in a
  // Step.
  std::int64_t value = 0;
  std::string text;
};
// Puts a value straight into a control: 0 or 1 for a check box, the index for a combo, -1 for no
// selection. In the Gorzak case Click(4017, 7) ends up as 7 << 16, that is 0x70000, in CONFIG1.
Action Click(int id, std::int64_t v) { return {Action::Click, id, v, {}}; }
// Names the radio button itself and carries no value. The result is read back as an index under
// the group's id: in the Elzara case Value(3040, 3) means that button 3043 is checked.
Action Button(int id) { return {Action::Button, id, 0, {}}; }
// Replaces the text of an edit but does not leave it, so the base is not clamped yet. The digits
// are hexadecimal without a prefix: "12345" is 0x12345, which 2048-byte pages round down to
// 0x12000.
Action Type(int id, std::string t) { return {Action::Type, id, 0, std::move(t)}; }
// Takes the caret out of the base edit. A case needs it when it checks the clamped text among its
// shown controls, since those are read before OK; without it, OK does the clamping.
Action Leave() { return {Action::Leave, 0, 0, {}}; }
// Counts presses of the spin control, not bytes. The same Step(1) takes a base of 0x10000 to
// 0x10200 on Ivrex and to 0x10800 on Azkelor, since the page size comes from the dialog.
Action Step(int delta) { return {Action::Step, 0, delta, {}}; }

// A control as the dialog shows it before OK.
struct Shown {
  int id;
  // An empty optional means the property is not checked. That keeps 0, an empty string and false
  // usable as expected results. The helpers below fill one property each, so a control checked for
  // two takes two entries.
  std::optional<std::int64_t> value;
  std::optional<std::string> text;
  std::optional<bool> enabled;
};
// For a radio group or a combo the value is the index of the choice; -1 means nothing is selected,
// as Tixmar expects for a voltage code that has no button.
Shown Value(int id, std::int64_t v) { return {id, v, {}, {}}; }
// The text must match to the letter, so number formats are tested too. With a flash of 0x20000 and
// a base of 0x12000, 0xE000 bytes remain: 57344 / 1024 gives "56.00K". The same base reads "12000"
// in the edit and "0x00012000" in the word display.
Shown Text(int id, std::string t) { return {id, {}, std::move(t), {}}; }
Shown Enabled(int id, bool e) { return {id, {}, {}, e}; }

using namespace test;

// Warnings are compared as whole strings, so the three leading spaces and the line break count.
// Lexvorn and Mizrok warn about the opposite state and without the indent; their cases therefore
// spell the text out.
const std::string kLockOff = "   Disabled configuration bit \"SecurityLock\"\n";
// A std::string rather than a literal, so that a case can join it with kLockOff. The sum fixes the
// order of the lines: clock first, lock second.
const std::string kExternal = "   Select external clock source (4~24MHz)\n";

// One row of the table. Rows are written as brace lists without field names, so changing the order
// of these fields changes the meaning of every row.
struct Case {
  const char* name;
  // Goes to both MakeConfigDialog and GetConfigWarning, and EveryDialogHasCases matches it with
  // the registered names, so it must be spelled exactly as there, including forms such as
  // "CFG_Vexlin".
  const char* family;
  ConfigDialogArgs args;
  // The number of words depends on the family: Drazmir has one, Lexvorn five, Xezvol eight. For
  // Quavex and Xezvol each entry is a byte, for the others a 32-bit word.
  Words in;
  // Carried out in this order on one session. An empty list means the dialog is opened and closed
  // with OK, which can still change words: Clyvex turns 0xFFDFFFFF into 0xFF5FFFFF that way.
  std::vector<Action> actions;
  // Checked once, after the last action. Only the listed controls are compared; an empty list
  // leaves the display untested.
  std::vector<Shown> shown;
  // Holds complete words, so bits the user never touched are tested as well. Azkelor's 2.2V button
  // must clear bits 22 and 21 and nothing else: 0xFFFFFFFF becomes 0xFF9FFFFF.
  Words out;
  // Belongs to the words OK returns, not to those passed in. In the first Fyndor case bit 1 is set
  // on entry and cleared by the click on 3090, so no lock warning is expected.
  std::string warning;
};

// Rows are independent of each other, so new ones can go anywhere. To work out a base, round down
// to the page and then apply the limits. Tovrex stores a page number of at most 255 with 512-byte
// pages, so 0x30000 saturates at 255 * 0x200 = 0x1FE00. Quavex stores the base divided by 0x100: a
// typed 50 is raised to 0x100 and written as 0x01.
const std::vector<Case>& Cases() {
  // A local static is built at the first call, when the tests are already running. By then
  // kLockOff and kExternal, which the rows copy, have been constructed.
  static const std::vector<Case> cases = {
      // Frame rules, on Azkelor (2048-byte pages, flash 0x20000).
      {"typed base is clamped when the edit is left",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x10000},
       {Type(3082, "12345"), Leave()},
       {Text(3082, "12000"), Text(3083, "56.00K"), Text(1639, "0x00012000")},
       {0xFFFFFFFE, 0x12000},
       kLockOff},
      {"OK with the caret in the base clamps it first",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x10000},
       {Type(3082, "12345")},
       {},
       {0xFFFFFFFE, 0x12000},
       kLockOff},
      {"data flash off",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFF, 0x10000},
       {},
       {Enabled(3082, false), Enabled(3084, false), Text(3083, "0.00K")},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"step up at the last page",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x1F800},
       {Step(1)},
       {},
       {0xFFFFFFFE, 0x1F800},
       kLockOff},
      {"step down at the first page",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x800},
       {Step(-1)},
       {},
       {0xFFFFFFFE, 0x800},
       kLockOff},
      {"no warning with the lock on",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFD, 0xFFFFFFFF},
       {},
       {},
       {0xFFFFFFFD, 0xFFFFFFFF},
       ""},

      // Azurex, Dovrex, Grizvo.
      {"Azurex: the LDROM area counts without LDROM Enable",
       "Azurex",
       {},
       {0xFFFFFFFA, 0x24000},
       {},
       {Text(3083, "1.00K"), Text(3082, "24000")},
       {0xFFFFFFFA, 0x24000},
       kLockOff},
      {"Azurex: a base beyond the limit becomes the last page",
       "Azurex",
       {},
       {0xFFFFFFFA, 0x30000},
       {},
       {Text(3083, "1.00K"), Text(3082, "24000"), Text(1639, "0x00024000")},
       {0xFFFFFFFA, 0x24000},
       kLockOff},
      {"Azurex: LDROM Enable limits to the flash",
       "Azurex",
       {},
       {0xFFFFFFFE, 0x30000},
       {},
       {Text(3082, "23000"), Value(3098, 1)},
       {0xFFFFFFFE, 0x23000},
       kLockOff},
      {"Dovrex keeps bit 23", "Dovrex", {}, {0xFF7FFFFF, 0xFFFFFFFF}, {}, {}, {0xFF7FFFFF, 0xFFFFFFFF}, ""},
      {"Dovrex steps by 512",
       "Dovrex",
       {},
       {0xFFFFFFFE, 0x1F000},
       {Step(1)},
       {Text(3082, "1F200")},
       {0xFFFFFFFE, 0x1F200},
       ""},
      {"Grizvo: 0000 is 1.8V, 4.6V writes 1111",
       "Grizvo",
       {},
       {0xFC3FFFFF, 0xFFFFFFFF},
       {Button(3040)},
       {Value(3040, 0)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       ""},

      // Fyndor, Gorzak.
      {"Fyndor: a click with the watchdog off sets 31, 30, 4, 3",
       "Fyndor",
       {},
       {0xBFFFFFE7, 0xFFFFFFFF, 0x11111111, 0x22222222},
       {Click(3090, 1)},
       {},
       {0xFFFFFFFD, 0xFFFFFFFF, 0x11111111, 0x22222222},
       ""},
      {"Fyndor: power-down turns the watchdog on",
       "Fyndor",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
       {Click(3093, 1)},
       {Value(3092, 1), Value(3093, 1)},
       {0x3FFFFFFF, 0xFFFFFFFF, 0, 0},
       kLockOff},
      {"Fyndor: external clock and lock off warn in that order",
       "Fyndor",
       {},
       {0xFBFFFFFF, 0xFFFFFFFF, 0, 0},
       {},
       {Value(3026, 0)},
       {0xFBFFFFFF, 0xFFFFFFFF, 0, 0},
       kExternal + kLockOff},
      {"Fyndor: a base beyond the flash shows the last 4 KB page",
       "Fyndor",
       {},
       {0xFFFFFFFE, 0x90000, 0, 0},
       {},
       {Text(3083, "4.00K"), Text(3082, "7F000")},
       {0xFFFFFFFE, 0x7F000, 0, 0},
       kLockOff},
      {"Gorzak: Disable greys the wake-up controls and keeps their bits",
       "Gorzak",
       {},
       {0xFFFFFFFF, 0xFFF7FFFF, 0x12345678},
       {Button(4002)},
       {Enabled(4013, false), Enabled(4009, false), Enabled(4016, false), Value(4016, 8)},
       {0xFFFFFFFF, 0xFFFFFFFF, 0x12345678},
       kLockOff},
      {"Gorzak: 128 times is 111",
       "Gorzak",
       {},
       {0xFFFFFFFF, 0, 0},
       {Click(4017, 7)},
       {Enabled(4013, true)},
       {0xFFFFFFFF, 0x70000, 0},
       kLockOff},
      {"Gorzak: a combo without selection keeps its field",
       "Gorzak",
       {},
       {0xFFFFFFFD, 0x50000, 0x0A},
       {Click(4017, -1), Click(4016, -1)},
       {},
       {0xFFFFFFFD, 0x50000, 0x0A},
       ""},

      // Azkelor tree.
      {"Azkelor: a base at the flash end shows 0.00K",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x20000},
       {},
       {Text(3083, "0.00K"), Text(3082, "20000"), Value(3080, 1), Text(1639, "0x00020000")},
       {0xFFFFFFFE, 0x1F800},
       kLockOff},
      {"Ivrex steps by 512",
       "Ivrex",
       Flash(0x20000),
       {0xFFFFFFFE, 0x10000},
       {Step(1)},
       {},
       {0xFFFFFFFE, 0x10200},
       kLockOff},
      {"Azkelor steps by 2048",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x10000},
       {Step(1)},
       {},
       {0xFFFFFFFE, 0x10800},
       kLockOff},
      {"Myxol: the PF[4:3] choice shows bit 27 and keeps it",
       "Myxol",
       Flash(0x20000),
       {0xF7FFFFFF, 0xFFFFFFFF},
       {},
       {Value(3060, 0), Enabled(3060, false)},
       {0xF7FFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Nezvar: the PF[4:3] choice is fixed too",
       "Nezvar",
       Flash(0x20000),
       {0xFFFFFFFF, 0xFFFFFFFF},
       {},
       {Value(3060, 1), Enabled(3061, false)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Azkelor: 2.2V clears 22:21",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFF, 0xFFFFFFFF},
       {Button(3043)},
       {},
       {0xFF9FFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Azkelor: tri-state is bit 10 = 0",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFBFF, 0xFFFFFFFF},
       {},
       {Value(3066, 0)},
       {0xFFFFFBFF, 0xFFFFFFFF},
       kLockOff},

      // Wyxlan tree.
      {"Xandor writes bit 31 and passes CONFIG1",
       "Xandor",
       {},
       {0x7FFFFFFF, 0x12345678},
       {},
       {},
       {0xFFFFFFFF, 0x12345678},
       kLockOff},
      {"Yzmeral writes bit 31 too", "Yzmeral", {}, {0x7FFFFFFD, 0}, {Button(3041)}, {}, {0xFFDFFFFD, 0}, ""},
      {"Xandor: the hidden clock filter round-trips bit 28",
       "Xandor",
       {},
       {0xEFFFFFFF, 0},
       {},
       {Value(3028, 0)},
       {0xEFFFFFFF, 0},
       kLockOff},
      {"Zorvex: 10 is APROM with IAP",
       "Zorvex",
       {},
       {0xFFFFFFBF, 0},
       {},
       {Value(kIdBootOptions, 3)},
       {0xFFFFFFBF, 0},
       kLockOff},
      {"Vorzel: power-down turns the watchdog on, bits 4:3 untouched",
       "Vorzel",
       {},
       {0xFFFFFFE7, 0},
       {Click(3093, 1)},
       {Value(3092, 1), Value(3093, 1)},
       {0x3FFFFFE7, 0},
       kLockOff},

      // Drazmir and Exvora pages.
      {"Drazmir: 000 selects the hidden 1.6V",
       "Drazmir",
       {},
       {0xFF1FFFFF},
       {},
       {Value(3040, 7)},
       {0xFF1FFFFF},
       kLockOff},
      {"Exvora: bit 25 is 4MHz", "Exvora", {}, {0xFFFFFFFF}, {}, {Value(3190, 1)}, {0xFFFFFFFF}, kLockOff},
      {"Drazmir leaves bit 25", "Drazmir", {}, {0xFDFFFFFF}, {}, {}, {0xFDFFFFFF}, kLockOff},
      {"Drazmir: power-down alone turns the watchdog on",
       "Drazmir",
       {},
       {0xFFFFFFFF},
       {Click(3093, 1)},
       {},
       {0x3FFFFFFF},
       kLockOff},

      // Uzvarn and the Vexlin page.
      {"Uzvarn: base 0 becomes the last page",
       "Uzvarn",
       {},
       {0xFFFFFFFE, 0, 0xFFFFFFFF, 0xFFFFFFFF},
       {},
       {Text(3082, "7F000"), Text(3083, "4.00K"), Text(1639, "0x0007F000")},
       {0xFFFFFFFE, 0x7F000, 0xFFFF5A5A, 0xFFFFFFFF},
       kLockOff},
      {"Uzvarn: lock off writes 0x5A",
       "Uzvarn",
       {},
       {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF},
       {Click(3090, 0)},
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF5A5A, 0xFFFFFFFF},
       kLockOff},
      {"Uzvarn: lock on writes 0x00, boot loader on 0x00",
       "Uzvarn",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
       {Click(3090, 1), Click(3030, 1)},
       {},
       {0xFFFFFFDD, 0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF},
       ""},
      {"Uzvarn: UART1 on PA.3/PA.2 greys SPIM on PA",
       "Uzvarn",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
       {Button(3162)},
       {Enabled(3116, false), Enabled(3117, true), Enabled(3162, true)},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF5A5A, 0xFFFFFFFE},
       kLockOff},
      {"Uzvarn: SPIM on PA greys UART1 on PA.3/PA.2",
       "Uzvarn",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
       {Button(3116)},
       {Enabled(3162, false), Enabled(3116, true)},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF5A5A, 0xFFFFFFCF},
       kLockOff},
      {"Uzvarn: external clock warning",
       "Uzvarn",
       {},
       {0xFBFFFFFD, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF},
       {},
       {},
       {0xFBFFFFFD, 0xFFFFFFFF, 0xFFFF5A00, 0xFFFFFFFF},
       kExternal},
      {"Vexlin page keeps CONFIG3 and bit 12",
       "CFG_Vexlin",
       {},
       {0xFFFFEFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x12345678},
       {},
       {Value(1487, 1)},
       {0xFFFFEFFF, 0xFFFFFFFF, 0xFFFF005A, 0x12345678},
       kLockOff},
      {"Vexlin page: security boot lock off writes 0x5A",
       "CFG_Vexlin",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF005A, 0},
       {Click(1487, 0)},
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF5A5A, 0},
       kLockOff},

      // Axmoor, Bizrel, Clyvex.
      {"Axmoor: cleared CONFIG0 after a plain OK",
       "Axmoor",
       {},
       {0, 0x200},
       {},
       {Value(3039, 2)},
       {0xEFAFFF7C, 0x200},
       ""},
      {"Clyvex: 110 is 3.7V and written 010",
       "Clyvex",
       {},
       {0xFFDFFFFF, 0xFFFFFFFF},
       {},
       {Value(3039, 2)},
       {0xFF5FFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Bizrel: 100 is BOD Disabled and written 111",
       "Bizrel",
       {},
       {0xFF9FFFFF, 0xFFFFFFFF},
       {},
       {Value(3039, 0)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Bizrel: data flash on from erased",
       "Bizrel",
       {},
       {0xFFFFFFFE, 0xFFFFFFFF},
       {},
       {Text(3082, "3E00"), Text(3083, "0.50K")},
       {0xFFFFFFFE, 0x3E00},
       kLockOff},
      {"Bizrel: no boot source keeps the caller's bits",
       "Bizrel",
       {},
       {0xFFFFFF7F, 0xFFFFFFFF},
       {Click(kIdBootOptions, -1)},
       {},
       {0xFFFFFF7F, 0xFFFFFFFF},
       kLockOff},

      // Ezrolt.
      {"Ezrolt: the fixed size shows with the data flash off",
       "Ezrolt",
       Fixed(4096),
       {0xFFFFFFFF, 0xFFFFFFFF},
       {},
       {Text(3083, "4.00K"), Enabled(3082, false), Enabled(3084, false)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Ezrolt: PWM tri-state boxes",
       "Ezrolt",
       {},
       {0xFFFFF7FF, 0xFFFFFFFF},
       {Click(3165, 0), Click(3169, 1)},
       {},
       {0xFFFFEFFF, 0xFFFFFFFF},
       kLockOff},
      {"Ezrolt: a click with the watchdog off leaves bits 4:3",
       "Ezrolt",
       {},
       {0xBFFFFFE7, 0xFFFFFFFF},
       {Click(3090, 1)},
       {},
       {0xFFFFFFE5, 0xFFFFFFFF},
       ""},

      // Lexvorn, Mizrok.
      {"Lexvorn: 011 is the internal RC, written 111",
       "Lexvorn",
       {},
       {0xFBFFFFFF, 0x12345678, 1, 2, 3},
       {},
       {Value(3026, 1), Text(1112, "12345678")},
       {0xFFFFFFFF, 0x12345678, 1, 2, 3},
       ""},
      {"Lexvorn: lock on warns without indent",
       "Lexvorn",
       {},
       {0xF9FFFFFD, 0, 0, 0, 0},
       {},
       {Value(3026, 0)},
       {0xF9FFFFFD, 0, 0, 0, 0},
       "Enabled configuration bit \"SecurityLock\"\n"},
      {"Mizrok: erased words",
       "Mizrok",
       {},
       {0xFFFFFFFF, 5, 6, 7, 8},
       {},
       {Value(1196, 3), Value(1197, 3), Value(1198, 1), Value(1192, 1), Value(1194, 0), Value(1193, 0), Value(1195, 0),
        Text(1209, "0xFFFFFFFF")},
       {0xFFFFFFFF, 5, 6, 7, 8},
       ""},
      {"Mizrok: combos write their index",
       "Mizrok",
       {},
       {0xFFFFFFFD, 0, 0, 0, 0},
       {Click(1196, 1), Click(1197, 2)},
       {},
       {0xFFFFFF6D, 0, 0, 0, 0},
       "Enabled configuration bit \"SecurityLock\"\n"},

      // Naxvol tree.
      {"Naxvol: 0000 is 1.8V, 4.6V writes 1111",
       "Naxvol",
       {},
       {0xFC3FFFFF, 0xFFFFFFFF},
       {Button(3040)},
       {},
       {0xFFFFFFFF, 0xFFFFFFFF},
       ""},
      {"Naxvol: a base inside the flash",
       "Naxvol",
       Flash(0x20000),
       {0xFFFFFFFE, 0x1F800},
       {},
       {Text(3083, "2.00K"), Text(3082, "1F800")},
       {0xFFFFFFFE, 0x1F800},
       ""},
      {"Naxvol: a base at the flash end is one page",
       "Naxvol",
       Flash(0x20000),
       {0xFFFFFFFE, 0x20000},
       {},
       {Text(3083, "0.50K"), Text(3082, "1FE00")},
       {0xFFFFFFFE, 0x1FE00},
       ""},
      {"Naxvol: the base has 24 bits",
       "Naxvol",
       Flash(0x180000),
       {0xFFFFFFFE, 0x17F800},
       {},
       {Text(3082, "17F800"), Text(3083, "2.00K")},
       {0xFFFFFFFE, 0x17F800},
       ""},
      {"Naxvol: data flash off",
       "Naxvol",
       {},
       {0xFFFFFFFF, 0x1234},
       {},
       {Text(1639, "0x00001234")},
       {0xFFFFFFFF, 0xFFFFFFFF},
       ""},
      {"Elzara: 1100 checks the disabled 3043",
       "Elzara",
       {},
       {0xFF3FFFFF, 0xFFFFFFFF},
       {},
       {Value(3040, 3), Enabled(3043, false), Enabled(3046, true)},
       {0xFF3FFFFF, 0xFFFFFFFF},
       ""},
      {"Zymvex keeps the hidden debounce bits",
       "Zymvex",
       {},
       {0xFFFFFCFF, 0xFFFFFFFF},
       {},
       {},
       {0xFFFFFCFF, 0xFFFFFFFF},
       ""},

      // Quavex, Xezvol.
      {"Quavex: base 0x30 pages",
       "Quavex",
       {},
       {0xFE, 0x30, 0xFF, 0xFF},
       {},
       {Text(3082, "3000"), Text(3083, "4.00K")},
       {0xFE, 0x30, 0xFF, 0xFF},
       ""},
      {"Quavex: stepping up at 0x3F00 stays",
       "Quavex",
       {},
       {0xFE, 0x3F, 0xFF, 0xFF},
       {Step(1)},
       {Text(3082, "3F00")},
       {0xFE, 0x3F, 0xFF, 0xFF},
       ""},
      {"Quavex: typed 50 is one page",
       "Quavex",
       {},
       {0xFE, 0x30, 0xFF, 0xFF},
       {Type(3082, "50"), Leave()},
       {Text(3082, "100")},
       {0xFE, 0x01, 0xFF, 0xFF},
       ""},
      {"Quavex: the fixed data flash",
       "Quavex",
       Indicator(1),
       {0x00, 0x10, 0xFF, 0xFF},
       {},
       {Enabled(3080, false), Text(3082, "3000"), Text(3083, "4.00K")},
       {0x7D, 0xFF, 0xFF, 0xFF},
       ""},
      {"Quavex: 00 is the external crystal, written 01",
       "Quavex",
       {},
       {0xFF, 0xFF, 0xFF, 0xFC},
       {},
       {Value(1850, 2)},
       {0xFF, 0xFF, 0xFF, 0xFD},
       ""},
      {"Quavex: unowned bits are 1, base 0 is one page",
       "Quavex",
       {},
       {0x00, 0x00, 0xFF, 0xFF},
       {},
       {},
       {0x7C, 0x01, 0xFF, 0xFF},
       ""},
      {"Xezvol 0x21: 000 is 4.3V, 1.7V writes 111",
       "Xezvol",
       Variant(0x2100),
       {0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {Button(3047)},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       ""},
      {"Xezvol 0x21: 000 shows 4.3V",
       "Xezvol",
       Variant(0x2100),
       {0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {},
       {Value(3047, 7)},
       {0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       ""},
      {"Xezvol 0x57: detect is bit 7 = 0",
       "Xezvol",
       Variant(0x5700),
       {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0, 0, 0},
       {Click(3058, 0)},
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       ""},
      {"Xezvol 0x2F: absent groups write 1",
       "Xezvol",
       Variant(0x2F00),
       {0x00, 0x00, 0xFF, 0x00, 0xFF, 0, 0, 0},
       {},
       {Value(3130, 4)},
       {0x69, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       ""},
      {"Xezvol: WDT 0x5A stops in idle, written 0x5F",
       "Xezvol",
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x5A, 0, 0, 0},
       {},
       {Value(3136, 1)},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x5F, 0xFF, 0xFF, 0xFF},
       ""},
      {"Xezvol: WDT 0x3F keeps running, written 0x0F",
       "Xezvol",
       {},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0},
       {},
       {Value(3136, 2)},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF},
       ""},

      // Rexmol group.
      {"Rexmol: cleared words after a plain OK",
       "Rexmol",
       {},
       {0, 0},
       {},
       {Value(kIdBootOptions, 2), Value(3039, 3), Value(3092, 1), Value(3090, 1), Value(3080, 1)},
       {0x6FE7FF3C, 0x200},
       ""},
      {"Rexmol: size inside the flash",
       "Rexmol",
       {},
       {0xFFFFFFFE, 0x1E000},
       {},
       {Text(3083, "3.00K")},
       {0xFFFFFFFE, 0x1E000},
       kLockOff},
      {"Rexmol: a base at the flash end shows nothing",
       "Rexmol",
       {},
       {0xFFFFFFFE, 0x1EC00},
       {},
       {Text(3083, "0.00K")},
       {0xFFFFFFFE, 0x1EA00},
       kLockOff},
      {"Sozvar writes the watchdog off",
       "Sozvar",
       {},
       {0x7FFFFFFF, 0xFFFFFFFF},
       {},
       {Value(3092, 0)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Urzvol: typing with the data flash off changes nothing",
       "Urzvol",
       {},
       {0x7FFFFFFF, 0x1000},
       {Type(3082, "2000")},
       {Enabled(3082, true), Enabled(3084, false)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Tixmar: 1110 shows no voltage and is kept",
       "Tixmar",
       {},
       {0xFFF7FFFF, 0xFFFFFFFF},
       {},
       {Value(3040, -1)},
       {0xFFF7FFFF, 0xFFFFFFFF},
       kLockOff},
      {"Tixmar: 3.0V is 1101",
       "Tixmar",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF},
       {Button(3041)},
       {},
       {0xFFEFFFFF, 0xFFFFFFFF},
       kLockOff},

      // Wexlor, Xorvim.
      {"Wexlor: GPA 10 is disabled, written 11",
       "Wexlor",
       {},
       {0xFFFEFFFF, 0xFFFFFFFF},
       {},
       {Value(3140, 2)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Wexlor: unowned bits are 1", "Wexlor", {}, {0, 0}, {}, {Value(3066, 1)}, {0xF000033C, 0x200}, ""},
      {"Xorvim: 3.0V, then BOD Disabled",
       "Xorvim",
       {},
       {0xFF7FFFFF, 0xFFFFFFFF},
       {Button(3039)},
       {},
       {0xFFFFFFFF, 0xFFFFFFFF},
       ""},
      {"Xorvim: 0xFF7FFFFF shows 3.0V",
       "Xorvim",
       {},
       {0xFF7FFFFF, 0xFFFFFFFF},
       {},
       {Value(3039, 6)},
       {0xFF7FFFFF, 0xFFFFFFFF},
       ""},
      {"Xorvim: 24MHz is (0, 1)",
       "Xorvim",
       {},
       {0xF7FFFFFF, 0xFFFFFFFF},
       {},
       {Value(3110, 3)},
       {0xF7FFFFFF, 0xFFFFFFFF},
       ""},
      {"Xorvim: the spin stops below the flash end",
       "Xorvim",
       {},
       {0xFFFFFFFE, 0x4400},
       {Step(1)},
       {Text(3083, "0.50K")},
       {0xFFFFFFFE, 0x4400},
       ""},

      // Gyxmor, Ryxvol.
      {"Gyxmor: cleared CONFIG0, CONFIG1 kept", "Gyxmor", {}, {0, 0x12345678}, {}, {}, {0x80000000, 0x12345678}, ""},
      {"Gyxmor: 3.8V is 10", "Gyxmor", {}, {0, 1}, {Button(3041)}, {}, {0x80400000, 1}, ""},
      {"Ryxvol: fixed size, data flash switched off",
       "Ryxvol",
       Fixed(4096),
       {0xFFFFFFFE, 0x1000},
       {Click(3080, 0)},
       {Text(3083, "4.00K"), Enabled(3082, false), Enabled(3084, false)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Ryxvol: 32 kHz clock and lock off",
       "Ryxvol",
       {},
       {0xF9FFFFFF, 0xFFFFFFFF},
       {},
       {},
       {0xF9FFFFFF, 0xFFFFFFFF},
       "   Select external 32kHz clock source\n" + kLockOff},
      {"Ryxvol: PLL clock",
       "Ryxvol",
       {},
       {0xFAFFFFFD, 0xFFFFFFFF},
       {},
       {},
       {0xFAFFFFFD, 0xFFFFFFFF},
       "   Select PLL clock source\n"},
      {"Ryxvol: 111 with the lock on", "Ryxvol", {}, {0xFFFFFFFD, 0xFFFFFFFF}, {}, {}, {0xFFFFFFFD, 0xFFFFFFFF}, ""},

      // Hizvar tree.
      {"Jyxmor: without variable size the data flash is its own",
       "Jyxmor",
       {},
       {0xFFFFFFFE, 0x8000},
       {},
       {Text(3083, "4.00K"), Enabled(3082, false), Enabled(3084, false)},
       {0xFFFFFFFE, 0xFFFFFFFF},
       kLockOff},
      {"Jyxmor: variable size reaches into the data flash",
       "Jyxmor",
       {},
       {0xFFFFFFFA, 0x10800},
       {Step(1), Step(1), Step(1), Step(1)},
       {Text(3082, "10E00")},
       {0xFFFFFFFA, 0x10E00},
       kLockOff},
      {"Jyxmor: variable size, 2 KB",
       "Jyxmor",
       {},
       {0xFFFFFFFA, 0x10800},
       {},
       {Text(3083, "2.00K")},
       {0xFFFFFFFA, 0x10800},
       kLockOff},
      {"Jyxmor: power-down turns the watchdog on",
       "Jyxmor",
       {},
       {0xFFFFFFE7, 0xFFFFFFFF},
       {Click(3093, 1)},
       {Value(3092, 1), Value(3093, 1)},
       {0x3FFFFFE7, 0xFFFFFFFF},
       kLockOff},
      {"Pozvix: power-down also sets bits 4:3",
       "Pozvix",
       {},
       {0xFFFFFFE7, 0xFFFFFFFF},
       {Click(3093, 1)},
       {Value(3092, 1), Value(3093, 1)},
       {0x3FFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Jyxmor: clearing the watchdog",
       "Jyxmor",
       {},
       {0x3FFFFFE7, 0xFFFFFFFF},
       {Click(3092, 0)},
       {Value(3092, 0)},
       {0xFFFFFFE7, 0xFFFFFFFF},
       kLockOff},
      {"Pozvix: clearing the watchdog",
       "Pozvix",
       {},
       {0x3FFFFFE7, 0xFFFFFFFF},
       {Click(3092, 0)},
       {},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Pozvix: watchdog alone clears bits 4:3",
       "Pozvix",
       {},
       {0x7FFFFFFF, 0xFFFFFFFF},
       {Click(3090, 1)},
       {},
       {0x7FFFFFE5, 0xFFFFFFFF},
       ""},
      {"Jyxmor: watchdog alone keeps bits 4:3",
       "Jyxmor",
       {},
       {0x7FFFFFFF, 0xFFFFFFFF},
       {Click(3090, 1)},
       {},
       {0x7FFFFFFD, 0xFFFFFFFF},
       ""},
      {"Kazvel keeps bit 10", "Kazvel", {}, {0xFFFFFBFF, 0xFFFFFFFF}, {}, {}, {0xFFFFFBFF, 0xFFFFFFFF}, kLockOff},

      // Tovrex, Vizmar.
      {"Tovrex: the fixed 4 KB data flash",
       "Tovrex",
       Fixed(0),
       {0xFFFFFFFE, 0x1000},
       {},
       {Value(3080, 0), Enabled(3080, false), Text(3083, "4.00K"), Text(1637, "0xFFFFFFFF")},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Tovrex: a base below one page becomes the last page",
       "Tovrex",
       {},
       {0xFFFFFFFE, 0x100},
       {},
       {Text(3082, "1FE00"), Text(3083, "0.50K")},
       {0xFFFFFFFE, 0x1FE00},
       kLockOff},
      {"Tovrex: tri-state is bit 10 = 0",
       "Tovrex",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF},
       {},
       {Value(3066, 1)},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kLockOff},
      {"Vizmar: a click sets the check word",
       "Vizmar",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
       {Click(3090, 0)},
       {Value(3066, 0)},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x24242424},
       kLockOff},
      {"Vizmar: 2 KB pages",
       "Vizmar",
       {},
       {0xFFFFFFFE, 0x7F000, 0, 0},
       {Step(-1)},
       {Text(3082, "7E800")},
       {0xFFFFFFFE, 0x7E800, 0, 0x006BEB6B},
       kLockOff},
      {"Vizmar: the last page is 4 KB from the end",
       "Vizmar",
       {},
       {0xFFFFFFFE, 0x7F000, 0, 0},
       {},
       {Text(3083, "4.00K")},
       {0xFFFFFFFE, 0x7F000, 0, 0x006B146B},
       kLockOff},

      // A data-flash base the stored field cannot hold saturates at its
      // highest page instead of wrapping to a lower address.
      {"Uzvarn: a base above bits 18:12 stays at their top",
       "Uzvarn",
       Flash(0x100000),
       {0xFFFFFFFE, 0x90000, 0xFFFFFFFF, 0xFFFFFFFF},
       {},
       {Text(3082, "7F000")},
       {0xFFFFFFFE, 0x7F000, 0xFFFF5A5A, 0xFFFFFFFF},
       kLockOff},
      {"Bizrel: a base above bits 14:9 stays at their top",
       "Bizrel",
       Flash(0x10000),
       {0xFFFFFFFE, 0x8000},
       {},
       {Text(3082, "7E00")},
       {0xFFFFFFFE, 0x7E00},
       kLockOff},
      {"Tovrex: a page number above 255 stays at 255",
       "Tovrex",
       Flash(0x40000),
       {0xFFFFFFFE, 0x30000},
       {},
       {Text(3082, "1FE00")},
       {0xFFFFFFFE, 0x1FE00},
       kLockOff},
  };
  // The table lives until the program ends, so both tests can hold references to its rows.
  return cases;
}

// Uses EXPECT throughout, so a failing row does not hide the ones after it, and one run reports
// every row that differs.
TEST(ConfigDialogs, EveryCase) {
  for (const Case& c : Cases()) {
    // Adds the row's name to each failure message in this pass of the loop. Without it a message
    // would give a control id but not the case.
    SCOPED_TRACE(c.name);
    // Each row opens its own dialog, so clicks and typed text cannot leak from one case into the
    // next.
    ConfigSession s(MakeConfigDialog(c.family, c.args), c.in);
    for (const Action& a : c.actions) {
      switch (a.kind) {
        case Action::Click:
          s.Click(a.id, a.value);
          break;
        case Action::Button:
          // The button id alone decides which choice is made, so there is no value to pass.
          s.ClickButton(a.id);
          break;
        case Action::Type:
          s.Type(a.id, a.text);
          break;
        case Action::Leave:
          // No id is passed, and none for StepBase either: both calls act on the data flash base.
          s.LeaveBase();
          break;
        case Action::Step:
          // The value began as an int in the Step helper, so the cast back loses nothing and keeps
          // the sign.
          s.StepBase(static_cast<int>(a.value));
          break;
      }
    }
    // Must run before OK, because OK may correct what is displayed. Azkelor opened with a base of
    // 0x20000 shows "20000" and "0.00K", yet OK returns 0x1F800, the start of the last 2048-byte
    // page.
    for (const Shown& w : c.shown) {
      // Asks whether an expectation is present, not whether it is nonzero, so Value(3026, 0) is
      // compared too.
      if (w.value) {
        EXPECT_EQ(s.Value(w.id), *w.value) << "control " << w.id;
      }
      if (w.text) {
        EXPECT_EQ(s.Text(w.id), *w.text) << "control " << w.id;
      }
      // The same distinction matters more here: an optional holding false still counts as present.
      // Testing *w.enabled instead would skip each control expected to be grey.
      if (w.enabled) {
        EXPECT_EQ(s.Enabled(w.id), *w.enabled) << "control " << w.id;
      }
    }
    // Called once, after all actions. It also finishes an edit that still has the caret, which the
    // second row relies on by typing a base without leaving it.
    const Words out = s.Ok();
    EXPECT_EQ(out, c.out);
    // Takes the words just returned rather than c.out, so the warning is tested on the dialog's
    // real result. When OK returns wrong words, this line may fail along with the one above.
    EXPECT_EQ(GetConfigWarning(c.family, out), c.warning);
  }
}

// Guards the table against gaps: a dialog added to ConfigDialogNames() without a row in Cases()
// fails here by name.
TEST(ConfigDialogs, EveryDialogHasCases) {
  for (const std::string& name : ConfigDialogNames()) {
    bool found = false;
    // name is a std::string, so the comparison is by content even though family is a char pointer.
    // Keeping found in the expression stops later rows from overwriting a match.
    for (const Case& c : Cases()) found = found || name == c.family;
    EXPECT_TRUE(found) << name;
  }
}

// Words worth trying: erased, cleared, and a spread of patterns from a fixed seed.
std::vector<Words> Samples(std::size_t n, std::uint32_t mask) {
  // Parentheses give n words of one value; braces would make a list of the two numbers, as in the
  // rows of the table. With a mask of 0xFF the third pattern becomes 0x5A in each word.
  std::vector<Words> out = {Words(n, mask), Words(n, 0), Words(n, 0x5A5A5A5Au & mask)};
  // The C++ standard fixes the sequence of mt19937 for a given seed, so a failure can be repeated
  // on any platform. The generator is local, so the samples depend only on n and mask, not on
  // earlier calls.
  std::mt19937 rng(20261213);
  // Together with the three fixed patterns this makes 103 samples for each dialog setup.
  for (int i = 0; i < 100; ++i) {
    Words w(n);
    // The generator yields 32 bits; the mask cuts them to a byte for dialogs with byte words,
    // which must not be given anything larger.
    for (auto& x : w) x = rng() & mask;
    out.push_back(w);
  }
  return out;
}

// One OK settles every dialog: what a second OK returns is what the first
// one did, and the controls show the same. Bits no control owns follow the
// word's policy.
TEST(ConfigDialogs, OneRoundTripSettles) {
  // Pairs of a family and its arguments. A family appears more than once when its arguments change
  // how the dialog behaves, since defaults alone would leave those forms out of the round trip.
  std::vector<std::pair<std::string, ConfigDialogArgs>> dialogs;
  for (const std::string& name : ConfigDialogNames()) dialogs.emplace_back(name, ConfigDialogArgs{});
  // With a fixed data flash these families show a fixed size, and the base cannot be edited, so
  // they read and write the words differently.
  for (const char* name : {"Ezrolt", "Ryxvol", "Tovrex"}) dialogs.emplace_back(name, Fixed(4096));
  // The first three variants also have rows in the table; 0x6350 and 0x6750 have none and are
  // exercised here.
  for (std::uint32_t v : {0x2100u, 0x2F00u, 0x5700u, 0x6350u, 0x6750u}) dialogs.emplace_back("Xezvol", Variant(v));
  ConfigDialogArgs indicator;
  // Gives Quavex its fixed data flash. The table's row for it expects the bytes 0x00, 0x10 to come
  // back as 0x7D, 0xFF.
  indicator.indicator = 1;
  dialogs.emplace_back("Quavex", indicator);
  for (const auto& [name, args] : dialogs) {
    {
      // Built once per setup and used by every session below, so all of them work from the same
      // fields and rules.
      const ConfigDialogTable table = MakeConfigDialog(name, args);
      // Two hex digits per word mean byte words. The mask limits the samples and also the free
      // bits further down, where inverting would otherwise set bits 31 to 8.
      const std::uint32_t mask = table.wordDigits == 2 ? 0xFFu : 0xFFFFFFFFu;
      const Words owned = table.codec.OwnedBits();
      for (const Words& w0 : Samples(table.codec.WordCount(), mask)) {
        // The first OK may rewrite codes to their preferred form, so w1 is not expected to equal
        // w0. Xezvol, for example, reads 0x5A in its watchdog byte and writes 0x5F. Only from w1
        // on must the words stay put.
        ConfigSession first(table, w0);
        const Words w1 = first.Ok();
        ConfigSession second(table, w1);
        // Taken before the second OK, so that it describes the dialog as opened on w1, without
        // anything OK may adjust.
        const ControlState shown = second.State();
        const Words w2 = second.Ok();
        // ASSERT leaves the whole test at the first difference. With 103 samples for each setup,
        // one broken field would otherwise flood the output.
        ASSERT_EQ(w1, w2) << name;
        // A third session, opened on w2. The state is stored in a variable of its own and so
        // outlives the temporary session.
        const ControlState again = ConfigSession(table, w2).State();
        for (std::size_t i = 0; i < shown.size(); ++i) {
          // Both states come from the same table, so index i means the same field in each. Value
          // and text are compared separately because a text can change while the value stays the
          // same.
          ASSERT_EQ(shown[i].value, again[i].value) << name << " field " << i;
          ASSERT_EQ(shown[i].text, again[i].text) << name << " field " << i;
        }
        // Dialogs with openSetBits or openWords are held to the round trip only. The checks below
        // measure w1 against the caller's words and the rule's start value, and they are skipped
        // for these dialogs.
        if (!table.openSetBits.empty() || !table.openWords.empty()) continue;
        for (std::size_t i = 0; i < w1.size(); ++i) {
          // Rules, owned bits and words share one index, so there must be a rule for each word.
          const WordRule& rule = table.codec.Rules()[i];
          // Bits that neither a control nor a forced value decides, so that the policy alone sets
          // them. A byte word with owned bits 0x83 and nothing forced gives ~0x83 & 0xFF = 0x7C.
          const std::uint32_t free = ~owned[i] & ~(rule.forceSet | rule.forceClear) & mask;
          if (rule.policy == WordPolicy::Rebuild) {
            // Rebuild ignores what the caller had in the free bits and takes them from rule.start.
            ASSERT_EQ(w1[i] & free, rule.start & free) << name << " word " << i;
          }
          if (rule.policy == WordPolicy::Keep) {
            // Compared with w0, the caller's words. A bit lost in the first pass would stay lost
            // in the second, so comparing w1 with w2 could not reveal it.
            ASSERT_EQ(w1[i] & free, w0[i] & free) << name << " word " << i;
          }
          if (rule.policy == WordPolicy::Passthrough) {
            // No mask here: the whole word must come back unchanged, as CONFIG1 does in the first
            // Xandor row.
            ASSERT_EQ(w1[i], w0[i]) << name << " word " << i;
          }
          // Bits in forceSet must be 1 whatever the caller passed. They were left out of the free
          // bits, so neither check above covers them.
          if (rule.policy == WordPolicy::Keep || rule.policy == WordPolicy::Rebuild) {
            ASSERT_EQ(w1[i] & rule.forceSet, rule.forceSet) << name;
          }
        }
      }
    }
  }
}

// Ignores order and further entries, so a check made with it survives a reordered list. Comparing
// the whole vector does not.
bool Lists(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The steps of a layout script of one kind.
std::vector<LayoutStep> Steps(const LayoutScript& script, LayoutStep::Op op) {
  // The copies keep the order of the script, so captions[1] below is its second caption step. The
  // result is empty when the script has no step of that kind.
  std::vector<LayoutStep> out;
  for (const LayoutStep& s : script)
    if (s.op == op) out.push_back(s);
  return out;
}

// Looks at the tables alone and opens no session: the layout script is plain data, so hidden,
// moved and renamed controls can be checked without a window.
TEST(ConfigDialogs, OpeningChanges) {
  const ConfigDialogTable yzmeral = MakeConfigDialog("Yzmeral");
  EXPECT_EQ(yzmeral.templateId, 117);
  const auto captions = Steps(yzmeral.layout, LayoutStep::Op::Caption);
  // ASSERT rather than EXPECT, because the next lines index the second element and would read past
  // the end if there were fewer.
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[1].ids, std::vector<int>{3040});
  EXPECT_EQ(captions[1].text, "4.4V");

  const ConfigDialogTable zymvex = MakeConfigDialog("Zymvex");
  const auto moves = Steps(zymvex.layout, LayoutStep::Op::MoveUp);
  ASSERT_EQ(moves.size(), 1u);
  // The two reference controls have separate roles in the step, so swapping them fails the test.
  EXPECT_EQ(moves[0].refA, 4027);
  EXPECT_EQ(moves[0].refB, 3001);
  EXPECT_EQ(Steps(zymvex.layout, LayoutStep::Op::Shrink).size(), 1u);

  const ConfigDialogTable x2f = MakeConfigDialog("Xezvol", Variant(0x2F00));
  // Of the six option groups only the reset pin stays, named after P3.6.
  const auto hidden = Steps(x2f.layout, LayoutStep::Op::Hide);
  // All ids to hide sit in a single step, so hidden[0] can be searched for each of them.
  ASSERT_EQ(hidden.size(), 1u);
  // Checks a selection of ids rather than the full list. The id is printed because all seven share
  // this one expectation.
  for (int id : {3120, 3126, 1502, 1503, 1463, 3043, 3040}) EXPECT_TRUE(Lists(hidden[0].ids, id)) << id;
  EXPECT_FALSE(Lists(hidden[0].ids, 3123));
  // Looks at the first caption step only. The temporary vector lives until the end of the
  // statement, so reading through front() is valid.
  EXPECT_EQ(Steps(x2f.layout, LayoutStep::Op::Caption).front().text, "P3.6/RST Pin Function");
  EXPECT_EQ(Steps(x2f.layout, LayoutStep::Op::MoveUp).size(), 1u);

  // A variant the dialog does not know still yields a table, in contrast to an unknown family
  // name, which throws.
  const ConfigDialogTable unknown = MakeConfigDialog("Xezvol", Variant(0x9900));
  // Every group stays; only the level buttons the four-level coding has no value for go.
  const auto unknownHidden = Steps(unknown.layout, LayoutStep::Op::Hide);
  ASSERT_EQ(unknownHidden.size(), 1u);
  // Compares the full list including its order. The extra parentheses keep the preprocessor from
  // taking the commas in the braces as separators of macro arguments.
  EXPECT_EQ(unknownHidden[0].ids, (std::vector<int>{3043, 3042, 3041, 3040}));
  // No whole group is hidden, so there is no gap for other controls to move into.
  EXPECT_TRUE(Steps(unknown.layout, LayoutStep::Op::MoveUp).empty());

  // Fails if nothing is thrown and also if the exception is of an unrelated type, so callers can
  // rely on std::invalid_argument.
  EXPECT_THROW(MakeConfigDialog("Nothing"), std::invalid_argument);
  // Klozar has no row in the table, so its warning is tested directly. In 0xFFFFFFFD bit 1 is
  // clear, which means the lock is on and there is nothing to warn about; with all bits set the
  // lock is off.
  EXPECT_EQ(GetConfigWarning("Klozar", {0xFFFFFFFD}), "");
  EXPECT_EQ(GetConfigWarning("Klozar", {0xFFFFFFFF}), kLockOff);
}

}  // namespace
}  // namespace quillon::settings
