#ifndef ACTUALIZA_UPDATE_IN_USE_MESSAGE_H_
#define ACTUALIZA_UPDATE_IN_USE_MESSAGE_H_

#include <string>
#include <vector>

namespace actualiza {

// How many of the programs that hold a file the message names; the others are counted.
inline constexpr size_t kMaxNamedHolders = 3;

// The message for an installed file that cannot be replaced because it is in use. When `holders`
// names the programs that hold it, they stand on a line of their own after the first, so that
// the person knows what to close: one program "Lo está usando: A", several "Lo están usando: A, B
// y C", and beyond kMaxNamedHolders the first ones named and the rest counted ("A, B, C y 2
// más"), so that a box never grows with the number of programs. Without them the message is the
// plain one.
std::string InUseMessage(const std::string& target_name, const std::string& system_name,
                         const std::vector<std::string>& holders);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_IN_USE_MESSAGE_H_
