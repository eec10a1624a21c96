// The real empaqueta, stopped by a signal in the middle of a pack, leaves nothing behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "installer_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace actualiza {
namespace {

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool HasScratchFolder(const std::string& folder) {
  for (const std::string& name : Entries(folder)) {
    if (name.starts_with(".empaqueta-")) return true;
  }
  return false;
}

struct SignalCase {
  const char* name;
  int signal_number;
};

class SignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, StoppedPackLeavesNothingBehind) {
  // The tool is built beside the tests.
  const std::filesystem::path tool =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "empaqueta";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  TempDir dir;
  WriteFileBytes(dir / "prog", "program image" + InstallerMark());
  std::mt19937 random(7);
  std::vector<std::string> args = {tool.string(), "make",      "--program",   dir / "prog",
                                   "--output",    dir / "upd", "--system",    "S",
                                   "--directory", "/d",        "--threads=1", "--level=9"};
  for (int i = 0; i < 4; ++i) {
    std::string noise(4 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    WriteFileBytes(dir / ("f" + std::to_string(i)), noise);
    args.push_back(dir / ("f" + std::to_string(i)));
  }
  const std::set<std::string> before = Entries(dir.path());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!HasScratchFolder(dir.path()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool started = HasScratchFolder(dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, GetParam().signal_number);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(started);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kExitInterrupted);
  EXPECT_EQ(Entries(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         testing::Values(SignalCase{"Interrupt", SIGINT},
                                         SignalCase{"Terminate", SIGTERM}),
                         [](const testing::TestParamInfo<SignalCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace actualiza
