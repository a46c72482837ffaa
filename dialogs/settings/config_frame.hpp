#pragma once
// The two windows every configuration-word editor is built on.
//
//   CConfigPage    a child page inside a tabbed chip-setting container. Enter
//                  and Escape go to the container; the public words are
//                  current after every change.
//   CConfigDialog  a modal "Chip Settings" dialog. OK clamps a typed
//                  data-flash base, encodes once more and ends with IDOK.
//
// Both are made of a FrameSetup: the template id, a function that builds the
// word table (a WordCodec, see codec.hpp) for the region sizes, the controls
// that show the words, a layout script run before the first decode, the
// data-flash controls' form, and a few optional hooks. Neither needs a
// message map of its own in a family: every control a field names is routed
// by the frame. Round trip: OnInitDialog decodes the words into the controls;
// a click (or a combo selection) encodes the controls with the id of the
// control that changed, then decodes the result, so the controls snap to what
// the words really encode; OK (dialog) or every change (page) leaves the
// words in m_uConfig.
//
// Example, a dialog with one word, a "Security Lock" box and its warning:
//
//   FrameSetup setup;
//   setup.templateId = 127;
//   setup.table = [](const RegionSizes&) {
//       return WordCodec({WordRule{WordPolicy::Rebuild}}, {FlagField(kIdSecurityLock, 0, 1)});
//   };
//   setup.wordTexts = {kIdConfig0Text};
//   CConfigDialog dlg(std::move(setup));
//   dlg.m_uConfig = {config0};
//   if (dlg.DoModal() == IDOK) config0 = dlg.m_uConfig[0];
//   const std::string warning = BuildConfigWarning({SecurityLockOffRule()}, dlg.m_uConfig);
//
// A family class derives from CConfigDialog or CConfigPage, fills the setup
// in its constructor and sets the sizes; it overrides nothing unless its
// editor does something no table can say.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/base/dialog_resize.hpp"
#include "dialogs/settings/codec.hpp"
#include "dialogs/settings/encodings.hpp"

namespace quillon::settings {

// Controls shared by the templates.
inline constexpr int kIdConfig0Text = 1637;  // "0x%08X" of CONFIG0; 1639, 1641, 1643 follow
inline constexpr int kIdConfig1Text = 1639;
inline constexpr int kIdConfig2Text = 1641;
inline constexpr int kIdConfig3Text = 1643;
inline constexpr int kIdDataFlashSize = 3083;
inline constexpr int kIdDataFlashSpin = 3084;

// ---- layout script: one template serves several chip variants ----

struct LayoutStep {
  enum class Op {
    Hide,     // ids hidden
    Show,     // ids shown
    Disable,  // ids disabled
    Caption,  // ids[0] gets `text`
    MoveUp,   // ids moved up by edge(refA) - edge(refB), measured now
    Shrink,   // the window loses the last MoveUp's distance of its height
  };
  enum class Edge { Top, Bottom };
  Op op = Op::Hide;
  std::vector<int> ids;
  std::string text;
  int refA = 0;
  Edge edgeA = Edge::Bottom;
  int refB = 0;
  Edge edgeB = Edge::Bottom;
};
using LayoutScript = std::vector<LayoutStep>;

LayoutStep Hide(std::vector<int> ids);
LayoutStep Caption(int id, std::string text);
// "edgeA of refA minus edgeB of refB": the distance the ids move up.
LayoutStep MoveUp(std::vector<int> ids, int refA, LayoutStep::Edge edgeA, int refB, LayoutStep::Edge edgeB);
LayoutStep ShrinkByLastMove();
// ids first..last inclusive (control ranges such as 1636 to 1641).
std::vector<int> IdRange(int first, int last);
// Runs the steps on a window's children; returns the last distance moved.
int RunLayout(CWnd& window, const LayoutScript& script);

// ---- warning builder: the text a family shows before programming risky words ----

struct WarningRule {
  std::function<bool(const Words&)> when;
  UINT textId = 0;
  std::string fallback;  // symbolic name shown when the string is missing
  bool indent = true;    // "   " before the text
};
// Each rule that holds adds its line ("   " + text, or the text alone).
std::string BuildConfigWarning(const std::vector<WarningRule>& rules, const Words& words);
// The common line: "Disabled configuration bit "SecurityLock"" when bit 1 of
// `word` is 1.
WarningRule SecurityLockOffRule(int word = 0, bool indent = true);

// ---- data-flash controls ----

struct DataFlashForm {
  enum class Kind {
    None,
    Page,   // the pages: the base comes from the public word, placed in
            // [page, flashSize - page); the table holds DataFlashRegion
    Text,   // the dialogs: the base text is what is encoded; the table
            // holds a check at 3080 and DataFlashBaseText
    Count,  // the base word counts pages: the base edit's handlers place
            // the base in [page, flashSize - page] and store base / page;
            // the table's fields show base and size
  };
  Kind kind = Kind::None;
  int enableWord = 0;  // bit 0 of it: data flash off
  int baseWord = 1;
  std::uint32_t baseMask = 0xFFFFF;  // Text: bits of the base word shown
  // Text: the end of the area the data flash may occupy; default the flash size.
  std::function<std::uint64_t(const Words&, const RegionSizes&)> limit;
  // Text: size shown for a base at or beyond the limit (0 or one page).
  bool onePageWhenOutside = false;
  // Text: when on, the base is shown moved to the limit minus the size and
  // the base word's text follows it.
  bool recomputeBase = false;
  // Text: a family's own placement of a shown base (applied when the data
  // flash is on); the base word's text then shows the placed base.
  std::function<std::uint32_t(std::uint32_t base, const RegionSizes&)> place;
  bool editAlwaysEnabled = false;  // the base edit (not the spin) stays enabled with the data flash off
  // Page: a further bound on a placed base (another region below it).
  std::function<std::uint64_t(std::uint64_t base, const Words&, const RegionSizes&)> bound;
  // Text: a data flash of a size of its own (none: the base decides):
  // shown whatever the box says, with the base edit and the spin disabled.
  std::function<std::optional<std::uint64_t>(const Words&, const RegionSizes&)> fixedSize;
};

// A control that changes the public words itself ("Select All", an edit
// whose leaving places a region): when `apply` says the words changed, the
// controls are decoded again. Nothing is encoded first.
struct WordAction {
  std::vector<int> ids;
  UINT code = BN_CLICKED;  // or EN_KILLFOCUS
  std::function<bool(Words& words, const std::function<std::string(int)>& textOf, int id)> apply;
};

// What the data-flash controls of the text form show for the words.
struct DataFlashShown {
  std::string baseText;      // 3082
  std::string sizeText;      // 3083
  bool baseEnabled = false;  // 3082
  bool spinEnabled = false;  // 3084
  bool moved = false;        // the base shown is not the stored one: the base word's text shows it
  std::uint32_t base = 0;
};
DataFlashShown ShowDataFlashForm(const DataFlashForm& form, const Words& words, const RegionSizes& sizes);
// The page count a Count form's base edit stores: the text's base rounded
// down to a page, moved by `delta` pages, kept in [page, flashSize - page].
std::uint32_t StepPageCount(const std::string& baseText, int delta, const RegionSizes& sizes);
// "0x" and the word in `digits` hexadecimal digits.
std::string FormatWordDigits(std::uint32_t word, int digits);

// ---- what a frame is made of ----

struct FrameSetup {
  UINT templateId = 0;
  // The word table for the sizes the caller set (built when the window opens).
  std::function<WordCodec(const RegionSizes&)> table;
  // Number of words; 0: asked of the table with the default sizes. A page
  // class whose table reads its own members gives it here.
  std::size_t words = 0;
  std::vector<WordAction> actions;
  RegionSizes sizes;
  // The read-only word displays, one per word (0: that word has none).
  std::vector<int> wordTexts;
  int wordDigits = 8;  // byte rows show "0x%02X"
  LayoutScript layout;
  DataFlashForm dataFlash;
  // After the table encoded the words (the conceal region's normalisation).
  std::function<void(Words& words, const Words& caller, const RegionSizes& sizes, int changedId)> normalise;
  // Once the controls exist, before the layout script (captions built from data).
  std::function<void(CDialog& window, const RegionSizes& sizes)> setUp;
  // After every decode (texts the table cannot give).
  std::function<void(CDialog& window, const Words& words, const ControlState& state)> afterShow;
};

}  // namespace quillon::settings

