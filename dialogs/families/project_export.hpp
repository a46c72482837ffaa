#pragma once
// What every family window writes into an exported project in place of the
// offline password: exported projects never carry the password itself. It is a
// placeholder, not a credential; it is the same for every family.
namespace quillon::families {

inline constexpr char kExportedOfflinePassword[] = "quillon";

}  // namespace quillon::families
