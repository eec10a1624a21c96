// When installed files reach stable storage: every copy with its group, before it takes its
// name; the names before the ledger names the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "update/run_fixture.h"

namespace actualiza {
namespace {

class DurabilityTest : public RunTest {
 protected:
  // The position of the first log entry equal to `entry`, the log's size when there is none.
  std::ptrdiff_t At(const std::string& entry) const {
    const std::vector<std::string>& log = fs_.Log();
    return std::find(log.begin(), log.end(), entry) - log.begin();
  }
  std::ptrdiff_t End() const { return static_cast<std::ptrdiff_t>(fs_.Log().size()); }
  std::ptrdiff_t CountBefore(const std::string& prefix, std::ptrdiff_t end) const {
    const std::vector<std::string>& log = fs_.Log();
    return std::count_if(log.begin(), log.begin() + end,
                         [&](const std::string& e) { return e.starts_with(prefix); });
  }
};

TEST_F(DurabilityTest, EveryCopyDurableBeforeItsNameTheNamesBeforeTheLedger) {
  Make({F("viejo.txt", "reemplazo"), F("nuevo1.txt", "uno"), F("nuevo2.txt", "dos")});
  WriteFileBytes(JoinPath(target_, "viejo.txt"), "version anterior");

  ASSERT_EQ(Run().result, RunResult::kFinished);

  const std::string t = JoinPath(target_, "");
  const std::ptrdiff_t ledger = At("create " + t + kVersionTempFileName);
  ASSERT_LT(ledger, End());
  // Each copy is on disk before it takes its name, the replacement's and the new files' alike:
  // none can stand empty or cut short under its name after a power cut.
  const std::ptrdiff_t first_rename = At("rename " + t + "viejo.txt.BAK -> " + t + "viejo.txt");
  ASSERT_LT(first_rename, ledger);
  for (const char* name : {"viejo.txt", "nuevo1.txt", "nuevo2.txt"}) {
    EXPECT_LT(At("sync " + t + name + ".BAK"), first_rename) << name;
    // Not again under its own name: the ledger's flush is left with the names.
    EXPECT_EQ(At("sync " + t + name), End()) << name;
  }
  // The directory is flushed with the group, and once more, for the names, before the ledger.
  EXPECT_EQ(CountBefore("sync-directory ", ledger), 2);
  const std::ptrdiff_t last_rename = At("rename " + t + "nuevo2.txt.BAK -> " + t + "nuevo2.txt");
  EXPECT_EQ(CountBefore("sync-directory ", ledger) - CountBefore("sync-directory ", last_rename),
            1);
  EXPECT_EQ(Contents(target_).at("nuevo2.txt"), "dos");
}

// Every file operation of a run that replaces files in several groups: a rename over an installed
// file comes after a sync of its copy made after the copy's last write, and the ledger takes its
// name after every file it names with the package's date is durable with its name.
TEST_F(DurabilityTest, EveryRenameFollowsTheSyncOfItsCopyAcrossGroups) {
  std::vector<FixtureFile> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(F("f" + std::to_string(i) + ".txt", "nuevo " + std::to_string(i)));
  }
  Make(files);
  for (int i = 0; i < 8; ++i) {
    if (i % 4 != 3) WriteFileBytes(JoinPath(target_, files[i].name), "viejo");
  }
  GroupLimits limits;
  limits.files = 3;
  RunServices services{fs_, dialogs_, view_, media_, limits};
  ASSERT_EQ(Procesa(state_, services), RunResult::kFinished);

