#pragma once
// The list of configuration dialog tables, filled by the table files.
#include <functional>
#include <vector>

#include "dialogs/settings/config_dialog.hpp"

namespace quillon::settings {

struct ConfigDialogEntry {
  const char* name;
  std::function<ConfigDialogTable(const ConfigDialogArgs&)> make;
};

void AddConfigTablesA(std::vector<ConfigDialogEntry>& out);
void AddConfigTablesB(std::vector<ConfigDialogEntry>& out);

}  // namespace quillon::settings
