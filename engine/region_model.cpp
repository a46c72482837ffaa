#include "engine/region_model.hpp"

namespace quillon::engine {

namespace {

template <class R, class... A>
void Tie(std::function<R(A...)>& f, const std::shared_ptr<const std::atomic<bool>>& alive, R inert) {
  if (!f) return;
  f = [alive, inner = std::move(f), inert](A... a) -> R { return alive->load() ? inner(a...) : inert; };
}

template <class... A>
void Tie(std::function<void(A...)>& f, const std::shared_ptr<const std::atomic<bool>>& alive) {
  if (!f) return;
  f = [alive, inner = std::move(f)](A... a) {
    if (alive->load()) inner(a...);
  };
}

}  // namespace

void TieRegionList(RegionList& list, const std::shared_ptr<const std::atomic<bool>>& alive) {
  if (!alive) return;
  for (RegionEntry& e : list.entries) {
    Tie(e.getSelected, alive, false);
    Tie(e.setSelected, alive);
    Tie(e.getFilePath, alive, std::string());
    Tie(e.setFilePath, alive);
  }
  ConfigLayout& c = list.config;
  Tie(c.getEnabled, alive, false);
  Tie(c.setEnabled, alive);
  Tie(c.getWords, alive, std::vector<uint32_t>(c.wordCount > 0 ? static_cast<size_t>(c.wordCount) : 0, 0xFFFFFFFFu));
  Tie(c.setWords, alive);
}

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