  const std::vector<std::string>& log = fs_.Log();
  const std::string t = JoinPath(target_, "");
  const std::ptrdiff_t ledger_rename =
      At("rename " + t + kVersionTempFileName + " -> " + t + kVersionFileName);
  ASSERT_LT(ledger_rename, End());
  int group_syncs = 0;
  std::ptrdiff_t last_file_rename = -1;
  for (const FixtureFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string copy = t + file.name + ".BAK";
    const std::ptrdiff_t rename = At("rename " + copy + " -> " + t + file.name);
    ASSERT_LT(rename, End());
    last_file_rename = std::max(last_file_rename, rename);
    std::ptrdiff_t last_write = -1;
    std::ptrdiff_t synced = -1;
    bool reopened = false;  // the sync may open the copy again, for reading
    for (std::ptrdiff_t i = 0; i < rename; ++i) {
      reopened = reopened || log[i] == "open " + copy;
      if (log[i] == "write " + copy || (!reopened && log[i] == "close " + copy)) last_write = i;
      if (log[i] == "sync " + copy) synced = i;
    }
    const bool replaces = std::stoi(file.name.substr(1)) % 4 != 3;
    if (replaces) {
      EXPECT_GT(synced, last_write) << "replaced without a sync of its whole copy";
      ++group_syncs;
    } else {
      // A new file is made durable before the ledger names it: with its group, whose sync may
      // run beside the work, or under its own name afterwards.
      const std::ptrdiff_t own_name = At("sync " + t + file.name);
      EXPECT_TRUE(synced > last_write || (own_name > rename && own_name < ledger_rename))
          << "named by the ledger without a sync of its whole content";
    }
  }
  EXPECT_EQ(group_syncs, 6);
  // The names the files took are durable before the ledger's.
  bool directory_synced = false;
  for (std::ptrdiff_t i = last_file_rename; i < ledger_rename; ++i) {
    directory_synced = directory_synced || log[i] == "sync-directory " + target_;
  }
  EXPECT_TRUE(directory_synced);
  // Groups of three: the list grew in record order.
  std::string list;
  for (const FixtureFile& file : files) list += " " + file.name + "\r\n";
  EXPECT_EQ(view_.files_text, list + "8 archivo(s) actualizado(s)..\r\n");
  // The copies of one group reach the disk in one flush: fewer directory flushes than files.
  EXPECT_LE(CountBefore("sync-directory ", ledger_rename), 4);
}

// Where the file system can make files without a name, a new file is written as one and takes its
// name in one step once durable; no temporary name is made for it. A replacement, and a new file
// whose temporary name an earlier run left behind, keep the copy under the temporary name.
TEST_F(DurabilityTest, NewFilesWithoutANameAreDurableBeforeTheyTakeTheirs) {
  if (!MakesUnnamedFiles(target_)) GTEST_SKIP() << "no files without a name here";
  fs_.AllowUnnamed(true);
  Make({F("viejo.txt", "reemplazo"), F("nuevo1.txt", "uno"), F("nuevo2.txt", "dos"),
        F("nuevo3.txt", "tres")});
  WriteFileBytes(JoinPath(target_, "viejo.txt"), "version anterior");
  WriteFileBytes(JoinPath(target_, "nuevo3.txt.BAK"), "resto de una corrida anterior");

  ASSERT_EQ(Run().result, RunResult::kFinished);

  const std::string t = JoinPath(target_, "");
  const std::ptrdiff_t ledger = At("create " + t + kVersionTempFileName);
  ASSERT_LT(ledger, End());
  for (const auto& [copy, name] : {std::pair{"*1", "nuevo1.txt"}, std::pair{"*2", "nuevo2.txt"}}) {
    SCOPED_TRACE(name);
    const std::ptrdiff_t created = At("create " + t + copy);
    const std::ptrdiff_t synced = At("sync " + t + copy);
    const std::ptrdiff_t linked = At("link " + t + copy + " -> " + t + name);
    EXPECT_LT(created, synced);
    EXPECT_LT(synced, linked);
    EXPECT_LT(linked, ledger);
    EXPECT_EQ(At("create " + t + name + ".BAK"), End());
  }
  EXPECT_LT(At("rename " + t + "viejo.txt.BAK -> " + t + "viejo.txt"), ledger);
  EXPECT_LT(At("rename " + t + "nuevo3.txt.BAK -> " + t + "nuevo3.txt"), ledger);
  EXPECT_EQ(fs_.Count(FsOp::kLink), 2);
  EXPECT_EQ(view_.files_text,
            " viejo.txt\r\n nuevo1.txt\r\n nuevo2.txt\r\n nuevo3.txt\r\n"
            "4 archivo(s) actualizado(s)..\r\n");
  std::map<std::string, std::string> contents = Contents(target_);
  contents.erase(kLedger);
  EXPECT_EQ(contents, (std::map<std::string, std::string>{{"viejo.txt", "reemplazo"},
                                                          {"nuevo1.txt", "uno"},
                                                          {"nuevo2.txt", "dos"},
                                                          {"nuevo3.txt", "tres"}}));
}

// Another program makes a file under a new file's name while the run writes it: the new version
// replaces it in one step, as any installed file, and no temporary stays behind.
TEST_F(DurabilityTest, NameTakenAfterTheListingIsReplacedInOneStep) {
  if (!MakesUnnamedFiles(target_)) GTEST_SKIP() << "no files without a name here";
  class Intruder final : public ForwardingFileSystem {
   public:
    Intruder(FileSystem& inner, std::string path) : ForwardingFileSystem(inner), path_(path) {}
    std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
      return std::make_unique<IntruderFolder>(*this, std::move(folder), path_);
    }

   private:
    class IntruderFolder final : public ForwardingFolder {
     public:
      IntruderFolder(ForwardingFileSystem& owner, std::unique_ptr<Folder> inner, std::string path)
          : ForwardingFolder(owner, std::move(inner)), path_(std::move(path)) {}
      Result<std::unique_ptr<File>> CreateUnnamed() override {
        WriteFileBytes(path_, "de otro programa");
        return inner().CreateUnnamed();
      }

     private:
      std::string path_;
    };
    std::string path_;
  };
  fs_.AllowUnnamed(true);
  Make({F("nuevo.txt", "version nueva")});
  const std::string t = JoinPath(target_, "");
  Intruder intruder(fs_, t + "nuevo.txt");
  RunServices services{intruder, dialogs_, view_, media_};

