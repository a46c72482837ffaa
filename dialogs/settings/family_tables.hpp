#pragma once
// Field tables of the configuration dialogs built on the codec.
#include <cstdint>

#include "dialogs/settings/codec.hpp"
#include "dialogs/settings/config_frame.hpp"

namespace quillon::settings {

// Axmoor: CONFIG0 rebuilt from all ones, CONFIG1 the data-flash base.
WordCodec AxmoorCodec();
// Bizrel and Clyvex: one table; a variant id whose upper 24 bits are
// 0x00A058 (Clyvex) decodes the brown-out field with its eight-value map.
WordCodec BizrelCodec(std::uint32_t variantId);
// Their data-flash controls: page 512; with the data flash on, a base below one
// page or at or beyond the flash becomes the last page, kept in bits 14:9 (a
// base beyond them shows and stays at 0x7E00).
DataFlashForm BizrelDataFlash();

}  // namespace quillon::settings
