// Runs a fuzz target's entry function over its seed inputs and over every stored input of a
// directory, without libFuzzer, so that inputs that once broke the program stay tested.
//
//   fuzz_replay <target> [directory]     replay seeds and the directory's files
//   fuzz_replay --seeds <target> <dir>   write the seed inputs into <dir> as seed-<n>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_entries.h"

namespace {

using actualiza::fuzz::FindTarget;
using actualiza::fuzz::SeedInputs;
using actualiza::fuzz::Target;

void RunOne(const Target& target, const std::string& input) {
  target.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

int WriteSeeds(const Target& target, const std::string& directory) {
  std::filesystem::create_directories(directory);
  int n = 0;
  for (const std::string& seed : SeedInputs(target.name)) {
    std::ofstream out(directory + "/seed-" + std::to_string(++n), std::ios::binary);
    out << seed;
    if (!out) return 1;
  }
  std::printf("%s: %d seeds in %s\n", target.name, n, directory.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool seeds_only = argc == 4 && std::string(argv[1]) == "--seeds";
  if (!seeds_only && (argc < 2 || argc > 3)) {
    std::fprintf(stderr, "uso: %s <target> [directorio] | --seeds <target> <directorio>\n",
                 argv[0]);
    return 2;
  }
  const std::optional<Target> target = FindTarget(argv[seeds_only ? 2 : 1]);
  if (!target) {
    std::fprintf(stderr, "unknown target %s\n", argv[seeds_only ? 2 : 1]);
    return 2;
  }
  if (seeds_only) return WriteSeeds(*target, argv[3]);

  int inputs = 0;
  for (const std::string& seed : SeedInputs(target->name)) {
    RunOne(*target, seed);
    ++inputs;
  }
  if (argc == 3) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
      if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      std::printf("%s\n", entry.path().filename().c_str());
      RunOne(*target, bytes.str());
      ++inputs;
    }
  }
  std::printf("%s: %d inputs replayed\n", target->name, inputs);
  return 0;
}
