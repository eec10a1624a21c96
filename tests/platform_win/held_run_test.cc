// An update run while another process, from the moment the run makes a folder, tries again and
// again to rename that folder away and put one of its own in its place (under Wine, which makes no
// junctions, the nearest it can come to a link): every file lands in the folder the run made, and
// the ledger names only what is there.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/flush_calls.h"
#include "platform/win/wide_text.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

class HeldRunTest : public RunTest {};

// Another process's helper that renames a folder away whenever it can and puts a folder of its
// own in its place; it stops for good when told to.
struct Swapper {
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread thread;
  void Stop() {
    done.store(true);
    if (thread.joinable()) thread.join();
  }
  ~Swapper() { Stop(); }
};

// The system's own calls, which stop the swapper just before the ledger takes its name: every
// file is in place by then, and what the run lets go of after that is no longer its to hold.
class StopBeforeTheLedger final : public FlushCalls {
 public:
  explicit StopBeforeTheLedger(Swapper& swapper) : swapper_(swapper) {}
  bool HasDataOnlyFlush() override { return SystemFlushCalls().HasDataOnlyFlush(); }
  bool FlushDataOnly(HANDLE file) override { return SystemFlushCalls().FlushDataOnly(file); }
  bool FlushFully(HANDLE file) override { return SystemFlushCalls().FlushFully(file); }
  bool Rename(HANDLE file, HANDLE folder, std::wstring_view to) override {
    StopAt(to);
    return SystemFlushCalls().Rename(file, folder, to);
  }
  std::wstring FileSystemName(HANDLE file) override {
    return SystemFlushCalls().FileSystemName(file);
  }

 private:
  void StopAt(std::wstring_view to) {
    if (WideToUtf8(to).ends_with(kVersionFileName)) swapper_.Stop();
  }
  Swapper& swapper_;
};

// A run that went by path would lose files to the folder put in the place of its own.
TEST_F(HeldRunTest, AFolderSwappedWhileTheRunWritesKeepsEveryFile) {
  std::vector<FixtureFile> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back(F("lib\\f" + std::to_string(i) + ".dll", "nuevo " + std::to_string(i)));
  }
  files.push_back(F("a.txt", "nuevo a"));
  Make(files);
  const std::wstring lib = Utf8ToWide(JoinPath(target_, "lib")).value();
  const std::wstring away = Utf8ToWide(JoinPath(target_, "lib-fuera")).value();
  Swapper swapper;
  swapper.thread = std::thread([&] {
    while (!swapper.done.load()) {
      if (::MoveFileExW(lib.c_str(), away.c_str(), 0)) {
        swapper.swaps.fetch_add(1);
        ::CreateDirectoryW(lib.c_str(), nullptr);
        // The next try moves the folder put in place, not the one moved away.
        ::MoveFileExW(away.c_str(), (away + std::to_wstring(swapper.swaps.load())).c_str(), 0);
      }
    }
  });
  RunServices services{SystemFileSystem(), dialogs_, view_, media_};
  StopBeforeTheLedger calls(swapper);
  RunOutcome outcome;
  {
    ScopedFlushCalls seam(calls);
    outcome = Run(services);
  }
  swapper.Stop();
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, RunResult::kFinished);
  EXPECT_EQ(swapper.swaps.load(), 0) << "a folder the run held was renamed away";
  std::map<std::string, std::string> expected;
  for (const FixtureFile& file : files) expected[file.name] = file.content;
  std::map<std::string, std::string> found = TreeContents(target_);
  found.erase(kLedger);
  EXPECT_EQ(found, expected);
  for (const FixtureFile& file : files) {
    EXPECT_NE(Ledger().find(file.name.substr(file.name.find('\\') + 1)), std::string::npos)
        << file.name;
  }
}

// The installation folder itself standing as a link: under Wine the folder that the environment's
// ACTUALIZA_TEST_LINKS names, where "dentro\lib" is a symbolic link of the host to "fuera",
// which Wine follows when it opens it. The run changes nothing there, and Cancel leaves it.
TEST_F(HeldRunTest, AnInstallationFolderThatIsALinkIsNotFollowed) {
  const char* links = std::getenv("ACTUALIZA_TEST_LINKS");
  if (links == nullptr) GTEST_SKIP() << "no folder of links given";
  const std::string outside = std::string(links) + "\\fuera";
  const std::map<std::string, std::string> before = TreeContents(outside);
  Make({F("a.txt", "nuevo a"), F("lib\\b.dll", "nuevo b")});
  state_.TargetDir = std::string(links) + "\\dentro\\lib";
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
    return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
  });
  const RunOutcome outcome = Run();
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, RunResult::kAbandoned);
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(TreeContents(outside), before) << "something was written through the link";
}

}  // namespace
}  // namespace actualiza
