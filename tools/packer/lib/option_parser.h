#ifndef ACTUALIZA_TOOLS_PACKER_LIB_OPTION_PARSER_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_OPTION_PARSER_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace actualiza {

// One option of a command: "--name", optionally also "-c", with or without a value.
struct OptionShape {
  const char* name;
  char short_name = 0;  // 0 when the option has no one-letter form
  bool takes_value = false;
};

// Called for each option in command-line order with its index in the table and its value (empty
// for an option without one); returns why the value is refused, or nothing.
using OptionHandler = std::function<std::optional<std::string>(size_t index, const std::string&)>;
// Called for each argument that is not an option, in command-line order.
using OperandHandler = std::function<void(const std::string&)>;

// Reads `args` with getopt_long: "--name value", "--name=value", "-c value", "--" ending the
// options, and operands among the options kept in their order. Long names must be written whole:
// a shortened name would change meaning as options are added. Returns every problem found, in
// the tool's words (an unknown option, a value given to an option that takes none, a missing
// value, and the handlers' refusals); the reading goes on past each one.
std::vector<std::string> ParseOptions(const std::vector<std::string>& args,
                                      std::span<const OptionShape> shapes,
                                      const OptionHandler& on_option,
                                      const OperandHandler& on_operand);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_OPTION_PARSER_H_
