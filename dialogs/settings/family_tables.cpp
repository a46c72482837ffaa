#include "dialogs/settings/family_tables.hpp"

#include "dialogs/settings/config_dialog.hpp"

namespace quillon::settings {

WordCodec AxmoorCodec() { return MakeConfigDialog("Axmoor").codec; }

WordCodec BizrelCodec(std::uint32_t variantId) {
  ConfigDialogArgs args;
  args.variant = variantId;
  return MakeConfigDialog("Bizrel", args).codec;
}

DataFlashForm BizrelDataFlash() { return MakeConfigDialog("Bizrel").dataFlash; }

}  // namespace quillon::settings