  ASSERT_EQ(Procesa(state_, services), RunResult::kFinished);

  EXPECT_LT(At("link " + t + "*1 -> " + t + "nuevo.txt.BAK"),
            At("rename " + t + "nuevo.txt.BAK -> " + t + "nuevo.txt"));
  EXPECT_LT(At("rename " + t + "nuevo.txt.BAK -> " + t + "nuevo.txt"), End());
  EXPECT_EQ(ReadFileBytes(t + "nuevo.txt"), "version nueva");
  EXPECT_FALSE(PathExists(t + "nuevo.txt.BAK"));
  EXPECT_TRUE(dialogs_.boxes().empty());
}

// A copy without a name that cannot take its name fails like a replacement that cannot: an access
// error is the file's own failure, told and listed; another error goes to the Retry/Cancel box.
// Either way no file is left half made, and nothing stays behind.
TEST_F(DurabilityTest, FailedNamingOfAnUnnamedCopy) {
  if (!MakesUnnamedFiles(target_)) GTEST_SKIP() << "no files without a name here";
  struct Case {
    ErrorKind kind;
    Answer answer;
    bool installed;
  };
  for (const Case& c : {Case{ErrorKind::kAccess, Answer::kRetry, false},
                        Case{ErrorKind::kOther, Answer::kRetry, true},
                        Case{ErrorKind::kOther, Answer::kCancel, false}}) {
    SCOPED_TRACE(testing::Message() << (c.kind == ErrorKind::kAccess ? "access " : "other ")
                                    << (c.answer == Answer::kRetry ? "Retry" : "Cancel"));
    fs_.AllowUnnamed(true);
    Make({F("nuevo.txt", "nuevo"), F("otro.txt", "otro")});
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    fs_.ClearRules();
    fs_.AddRule({FsOp::kLink, fs_.Count(FsOp::kLink) + 1, c.kind});
    dialogs_ = ScriptedDialogs();
    dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box& box) {
      return box.buttons == Buttons::kRetryCancel ? c.answer : Answer::kOk;
    });
    view_ = RecordingProgressView();

    const RunResult result = Run().result.value();

    EXPECT_EQ(result, c.installed ? RunResult::kFinished : RunResult::kFinishedWithErrors);
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(dialogs_.boxes()[0].buttons,
              c.kind == ErrorKind::kAccess ? Buttons::kOk : Buttons::kRetryCancel);
    EXPECT_EQ(PathExists(JoinPath(target_, "nuevo.txt")), c.installed);
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "otro.txt")), "otro");
    EXPECT_TRUE(view_.files_text.starts_with(
        std::string(c.installed ? " nuevo.txt" : "ERROR: nuevo.txt") + "\r\n otro.txt\r\n"))
        << view_.files_text;
    for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
    EXPECT_EQ(Ledger().find("[nuevo.txt]," + std::string(kNewDate)) != std::string::npos,
              c.installed);
  }
}