// The round trip both windows share.
class CConfigFrame : public CDialogResize {
 public:
  CConfigFrame(quillon::settings::FrameSetup setup, CWnd* parent);

  // The words: set before the window opens, read after OK (or any time on a page).
  quillon::settings::Words m_uConfig;
  // Region sizes; the caller may overwrite them before the window opens.
  std::uint64_t m_uFlashSize = 0;
  std::uint64_t m_uPageSize = 0;
  std::uint64_t m_uFlashBase = 0;

  quillon::settings::RegionSizes Sizes() const { return {m_uFlashSize, m_uPageSize, m_uFlashBase}; }
  const quillon::settings::FrameSetup& Setup() const { return m_setup; }
  // The table (exists from OnInitDialog on).
  const quillon::settings::WordCodec* Codec() const { return m_codec ? &*m_codec : nullptr; }
  const quillon::settings::ControlState& State() const { return m_state; }

  // Decodes the words into the controls.
  virtual void ConfigToControls(int changedId = 0);
  // Encodes the controls into the words.
  virtual void ControlsToConfig(int changedId = 0);
  // A click: encode with the control's id, then decode.
  void OnOptionClicked(int id);

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // The field's controls changed by the user: a page runs the round trip
  // when an edit is left, a dialog only when a button or combo changes.
  virtual bool RoundTripOnEditLeave() const = 0;
  virtual void OnDataFlashBaseKillFocus();
  virtual void OnDataFlashBaseDeltaPos(int delta);
  // Sizes and erased words from m_setup again (a page class that fills
  // m_setup in its own constructor calls it last).
  void ResetToSetup();
  quillon::settings::ControlState ReadControls() const;
  void ShowControls(const quillon::settings::ControlState& state);
  void ShowDataFlash();
  int FieldOfControl(int id, bool* isEdit) const;

  quillon::settings::FrameSetup m_setup;
  std::optional<quillon::settings::WordCodec> m_codec;
  quillon::settings::ControlState m_state;
};

// A page of a tabbed container.
class CConfigPage : public CConfigFrame {
 public:
  explicit CConfigPage(quillon::settings::FrameSetup setup, CWnd* parent = nullptr)
      : CConfigFrame(std::move(setup), parent) {}

 protected:
  void OnOK() override;      // IDOK to the container
  void OnCancel() override;  // IDCANCEL to the container
  bool RoundTripOnEditLeave() const override { return true; }
};

// A modal configuration dialog.
class CConfigDialog : public CConfigFrame {
 public:
  explicit CConfigDialog(quillon::settings::FrameSetup setup, CWnd* parent = nullptr)
      : CConfigFrame(std::move(setup), parent) {}

 protected:
  void OnOK() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool RoundTripOnEditLeave() const override { return false; }
};
