#include "platform/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "platform/program_path.h"
#include "platform/win/wide_text.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

// Set in the child process that the second test starts: where it writes the arguments it got.
constexpr char kOutputVariable[] = "ACTUALIZA_ARGUMENTS_OUTPUT";

TEST(CommandLineTest, ChildWritesTheArgumentsItReceived) {
  const char* output = std::getenv(kOutputVariable);
  if (output == nullptr) GTEST_SKIP() << "only in the child process";
  std::string lines;
  for (const std::string& argument : ProgramArguments(__argc, __argv)) lines += argument + "\n";
  WriteFileBytes(output, lines);
}

TEST(CommandLineTest, ArgumentsOutsideTheAnsiCodePageArriveWhole) {
  if (std::getenv(kOutputVariable) != nullptr) GTEST_SKIP() << "in the child process";
  TempDir dir;
  const std::string output = dir / "arguments.txt";
  std::wstring program = Utf8ToWide(OwnExecutablePath()).value();
  std::wstring command = L"\"" + program +
                         L"\" --gtest_filter=CommandLineTest.ChildWritesTheArgumentsItReceived "
                         L"\"N\u00f3mina \u20ac\" \"C:\\Archivos de programa\\N\u00f3mina\"";
  ASSERT_TRUE(
      ::SetEnvironmentVariableW(L"ACTUALIZA_ARGUMENTS_OUTPUT", Utf8ToWide(output).value().c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(L"ACTUALIZA_ARGUMENTS_OUTPUT", nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  ::WaitForSingleObject(process.hProcess, 60000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_TRUE(PathExists(output));
  EXPECT_EQ(ReadFileBytes(output),
            "--gtest_filter=CommandLineTest.ChildWritesTheArgumentsItReceived\n"
            "Nómina €\nC:\\Archivos de programa\\Nómina\n");
}

}  // namespace
}  // namespace actualiza