TEST_F(DurabilityTest, NothingInstalledNothingFlushed) {
  Make({F("a.txt", "a")});
  WriteFileBytes(JoinPath(target_, "a.txt"), "a");
  WriteLedger({"sello", std::string("[a.txt],") + kNewDate});

  ASSERT_EQ(Run().result, RunResult::kFinished);

  const std::ptrdiff_t ledger = At("create " + JoinPath(target_, kVersionTempFileName));
  ASSERT_LT(ledger, End());
  EXPECT_EQ(CountBefore("sync", ledger), 0);
}

// A group's sync runs beside the work on the records after it. When it fails, its box comes as
// for a sync made in line: Retry syncs again before any copy of the group takes its name; Cancel
// fails the group's replacements, and the run goes on.
TEST_F(DurabilityTest, FailedSyncBesideTheWorkGoesToThePolicy) {
  for (const Answer answer : {Answer::kRetry, Answer::kCancel}) {
    SCOPED_TRACE(answer == Answer::kRetry ? "Retry" : "Cancel");
    std::vector<FixtureFile> files;
    for (int i = 0; i < 4; ++i) files.push_back(F("f" + std::to_string(i) + ".txt", "nuevo"));
    Make(files);
    for (const FixtureFile& file : files) WriteFileBytes(JoinPath(target_, file.name), "viejo");
    WriteLedger({"sello"});
    fs_.ClearRules();
    fs_.AddRule({FsOp::kSync, fs_.Count(FsOp::kSync) + 1, ErrorKind::kOther});
    const size_t from = fs_.Log().size();
    dialogs_ = ScriptedDialogs();
    dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box& box) {
      return box.buttons == Buttons::kRetryCancel ? answer : Answer::kOk;
    });
    view_ = RecordingProgressView();
    GroupLimits limits;
    limits.files = 1;
    RunServices services{fs_, dialogs_, view_, media_, limits};

    const RunResult result = Procesa(state_, services);

    const bool retried = answer == Answer::kRetry;
    EXPECT_EQ(result, retried ? RunResult::kFinished : RunResult::kFinishedWithErrors);
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "f0.txt")), retried ? "nuevo" : "viejo");
    for (int i = 1; i < 4; ++i) {
      EXPECT_EQ(ReadFileBytes(JoinPath(target_, files[i].name)), "nuevo") << files[i].name;
    }
    EXPECT_TRUE(view_.files_text.starts_with(std::string(retried ? " f0.txt" : "ERROR: f0.txt") +
                                             "\r\n f1.txt\r\n f2.txt\r\n f3.txt\r\n"))
        << view_.files_text;
    // The copy of f0 took its name, if at all, only after a second sync of it.
    const std::vector<std::string>& log = fs_.Log();
    const std::string copy = JoinPath(target_, "f0.txt.BAK");
    std::vector<std::ptrdiff_t> syncs;
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i] == "sync " + copy) syncs.push_back(static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_EQ(syncs.size(), retried ? 2u : 1u);
    const auto renamed =
        std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(),
                  "rename " + copy + " -> " + JoinPath(target_, "f0.txt")) -
        log.begin();
    if (retried) {
      EXPECT_GT(renamed, syncs[1]);
    } else {
      EXPECT_EQ(renamed, End());
    }
    for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
  }
}

}  // namespace
}  // namespace actualiza
