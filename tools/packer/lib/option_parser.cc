#include "option_parser.h"

#include <getopt.h>

#include <cstring>

namespace actualiza {
namespace {

// getopt_long gives a long option this value plus its index, above every one-letter option.
constexpr int kLongBase = 256;

std::string WithoutValue(const char* text) {
  const char* equals = std::strchr(text, '=');
  return equals == nullptr ? std::string(text) : std::string(text, equals);
}

}  // namespace

std::vector<std::string> ParseOptions(const std::vector<std::string>& args,
                                      std::span<const OptionShape> shapes,
                                      const OptionHandler& on_option,
                                      const OperandHandler& on_operand) {
  // "-": operands come back in order as option 1; ":": a missing value is told apart.
  std::string short_options = "-:";
  std::vector<option> long_options;
  for (size_t i = 0; i < shapes.size(); ++i) {
    long_options.push_back(option{shapes[i].name, shapes[i].takes_value ? 1 : 0, nullptr,
                                  kLongBase + static_cast<int>(i)});
    if (shapes[i].short_name != 0) {
      short_options += shapes[i].short_name;
      if (shapes[i].takes_value) short_options += ':';
    }
  }
  long_options.push_back(option{nullptr, 0, nullptr, 0});

  std::vector<std::string> storage = {"empaqueta"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  auto index_of = [&shapes](int value) -> std::optional<size_t> {
    if (value >= kLongBase) return static_cast<size_t>(value - kLongBase);
    for (size_t i = 0; i < shapes.size(); ++i) {
      if (shapes[i].short_name == value) return i;
    }
    return std::nullopt;
  };
  auto display = [&shapes](size_t index) { return "--" + std::string(shapes[index].name); };

  std::vector<std::string> problems;
  opterr = 0;
  optind = 0;  // starts a fresh reading, in every implementation
  for (;;) {
    int long_index = -1;
    const int value =
        getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), &long_index);
    if (value == -1) break;
    if (value == 1) {
      on_operand(optarg);
      continue;
    }
    if (value == '?' || value == ':') {
      // Which of the two a known option's fault is follows from its shape: implementations
      // differ in the value they return for a value given to an option that takes none.
      const std::optional<size_t> index = optopt != 0 ? index_of(optopt) : std::nullopt;
      if (index && shapes[*index].takes_value) {
        problems.push_back("falta el valor de " + display(*index));
      } else if (index) {
        problems.push_back("la opción " + display(*index) + " no lleva valor");
      } else if (optopt != 0 && optopt < kLongBase) {
        problems.push_back("opción desconocida -" + std::string(1, static_cast<char>(optopt)));
      } else {
        problems.push_back("opción desconocida " + WithoutValue(argv[optind - 1]));
      }
      continue;
    }
    const std::optional<size_t> index = index_of(value);
    if (!index) continue;
    if (value >= kLongBase) {
      // The option's own argument: the one before its value when the value stands apart.
      const bool apart = optarg != nullptr && optind >= 2 && argv[optind - 1] == optarg;
      const std::string written = WithoutValue(argv[optind - (apart ? 2 : 1)]);
      if (written != display(*index)) {
        problems.push_back("opción desconocida " + written);
        continue;
      }
    }
    if (std::optional<std::string> refused = on_option(*index, optarg ? optarg : "")) {
      problems.push_back(*refused);
    }
  }
  for (int i = optind; i < argc; ++i) on_operand(argv[i]);
  return problems;
}

}  // namespace actualiza
