#include "dialogs/settings/config_dialog.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "dialogs/settings/config_tables.hpp"
#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/region_math.hpp"
#include "platform/ui/string_ids.hpp"
#include "platform/ui/string_table.hpp"

namespace quillon::settings {

std::string BuildConfigWarning(const std::vector<WarningRule>& rules, const Words& words) {
    std::string out;
    for (const WarningRule& r : rules) {
        const std::uint32_t w = static_cast<std::size_t>(r.word) < words.size() ? words[static_cast<std::size_t>(r.word)]
                                                                                 : 0xFFFFFFFFu;
        if ((w & r.mask) != r.value) continue;
        if (r.indent) out += "   ";
        out += LoadResString(r.stringId, r.symbol).str();
    }
    return out;
}

WarningRule SecurityLockOffWarning() {
    return {0, 2u, 2u, IDS_DISABLE_SECURITY_LOCK, "IDS_DISABLE_SECURITY_LOCK", true};
}

std::uint64_t DialogDataFlash::Limit(const Words& words) const {
    const std::uint32_t c0 = words.empty() ? 0xFFFFFFFFu : words[0];
    if (extraBit < 0) return flash + extra;
    return static_cast<int>((c0 >> extraBit) & 1u) == extraWhen ? flash + extra : flash;
}

namespace {

struct DataFlashShown {
    bool checked = false;
    bool checkEnabled = true;
    std::string baseText;
    bool baseEnabled = false;
    std::string sizeText;
    bool spinEnabled = false;
    std::string word1Text;
};

bool FixedOn(const DialogDataFlash& r, std::uint32_t c0) {
    switch (r.fixed) {
    case DialogDataFlash::Fixed::None:
        return false;
    case DialogDataFlash::Fixed::Size:
    case DialogDataFlash::Fixed::Locked:
        return r.fixedFlag;
    case DialogDataFlash::Fixed::VariableBit:
        return (c0 & 4u) != 0;
    }
    return false;
}

// Whole pages from the base to the limit; `outside` when the base's page is at or past the limit's.
std::uint64_t PagesUpTo(std::uint64_t base, std::uint64_t limit, std::uint64_t page, std::uint64_t outside) {
    if (page == 0) return 0;
    return base / page < limit / page ? (limit / page - base / page) * page : outside;
}

DataFlashShown Show(const DialogDataFlash& r, const Words& w) {
    const std::uint32_t c0 = w[0];
    const std::uint32_t c1 = w[1];
    DataFlashShown s;
    s.checked = (c0 & 1u) == 0;
    if (r.fixed == DialogDataFlash::Fixed::Locked && r.fixedFlag) {
        s.checked = false;
        s.checkEnabled = false;
    }
    std::uint64_t base = c1 & r.baseMask;
    s.word1Text = FormatWord(c1);
    const std::uint64_t limit = r.Limit(w);
    if (FixedOn(r, c0)) {
        s.baseText = FormatHex(static_cast<std::uint32_t>(base));
        s.sizeText = FormatKilobytes(r.fixedSize);
        s.baseEnabled = r.editAlwaysEnabled;
        return s;
    }
    std::uint64_t size = 0;
    switch (r.place) {
    case DialogDataFlash::Place::Keep:
        size = PagesUpTo(base, limit, r.page, 0);
        break;
    case DialogDataFlash::Place::Recompute:
        size = PagesUpTo(base, limit, r.page, r.page);
        if (s.checked && r.page != 0) {
            const std::uint64_t top = limit / r.page * r.page;
            base = top >= size ? top - size : 0;
            s.word1Text = FormatWord(static_cast<std::uint32_t>(base));
        }
        break;
    case DialogDataFlash::Place::Clamp:
        if (s.checked) {
            if (base < r.page || base >= r.flash) base = r.flash >= r.page ? r.flash - r.page : 0;
            // The stored field holds pages up to fieldTop only: a base above it
            // stays at the highest page it can hold instead of wrapping.
            base = Clamp(AlignDown(base, r.page), 0, AlignDown(r.fieldTop, r.page));
            s.word1Text = FormatWord(static_cast<std::uint32_t>(base));
        }
        size = base < r.flash ? r.flash - base : 0;
        break;
    }
    s.baseText = FormatHex(static_cast<std::uint32_t>(base));
    s.sizeText = FormatKilobytes(s.checked ? size : 0);
    s.baseEnabled = s.checked || r.editAlwaysEnabled;
    s.spinEnabled = s.checked;
    return s;
}

Field DecodeOnly(int id, std::function<FieldValue(const Words&)> decode) {
    return CustomField(
        id, 0, 0, [decode = std::move(decode)](const Words& w, const FieldValue&) { return decode(w); },
        [](const FieldValue&, Words&, const Words&, int) {});
}

}  // namespace

std::vector<Field> DataFlashFields(const DialogDataFlash& r) {
    std::vector<Field> out;
    Field check = CustomField(
        kIdDataFlashEnable, 0, 1u,
        [r](const Words& w, const FieldValue&) {
            const DataFlashShown s = Show(r, w);
            FieldValue v;
            v.value = s.checked ? 1 : 0;
            v.enabled = s.checkEnabled;
            return v;
        },
        [r](const FieldValue& v, Words& words, const Words&, int) {
            const bool locked = r.fixed == DialogDataFlash::Fixed::Locked && r.fixedFlag;
            if (v.value == 1 && !locked)
                words[0] &= ~1u;
            else
                words[0] |= 1u;
        });
    out.push_back(check);

    Field base = CustomField(
        kIdDataFlashBase, 1, 0xFFFFFFFFu,
        [r](const Words& w, const FieldValue&) {
            const DataFlashShown s = Show(r, w);
            FieldValue v;
            v.value = ParseHex(s.baseText);
            v.text = s.baseText;
            v.enabled = s.baseEnabled;
            return v;
        },
        // Runs after "Data Flash" (and "Data Flash Variable Size") wrote CONFIG0.
        [r](const FieldValue& v, Words& words, const Words&, int) {
            const bool off = (words[0] & 1u) != 0 ||
                             (r.fixed == DialogDataFlash::Fixed::VariableBit && (words[0] & 4u) != 0);
            words[1] = off ? 0xFFFFFFFFu : ParseHex(v.text);
        });
    out.push_back(base);

    out.push_back(DecodeOnly(kIdDataFlashSize, [r](const Words& w) {
        FieldValue v;
        v.text = Show(r, w).sizeText;
        return v;
    }));
    out.push_back(DecodeOnly(kIdDataFlashSpin, [r](const Words& w) {
        FieldValue v;
        v.enabled = Show(r, w).spinEnabled;
        return v;
    }));
    out.push_back(DecodeOnly(kIdWordText1, [r](const Words& w) {
        FieldValue v;
        v.text = Show(r, w).word1Text;
        return v;
    }));
    return out;
}

Field WordText(int id, int word, int digits) {
    return DecodeOnly(id, [word, digits](const Words& w) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%0*X", digits, w[static_cast<std::size_t>(word)]);
        FieldValue v;
        v.text = buf;
        return v;
    });
}

