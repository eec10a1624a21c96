#include "update/entry_index.h"

#include <algorithm>

#include "platform/cp1252.h"

namespace actualiza {

EntryIndex::EntryIndex(const FileTable& table) {
  for (int i = 1; i <= table.LastIndex(); ++i) {
    const std::string& name = table[i].Name;
    if (name.empty()) last_empty_ = i;
    last_by_name_[UpperCase(name)] = i;  // later entries overwrite earlier ones
  }
}

int EntryIndex::LastMatch(std::string_view target_name) const {
  auto it = last_by_name_.find(UpperCase(target_name));
  int by_name = it == last_by_name_.end() ? 0 : it->second;
  return std::max(by_name, last_empty_);
}

}  // namespace actualiza
