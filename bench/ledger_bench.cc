// Times what the ledger costs a run: reading a ledger of the largest package's 32,766 lines
// followed by 32,766 carried-over lines of other files, and rewriting it, as the update run does
// at its start and its end. The package's files stand in the directory and the ledger records
// their dates, so that every package line is looked for there as in a run that finds them up to
// date. Files and ledger are on the disk before each timing, as those of an earlier run are.
//
//   ledger_bench DIRECTORY [REPETITIONS]
//
// Prints the median milliseconds of the reading, the rewriting and both (wall clock), of both in
// processor time (user and system, which a loaded machine does not inflate; and each apart), and
// the lines written.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/held_folders.h"
#include "core/step_runner.h"
#include "core/update_state.h"
#include "ledger/version_file.h"
#include "platform/file_system.h"

namespace actualiza {
namespace {

constexpr int kPackageFiles = 32766;
constexpr int kCarried = 32766;

std::string PackageName(int i) { return "archivo" + std::to_string(100000 + i) + ".dat"; }

double Milliseconds(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "uso: ledger_bench DIRECTORIO [REPETICIONES]\n";
    return 64;
  }
  const std::string dir = argv[1];
  const int reps = argc == 3 ? std::max(1, std::stoi(argv[2])) : 11;
  std::filesystem::create_directories(dir);
  const DateTime date = MakeDateTime(2024, 10, 26, 11, 59).value();
  std::string ledger = "Versión 3\r\n";
  for (int i = 1; i <= kPackageFiles; ++i) {
    const std::filesystem::path file = std::filesystem::path(dir) / PackageName(i);
    if (!std::filesystem::exists(file)) std::ofstream(file) << "x";
    ledger += '[';
    ledger += PackageName(i);
    ledger += "],26/10/2024 11:59\r\n";
  }
  for (int i = 1; i <= kCarried; ++i) {
    ledger += "[otro" + std::to_string(100000 + i) + ".dll],01/01/2020 00:00\r\n";
  }
  const std::string ledger_path = JoinPath(dir, kVersionFileName);
  // A run reads the ledger of files installed earlier, not of files whose writeback is still
  // under way: what was just written goes to the disk first, untimed.
  sync();

  std::vector<double> reading, rewriting, both, processor, user, system;
  int lines = 0;
  for (int r = 0; r < reps; ++r) {
    std::ofstream(std::filesystem::path(ledger_path), std::ios::binary | std::ios::trunc) << ledger;
    sync();
    UpdateState state;
    state.TargetDir = dir;
    state.FileTable = FileTable(kPackageFiles);
    for (int i = 1; i <= kPackageFiles; ++i) {
      state.FileTable[i].Name = PackageName(i);
      state.FileTable[i].PackageDate = date;
    }
    SkipSilently runner;
    timespec cpu_start{}, cpu_end{};
    rusage usage_start{};
    getrusage(RUSAGE_SELF, &usage_start);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_start);
    const auto start = std::chrono::steady_clock::now();
    Result<std::unique_ptr<Folder>> root = SystemFileSystem().OpenFolder(state.TargetDir);
    if (!root.ok()) {
      std::cerr << "ledger_bench: " << root.error().description << "\n";
      return 1;
    }
    HeldFolders held(std::move(*root));
    const std::string stamp = ReadVersionFile(state, held);
    const auto read = std::chrono::steady_clock::now();
    const StepOutcome written = WriteVersionFile(state, stamp, held.root(), runner);
    const auto end = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_end);
    if (written != StepOutcome::kDone || !state.FileTable[kPackageFiles].UpToDate) {
      std::cerr << "ledger_bench: the ledger was not read or rewritten whole\n";
      return 1;
    }
    using Ms = std::chrono::duration<double, std::milli>;
    rusage usage_end{};
    getrusage(RUSAGE_SELF, &usage_end);
    user.push_back(Milliseconds(usage_end.ru_utime) - Milliseconds(usage_start.ru_utime));
    system.push_back(Milliseconds(usage_end.ru_stime) - Milliseconds(usage_start.ru_stime));
    reading.push_back(Ms(read - start).count());
    rewriting.push_back(Ms(end - read).count());
    both.push_back(Ms(end - start).count());
    processor.push_back((cpu_end.tv_sec - cpu_start.tv_sec) * 1e3 +
                        (cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e6);
    lines = state.FileTable.LastIndex();
  }
  std::printf(
      "read_ms %.1f\nrewrite_ms %.1f\ntotal_ms %.1f\ncpu_ms %.1f\nuser_ms %.1f\nsystem_ms "
      "%.1f\nentry_lines %d\n",
      Median(reading), Median(rewriting), Median(both), Median(processor), Median(user),
      Median(system), lines);
  return lines == kPackageFiles + kCarried ? 0 : 1;
}

}  // namespace
}  // namespace actualiza

int main(int argc, char** argv) { return actualiza::Main(argc, argv); }