namespace {
const std::vector<ConfigDialogEntry>& Entries() {
    static const std::vector<ConfigDialogEntry> entries = [] {
        std::vector<ConfigDialogEntry> e;
        AddConfigTablesA(e);
        AddConfigTablesB(e);
        return e;
    }();
    return entries;
}
}  // namespace

ConfigDialogTable MakeConfigDialog(std::string_view name, const ConfigDialogArgs& args) {
    for (const ConfigDialogEntry& e : Entries())
        if (name == e.name) return e.make(args);
    throw std::invalid_argument("no configuration dialog " + std::string(name));
}

std::vector<std::string> ConfigDialogNames() {
    std::vector<std::string> out;
    for (const ConfigDialogEntry& e : Entries()) out.emplace_back(e.name);
    return out;
}

std::string GetConfigWarning(std::string_view name, const Words& words) {
    // Builders of classes that are not opened on their own: the Klozar family
    // has no dialog, Wyxlan and Hizvar are the bases of their trees.
    if (name == "Klozar" || name == "Wyxlan" || name == "Hizvar")
        return BuildConfigWarning({SecurityLockOffWarning()}, words);
    return BuildConfigWarning(MakeConfigDialog(name).warning, words);
}

// ---- the session ----

ConfigSession::ConfigSession(ConfigDialogTable table, Words callerWords)
    : table_(std::move(table)), words_(std::move(callerWords)) {
    const std::uint32_t erased = table_.wordDigits == 2 ? 0xFFu : 0xFFFFFFFFu;
    words_.resize(table_.codec.WordCount(), erased);
    for (const auto& [word, bits] : table_.init.setBits) words_[static_cast<std::size_t>(word)] |= bits;
    for (const auto& [word, value] : table_.init.setWords) words_[static_cast<std::size_t>(word)] = value;
    state_ = table_.codec.Decode(words_);
}

