#ifndef ACTUALIZA_UPDATE_ENTRY_INDEX_H_
#define ACTUALIZA_UPDATE_ENTRY_INDEX_H_

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/update_state.h"

namespace actualiza {

// Finds the entry of a FileTable that decides about a record. An entry matches a target name
// when its Name equals the name ignoring letter case, or when its Name is empty; of the matching
// entries the last one in the table decides. Built once for a table whose names no longer
// change, it answers each record without scanning the table.
class EntryIndex {
 public:
  explicit EntryIndex(const FileTable& table);

  // The index of the last entry that matches `target_name`, or 0 when none does.
  int LastMatch(std::string_view target_name) const;

 private:
  // Upper-case name to the last index of an entry with that name.
  std::unordered_map<std::string, int> last_by_name_;
  // The last index of an entry with an empty Name, 0 when there is none.
  int last_empty_ = 0;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_ENTRY_INDEX_H_
