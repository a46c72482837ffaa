#include "engine/region_model.hpp"

namespace quillon::engine {

void AddConfigBit(std::vector<ConfigField>& fields, const char* label, int word, uint32_t mask, bool inverted) {
  ConfigField f;
  f.label = label ? label : "";
  f.word = word;
  f.mask = mask;
  f.isBit = true;
  f.inverted = inverted;
  fields.push_back(std::move(f));
}

void AddConfigOptionField(std::vector<ConfigField>& fields, ConfigField field) {
  bool covered = false;
  for (const ConfigFieldOption& o : field.options)
    if ((o.value & field.mask) == field.mask) covered = true;
  if (!covered) field.options.push_back(ConfigFieldOption{field.mask, "Default (unprogrammed)"});
  fields.push_back(std::move(field));
}

}  // namespace quillon::engine
