#ifndef ACTUALIZA_PACKAGE_PACKAGE_WALK_H_
#define ACTUALIZA_PACKAGE_PACKAGE_WALK_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/update_state.h"
#include "platform/file_system.h"

namespace actualiza {

// Walks the package's structure before anything is installed: every record header of the chain
// of state.FileCount records (name length, a safe name, a data length that is not negative, a
// header that lies whole before its volume's trailer, no two names that FindNameClash finds
// clashing, none that spells a folder otherwise or differs from its entry in letter case:
// SpellingRule), and the trailer of every continuation volume that the chain reaches and that
// lies beside the program, with its whole content against the digest that the publisher's block
// gives for it when the package has one (a volume it does not list is damaged). Without digests
// it reads only headers and trailers, one read where a header is not already in the window of
// the read before. The update run does not rely on this reading of the volumes: it reads them
// through their digests again as it uses them.
//
// Returns the number of the volume in which the package is damaged, or nothing when the walk
// found no damage. A volume that is not beside the program (it will come on removable media,
// where it is checked as it comes), and a read that fails, end the walk without a finding: the
// reader meets them later as it does without the walk.
std::optional<int> FindStructuralDamage(const UpdateState& state, FileSystem& file_system);

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PACKAGE_WALK_H_
