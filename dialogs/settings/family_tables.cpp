#include "dialogs/settings/family_tables.hpp"

#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {

namespace {

constexpr int kIdClockFilter = 3028;
constexpr int kIdBrownOutReset = 3057;
constexpr int kIdBodDisabled = 3039;
constexpr int kIdIoInitialState = 3066;

}  // namespace

WordCodec AxmoorCodec() {
    // No level chosen: bits 22:21 as the caller had them.
    const Field bod = ChoiceField(kIdBodDisabled, 0, 3u << 21, {0b11, 0b10, 0b01},
                                  {{0b11, 0}, {0b10, 1}, {0b01, 2}, {0b00, 2}},
                                  {NoSelection::KeepCaller, 0, 3u << 21, 0});
    const Field boot = ChoiceField(kIdBootOptions, 0, 1u << 7, {0, 1}, {{0, 0}, {1, 1}});

    std::vector<Field> fields = {
        FlagField(kIdDataFlashEnable, 0, 0),
        DataFlashBaseText(0),
        FlagField(kIdSecurityLock, 0, 1),
        boot,
        FlagField(kIdBrownOutReset, 0, 20),
        bod,
        FlagField(kIdClockFilter, 0, 28, 1),
    };
    return WordCodec({RebuildWord(), KeepWord()}, std::move(fields));
}

WordCodec BizrelCodec(std::uint32_t variantId) {
    const bool clyvex = (variantId >> 8) == 0x00A058;
    // No level chosen: bit 23 = 0 with bits 22:21 as the caller had them.
    const Field bod = ChoiceField(
        kIdBodDisabled, 0, 7u << 21, {0b111, 0b011, 0b010, 0b001, 0b000},
        {{0b111, 0}, {0b110, clyvex ? 2 : 0}, {0b101, clyvex ? 3 : 0}, {0b100, clyvex ? 3 : 0},
         {0b011, 1}, {0b010, 2}, {0b001, 3}, {0b000, 4}},
        {NoSelection::KeepCaller, 0, 3u << 21, 0});
    const Field io = ChoiceField(kIdIoInitialState, 0, 1u << 10, {1, 0}, {{1, 0}, {0, 1}});

    std::vector<Field> fields = {
        bod,
        io,
        BootField(0),
        FlagField(kIdClockFilter, 0, 28, 1),
        FlagField(kIdBrownOutReset, 0, 20),
        FlagField(kIdDataFlashEnable, 0, 0),
        DataFlashBaseText(5),
        FlagField(kIdSecurityLock, 0, 1),
    };
    return WordCodec({RebuildWord(), KeepWord()}, std::move(fields));
}

DataFlashForm BizrelDataFlash() {
    DataFlashForm form;
    form.kind = DataFlashForm::Kind::Text;
    form.place = [](std::uint32_t base, const RegionSizes& sizes) {
        if (base < 0x200 || base >= sizes.flashSize)
            base = static_cast<std::uint32_t>(sizes.flashSize >= 0x200 ? sizes.flashSize - 0x200 : 0);
        return static_cast<std::uint32_t>(SaturateToField(base, 0x7E00));
    };
    return form;
}

}  // namespace quillon::settings
