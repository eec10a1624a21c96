// The run holds every folder it works in: a folder swapped for a link or a mount, at any moment
// of the run, sends nothing outside the installation; and the flushes that make the folders'
// names durable come where the ledger needs them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "update/run_fixture.h"

namespace actualiza {
namespace {

namespace fs = std::filesystem;

enum class Swap { kLink, kBindMount };

class HeldFoldersTest : public RunTest {
 protected:
  HeldFoldersTest() : outside_(dir_ / "fuera") {}

  // The installation before each run: a.txt and lib/b.dll installed, lib/es to be made.
  void Install() {
    fs::remove_all(target_);
    fs::remove_all(outside_);
    fs::create_directories(target_ + "/lib");
    fs::create_directories(outside_);
    WriteFileBytes(target_ + "/a.txt", "a viejo");
    WriteFileBytes(target_ + "/lib/b.dll", "b viejo");
    WriteLedger({"sello", "[a.txt],01/01/2020 00:00", "[lib\\b.dll],01/01/2020 00:00"});
    ResetState();
  }

  void MakePackage() {
    Make({F("a.txt", "a nuevo"), F("lib\\b.dll", "b nuevo"), F("lib\\es\\c.qm", "c nuevo"),
          F("lib\\d.txt", "d nuevo")});
  }

  // Runs the update through `fault`, answering every question so that the run goes on where it
  // can and gives up a step that keeps failing.
  void RunThrough(FaultFileSystem& fault) {
    ScriptedDialogs dialogs;
    dialogs.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
      return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
    });
    RecordingProgressView view;
    RunServices services{fault, dialogs, view, media_};
    try {
      static_cast<void>(Procesa(state_, services));
    } catch (const ProgramEnded&) {
    }
  }

  // Where the folder that held lib lies after the swap, for the checks.
  void ExpectNothingOutsideAndOnlyWholeFiles(const std::string& lib) {
    EXPECT_TRUE(fs::is_empty(outside_)) << fs::directory_iterator(outside_)->path();
    const std::vector<std::pair<std::string, std::string>> files = {{target_ + "/a.txt", "a"},
                                                                    {lib + "/b.dll", "b"},
                                                                    {lib + "/es/c.qm", "c"},
                                                                    {lib + "/d.txt", "d"}};
    for (const auto& [path, letter] : files) {
      if (!fs::exists(path)) continue;
      const std::string content = ReadFileBytes(path);
      EXPECT_TRUE(content == letter + " viejo" || content == letter + " nuevo")
          << path << ": " << content;
    }
    // The ledger gives the package's date only to a file whose new version is in place.
    const std::string ledger = Ledger();
    for (const auto& [name, path] :
         std::vector<std::pair<std::string, std::string>>{{"a.txt", target_ + "/a.txt"},
                                                          {"lib\\b.dll", lib + "/b.dll"},
                                                          {"lib\\es\\c.qm", lib + "/es/c.qm"},
                                                          {"lib\\d.txt", lib + "/d.txt"}}) {
      if (ledger.find("[" + name + "]," + kNewDate) == std::string::npos) continue;
      ASSERT_TRUE(fs::exists(path)) << name;
      EXPECT_EQ(ReadFileBytes(path).substr(2), "nuevo") << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(target_)) {
      EXPECT_FALSE(IsTemporary(entry.path().filename().string())) << entry.path();
    }
  }

  std::string outside_;
};

// At the k-th file operation of the run, for every k, lib is renamed away and a link to a folder
// outside takes its place (or a bind mount of that folder covers it): nothing is written outside,
// every file is old or new, and the ledger names as new only what is in place.
class SwapAtEveryCallTest : public HeldFoldersTest, public ::testing::WithParamInterface<Swap> {};

TEST_P(SwapAtEveryCallTest, NothingLandsOutsideTheInstallation) {
  MakePackage();
  Install();
  int operations = 0;
  {
    FaultFileSystem counting(no_sync_);
    RunThrough(counting);
    operations = counting.Count(FsOp::kAny);
    ExpectNothingOutsideAndOnlyWholeFiles(target_ + "/lib");
    EXPECT_EQ(ReadFileBytes(target_ + "/lib/es/c.qm"), "c nuevo");
  }
  ASSERT_GT(operations, 20);
  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("swapped after operation " + std::to_string(k));
    Install();
    const std::string lib = target_ + "/lib";
    bool mounted = false;
    bool swapped = false;
    FaultFileSystem fault(no_sync_);
    fault.AfterOperation(k, [&] {
      if (GetParam() == Swap::kLink) {
        fs::rename(lib, target_ + "/lib.movida");
        fs::create_directory_symlink(outside_, lib);
        swapped = true;
      } else {
        mounted = ::mount(outside_.c_str(), lib.c_str(), nullptr, MS_BIND, nullptr) == 0;
      }
    });
    RunThrough(fault);
    if (GetParam() == Swap::kBindMount) {
      if (!mounted) GTEST_SKIP() << "cannot mount here";
      ASSERT_EQ(::umount2(lib.c_str(), MNT_DETACH), 0);
    }
    ExpectNothingOutsideAndOnlyWholeFiles(swapped ? target_ + "/lib.movida" : lib);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwapAtEveryCallTest,
                         ::testing::Values(Swap::kLink, Swap::kBindMount), [](const auto& p) {
                           return std::string(p.param == Swap::kLink ? "Link" : "BindMount");
                         });