const FieldValue& ConfigSession::Control(int id) const {
    return const_cast<ConfigSession*>(this)->Mutable(id);
}

FieldValue& ConfigSession::Mutable(int id) {
    int f = table_.codec.FieldOf(id);
    if (f < 0)
        for (const RadioGroup& g : table_.radios)
            for (int b : g.buttons)
                if (b == id) f = table_.codec.FieldOf(g.field);
    if (f < 0 && table_.watchdogPair && id == kIdWatchdogPowerDown) f = table_.codec.FieldOf(kIdWatchdog);
    if (f < 0) throw std::invalid_argument("no configuration field for control " + std::to_string(id));
    return state_[static_cast<std::size_t>(f)];
}

bool ConfigSession::Enabled(int id) const {
    for (const ButtonEnable& b : table_.buttons)
        if (b.control == id && !b.when(words_)) return false;
    if (table_.codec.FieldOf(id) >= 0 || id == kIdWatchdogPowerDown) return Control(id).enabled;
    for (const RadioGroup& g : table_.radios)
        for (int b : g.buttons)
            if (b == id) return Control(id).enabled;
    return true;
}

void ConfigSession::RoundTrip(int changedId) {
    words_ = table_.codec.Encode(state_, words_, changedId);
    state_ = table_.codec.Decode(words_, state_);
}

void ConfigSession::Click(int id, std::int64_t value) {
    if (table_.watchdogPair && (id == kIdWatchdog || id == kIdWatchdogPowerDown)) {
        FieldValue& pair = Mutable(kIdWatchdog);
        const std::int64_t bit = id == kIdWatchdog ? 1 : 2;
        pair.value = value ? (pair.value | bit) : (pair.value & ~bit);
        RoundTrip(id == kIdWatchdogPowerDown ? kIdWatchdogPowerDown : 0);
        return;
    }
    Mutable(id).value = value;
    RoundTrip(0);
}

void ConfigSession::ClickButton(int buttonId) {
    for (const RadioGroup& g : table_.radios)
        for (std::size_t i = 0; i < g.buttons.size(); ++i)
            if (g.buttons[i] == buttonId) {
                Click(g.field, static_cast<std::int64_t>(i));
                return;
            }
    throw std::invalid_argument("no radio button " + std::to_string(buttonId));
}

void ConfigSession::Type(int id, std::string text) { Mutable(id).text = std::move(text); }

std::uint64_t ConfigSession::Limit() const { return table_.dataFlash ? table_.dataFlash->Limit(words_) : 0; }

namespace {
void ShowBase(ControlState& state, const WordCodec& codec, const DataFlashView& v) {
    auto set = [&](int id, const std::string& text) {
        const int f = codec.FieldOf(id);
        if (f >= 0) state[static_cast<std::size_t>(f)].text = text;
    };
    set(kIdDataFlashBase, v.baseText);
    set(kIdDataFlashSize, v.sizeText);
    set(kIdWordText1, v.wordText);
}
}  // namespace

void ConfigSession::LeaveBase() {
    if (!table_.dataFlash || Control(kIdDataFlashEnable).value != 1) return;
    const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(Limit(), 0xFFFFFFFFu));
    ShowBase(state_, table_.codec,
             ApplyDataFlashBase(Control(kIdDataFlashBase).text, limit, static_cast<std::uint32_t>(table_.dataFlash->page)));
}

void ConfigSession::StepBase(int delta) {
    if (!table_.dataFlash || Control(kIdDataFlashEnable).value != 1) return;
    const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(Limit(), 0xFFFFFFFFu));
    ShowBase(state_, table_.codec,
             StepDataFlashBase(Control(kIdDataFlashBase).text, delta, limit,
                               static_cast<std::uint32_t>(table_.dataFlash->page)));
}

Words ConfigSession::Ok() {
    if (table_.okLeavesBase) LeaveBase();
    words_ = table_.codec.Encode(state_, words_, 0);
    return words_;
}

}  // namespace quillon::settings
