#pragma once
// Field tables of the configuration dialogs built on the codec.
#include <cstdint>

#include "dialogs/settings/codec.hpp"

namespace quillon::settings {

// Axmoor: CONFIG0 rebuilt from all ones, CONFIG1 the data-flash base.
WordCodec AxmoorCodec();
// Bizrel and Clyvex: one table; a variant id whose upper 24 bits are
// 0x00A058 (Clyvex) decodes the brown-out field with its eight-value map.
WordCodec BizrelCodec(std::uint32_t variantId);

}  // namespace quillon::settings