// On the machine's own file system, a thread watches for the folder the run makes and swaps it
// for a link the moment it appears, run after run.
TEST_F(HeldFoldersTest, AFolderSwappedTheMomentItAppearsIsNeverWrittenThrough) {
  std::vector<FixtureFile> files = {F("a.txt", "a nuevo")};
  for (int i = 1; i <= 30; ++i) {
    files.push_back(F("lib\\es\\c" + std::to_string(i) + ".qm", "c nuevo"));
  }
  Make(files);
  for (int attempt = 0; attempt < 40; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Install();
    const std::string es = target_ + "/lib/es";
    std::atomic<bool> done{false};
    std::atomic<bool> swapped{false};
    std::thread swapper([&] {
      while (!done.load()) {
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(es, error))) {
          fs::rename(es, target_ + "/lib/es.movida", error);
          if (!error) {
            fs::create_directory_symlink(outside_, es, error);
            swapped = true;
            return;
          }
        }
      }
    });
    FaultFileSystem fault(no_sync_);
    RunThrough(fault);
    done = true;
    swapper.join();
    EXPECT_TRUE(fs::is_empty(outside_));
    if (swapped) {
      // Every copy went to the folder the run made and held, wherever it was moved.
      for (int i = 1; i <= 30; ++i) {
        const std::string name = "c" + std::to_string(i) + ".qm";
        if (Ledger().find("[lib\\es\\" + name + "]," + kNewDate) != std::string::npos) {
          EXPECT_EQ(ReadFileBytes(target_ + "/lib/es.movida/" + name), "c nuevo");
        }
      }
    }
    if (HasFailure()) return;
  }
}

// The installation folder itself standing as a link is never followed: the run changes nothing,
// and Cancel leaves it.
TEST_F(HeldFoldersTest, AnInstallationFolderThatIsALinkIsNotFollowed) {
  MakePackage();
  Install();
  fs::rename(target_, dir_ / "real");
  fs::create_directory_symlink(outside_, target_);
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
    return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
  });
  EXPECT_EQ(Run().result, RunResult::kAbandoned);
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_TRUE(fs::is_empty(outside_));
  EXPECT_EQ(ReadFileBytes(dir_ / "real/a.txt"), "a viejo");
}

class FolderFlushTest : public HeldFoldersTest {
 protected:
  std::ptrdiff_t At(const std::string& entry, std::ptrdiff_t from = 0) const {
    const std::vector<std::string>& log = fs_.Log();
    return std::find(log.begin() + from, log.end(), entry) - log.begin();
  }
  std::ptrdiff_t End() const { return static_cast<std::ptrdiff_t>(fs_.Log().size()); }
};

// A folder the run made is durable, in its parent and with its own names, before the ledger
// names its files.
TEST_F(FolderFlushTest, ANewFolderIsDurableBeforeTheLedgerNamesItsFiles) {
  // Nothing else is named in lib: only the new folder's entry asks for its flush.
  Install();
  Make({F("a.txt", "a nuevo"), F("lib\\es\\c.qm", "c nuevo")});
  ASSERT_EQ(Run().result, RunResult::kFinished);
  const std::string ledger =
      "rename " + JoinPath(target_, kVersionTempFileName) + " -> " + JoinPath(target_, kLedger);
  const std::ptrdiff_t named = At(ledger);
  ASSERT_LT(named, End());
  const std::ptrdiff_t made = At("make-directory " + JoinTargetPath(target_, "lib\\es"));
  const std::ptrdiff_t placed = At("rename " + JoinTargetPath(target_, "lib\\es\\c.qm.BAK") +
                                   " -> " + JoinTargetPath(target_, "lib\\es\\c.qm"));
  ASSERT_LT(made, placed);
  ASSERT_LT(placed, named);
  // lib holds the new folder's entry, lib/es the file's name: each flushed after the file took
  // its name and before the ledger's.
  for (const std::string& folder :
       {JoinTargetPath(target_, "lib"), JoinTargetPath(target_, "lib\\es")}) {
    EXPECT_LT(At("sync-directory " + folder, placed), named) << folder;
  }
  EXPECT_EQ(ReadFileBytes(target_ + "/lib/es/c.qm"), "c nuevo");
}

