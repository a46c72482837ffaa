// The configuration dialogs' word codecs: a dialog picked by the input opens on
// words from the input and for a part the input describes, then runs a series
// of the user's steps (clicks with values the control can hold, typed texts,
// leaving and stepping the data-flash base) and OK; the warning builder reads
// the words it ends with.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dialogs/settings/config_dialog.hpp"
#include "dialogs/settings/encodings.hpp"
#include "fuzz_target.hpp"

namespace {

using namespace quillon::settings;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool Empty() const { return at >= size; }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::uint32_t Word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= std::uint32_t{Byte()} << (8 * i);
    return w;
  }
  std::string Text() {
    // The length byte is taken first: what is left is counted after it.
    const std::size_t wanted = Byte() % 16;
    const std::size_t n = std::min<std::size_t>(wanted, size - std::min(at, size));
    std::string t(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return t;
  }
};

// A size the catalogue could give: 0 (no part record) or a multiple of 512 bytes.
std::uint64_t PartSize(Input& in) {
  const std::uint32_t w = in.Word();
  return std::uint64_t{w & 0x3FFFu} * 512u;
}

// A value the field's control can hold: the box's 0/1, an index of the
// choices, none, or a value the field has shown during this run.
std::int64_t ControlValue(const Field& f, const std::set<std::int64_t>& seen, Input& in) {
  const std::uint8_t b = in.Byte();
  std::vector<std::int64_t> values = {0, 1};
  switch (f.kind) {
    case FieldKind::Enum:
      values.push_back(-1);
      for (std::size_t i = 2; i < f.encodeValues.size(); ++i) values.push_back(static_cast<std::int64_t>(i));
      break;
    case FieldKind::LinearEnum:
      values.push_back(-1);
      for (int i = 2; i < f.count; ++i) values.push_back(i);
      break;
    case FieldKind::Bitmap: {
      const int bits = __builtin_popcount(f.mask);
      return bits >= 63 ? in.Word() : static_cast<std::int64_t>(in.Word() & ((std::uint64_t{1} << bits) - 1));
    }
    default:
      values.insert(values.end(), seen.begin(), seen.end());
      break;
  }
  return values[b % values.size()];
}

}  // namespace

QUILLON_FUZZ_TARGET(config_codecs) {
  static const std::vector<std::string> names = ConfigDialogNames();
  if (size < 2 || names.empty()) return 0;
  Input in{data, size};
  const std::string& name = names[in.Byte() % names.size()];
  ConfigDialogArgs args;
  const std::uint8_t flags = in.Byte();
  args.flashSize = PartSize(in);
  args.ldromSize = PartSize(in);
  args.dataFlashSize = PartSize(in);
  args.fixedDataFlash = (flags & 1) != 0;
  args.productId = in.Word();
  args.variant = in.Word();
  args.indicator = (flags >> 1) & 3;
  Words caller(in.Byte() % 8);
  for (auto& w : caller) w = in.Word();

  ConfigSession session(MakeConfigDialog(name, args), caller);
  const ConfigDialogTable& table = session.Table();
  const auto& fields = table.codec.Fields();
  std::set<std::int64_t> seen;
  for (int step = 0; step < 32 && !in.Empty(); ++step) {
    for (const FieldValue& v : session.State()) seen.insert(v.value);
    const std::uint8_t op = in.Byte();
    switch (op % 6) {
      case 0:
      case 1: {
        if (fields.empty()) break;
        const Field& f = fields[in.Byte() % fields.size()];
        session.Click(f.id, ControlValue(f, seen, in));
        break;
      }
      case 2: {
        if (table.radios.empty()) break;
        const RadioGroup& g = table.radios[in.Byte() % table.radios.size()];
        if (!g.buttons.empty()) session.ClickButton(g.buttons[in.Byte() % g.buttons.size()]);
        break;
      }
      case 3: {
        if (fields.empty()) break;
        const Field& f = fields[in.Byte() % fields.size()];
        session.Type(f.id, in.Text());
        if (op & 0x80) session.Click(f.id, session.Control(f.id).value);
        break;
      }
      case 4:
        if (session.Table().codec.FieldOf(kIdDataFlashBase) >= 0) session.LeaveBase();
        break;
      case 5:
        if (session.Table().codec.FieldOf(kIdDataFlashBase) >= 0) session.StepBase((op & 0x80) ? -1 : 1);
        break;
    }
    for (const Field& f : fields) {
      session.Text(f.id);
      session.Enabled(f.id);
    }
  }
  const Words out = session.Ok();
  GetConfigWarning(name, out);
  // The codec alone, on the words as the input gives them.
  Words raw(table.codec.WordCount());
  for (auto& w : raw) w = in.Word();
  const ControlState state = table.codec.Decode(raw);
  table.codec.Encode(state, raw, 0);
  return 0;
}