// A flush of a folder that fails, answered with Cancel, ends the run with errors.
TEST_F(FolderFlushTest, AFailedFolderFlushAnsweredWithCancelEndsWithErrors) {
  MakePackage();
  Install();
  // The second flush of lib/es: the first is its group's, the second the names' before the
  // ledger.
  FaultFileSystem::Rule rule{FsOp::kSyncDirectory, 2, ErrorKind::kOther,
                             FaultFileSystem::Repeat::kAlways};
  rule.path = JoinTargetPath(target_, "lib\\es");
  fs_.AddRule(rule);
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
    return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
  });

  ASSERT_EQ(Run().result, RunResult::kFinishedWithErrors);
  EXPECT_GE(fs_.FailuresInjected(), 1);
  EXPECT_EQ(view_.label2, "La actualización de Sistema finalizó con errores por favor verifique");
}

// A hidden file inside a folder is an installed file all the same: its new version keeps its
// mode.
TEST_F(FolderFlushTest, AHiddenFileInsideAFolderKeepsItsMode) {
  Make({F("lib\\.oculto", "nuevo oculto")});
  fs::create_directories(target_ + "/lib");
  WriteFileBytes(target_ + "/lib/.oculto", "viejo oculto");
  ASSERT_EQ(::chmod((target_ + "/lib/.oculto").c_str(), 0600), 0);
  ResetState();
  ASSERT_EQ(Run().result, RunResult::kFinished);
  EXPECT_EQ(ReadFileBytes(target_ + "/lib/.oculto"), "nuevo oculto");
  EXPECT_EQ(fs::status(target_ + "/lib/.oculto").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A group flush that fails beside the run, answered with Retry: no copy of the group takes its
// name before the flush made again has succeeded.
TEST_F(FolderFlushTest, AFailedGroupFlushAnsweredWithRetryNamesNothingBeforeTheSecond) {
  if (!MakesUnnamedFiles(target_)) GTEST_SKIP() << "no files without a name here";
  fs_.AllowUnnamed(true);
  Make({F("nuevo1.txt", "uno"), F("nuevo2.txt", "dos"), F("nuevo3.txt", "tres")});
  // The group's flush: the first file's sync fails once.
  fs_.AddRule({FsOp::kSync, 1, ErrorKind::kOther, FaultFileSystem::Repeat::kOnce});
  dialogs_.Answer(Answer::kRetry);
  StepExecutor executor(100);  // the whole work beside the run at once, as a thread may
  RunServices services{
      fs_, dialogs_, view_, media_, GroupLimits{1, 1u << 30, std::chrono::hours(1)}, &executor};
  ASSERT_EQ(Run(services).result, RunResult::kFinished);
  ASSERT_EQ(fs_.FailuresInjected(), 1);

  const std::vector<std::string>& log = fs_.Log();
  const auto failed = std::find_if(log.begin(), log.end(),
                                   [](const std::string& e) { return e.starts_with("sync "); });
  ASSERT_NE(failed, log.end());
  const auto first_link = std::find_if(log.begin(), log.end(),
                                       [](const std::string& e) { return e.starts_with("link "); });
  ASSERT_NE(first_link, log.end());
  // Between the failed flush and the first name, the flush was made again, whole.
  const auto again = std::find(failed + 1, log.end(), *failed);
  EXPECT_LT(again, first_link) << *failed;
  EXPECT_EQ(Contents(target_).at("nuevo1.txt"), "uno");
  EXPECT_EQ(Contents(target_).at("nuevo3.txt"), "tres");
}

// A name the system cannot hold where the run would make it: a folder of the package, or a new
// file's name. That file fails alone, told by the decompression message that names it first; the
// run goes on with the others.
TEST_F(FolderFlushTest, ANameTooLongForTheSystemFailsThatFileAlone) {
  struct Case {
    const char* name;
    FsOp op;
    std::string path;
    std::string failed;  // the file that fails
  };
  const std::string t = target_;
  for (const Case& c :
       {Case{"folder", FsOp::kMakeDirectory, JoinTargetPath(t, "lib\\es"), "lib\\es\\c.qm"},
        Case{"new file", FsOp::kRename,
             JoinTargetPath(t, "lib\\d.txt.BAK") + " -> " + JoinTargetPath(t, "lib\\d.txt"),
             "lib\\d.txt"}}) {
    SCOPED_TRACE(c.name);
    MakePackage();
    Install();
    fs_.ClearRules();
    FaultFileSystem::Rule rule{c.op, 1, ErrorKind::kAccess, FaultFileSystem::Repeat::kAlways};
    rule.path = c.path;
    rule.code = ENAMETOOLONG;
    fs_.AddRule(rule);
    dialogs_ = ScriptedDialogs();
    view_ = RecordingProgressView();

    ASSERT_EQ(Run().result, RunResult::kFinishedWithErrors);
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(
        boxes[0].starts_with("Error al tratar de descomprimir el archivo: no se puede "
                             "crear " +
                             c.failed + " en "))
        << boxes[0];
    EXPECT_EQ(ReadFileBytes(target_ + "/a.txt"), "a nuevo");
    EXPECT_EQ(ReadFileBytes(target_ + "/lib/b.dll"), "b nuevo");
    EXPECT_EQ(Ledger().find("[" + c.failed + "]," + kNewDate), std::string::npos);
  }
}

}  // namespace
}  // namespace actualiza
