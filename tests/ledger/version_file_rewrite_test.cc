#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "doubles/fault_file_system.h"
#include "doubles/forwarding_file_system.h"
#include "ledger/version_file.h"
#include "support/ledger_io.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

constexpr char kOldLedger[] = "viejo\r\n[Quedo.dll],01/01/2020 00:00\r\n";

// A ledger of several buffered writes, so that a stop between writes leaves a partial file.
UpdateState NewState(const std::string& target_dir) {
  UpdateState state;
  state.TargetDir = target_dir;
  state.WriteStampLine = true;
  state.PackageStamp = MakeDateTime(2024, 10, 26, 11, 59).value();
  for (int i = 0; i < 5000; ++i) {
    FileEntry e;
    e.Name = "Archivo" + std::to_string(i) + ".dll";
    e.PackageDate = MakeDateTime(2024, 10, 26, 11, 59).value();
    state.FileTable.Append(e);
  }
  return state;
}

std::string NewLedger() {
  std::string ledger = "26/10/2024 11:59:00\r\n";
  for (int i = 0; i < 5000; ++i) {
    ledger += "[Archivo" + std::to_string(i) + ".dll],26/10/2024 11:59\r\n";
  }
  return ledger;
}

class RewriteTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(ledger_path_, kOldLedger);
    // Left by an interrupted rewrite; the next rewrite removes it first.
    WriteFileBytes(temp_path_, "[Medio");
  }

  StepOutcome Rewrite(FileSystem& file_system) {
    ErrorPolicy policy(dialogs_, [] { return std::string("Reportes.dll"); });
    return WriteVersionFile(state_, "viejo", file_system, policy);
  }

  // A complete rewrite after whatever went before leaves the new ledger and no temporary file.
  void ExpectCleanRewrite() {
    ScriptedDialogs dialogs;
    ErrorPolicy policy(dialogs, [] { return std::string(); });
    EXPECT_EQ(WriteVersionFile(state_, "viejo", SystemFileSystem(), policy), StepOutcome::kDone);
    EXPECT_EQ(ReadFileBytes(ledger_path_), new_ledger_);
    EXPECT_FALSE(PathExists(temp_path_));
    EXPECT_TRUE(dialogs.boxes().empty());
  }

  TempDir dir_;
  const std::string ledger_path_ = dir_ / kVersionFileName;
  const std::string temp_path_ = dir_ / kVersionTempFileName;
  UpdateState state_ = NewState(dir_.path());
  const std::string new_ledger_ = NewLedger();
  ScriptedDialogs dialogs_;
};

TEST_F(RewriteTest, WritesThroughBuffers) {
  FaultFileSystem counting(SystemFileSystem());
  EXPECT_EQ(Rewrite(counting), StepOutcome::kDone);
  EXPECT_EQ(ReadFileBytes(ledger_path_), new_ledger_);
  EXPECT_FALSE(PathExists(temp_path_));
  // About 190 KB of lines: a few writes, not one per line.
  EXPECT_GE(counting.Count(FsOp::kWrite), 2);
  EXPECT_LE(counting.Count(FsOp::kWrite), 4);
  EXPECT_EQ(counting.Count(FsOp::kRename), 1);
  EXPECT_EQ(counting.Count(FsOp::kSyncDirectory), 1);
}

struct FaultCase {
  std::string name;
  FsOp op;
  ErrorKind kind;
  // What failing always and answering Cancel leads to.
  StepOutcome outcome;
  bool ledger_is_new;
  bool temp_left;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RewriteFaultTest : public RewriteTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(RewriteFaultTest, FailingOnceThenRetryGivesTheNewLedger) {
  const FaultCase& c = GetParam();
  FaultFileSystem faults(SystemFileSystem());
  faults.AddRule({.op = c.op, .nth = 1, .kind = c.kind, .repeat = FaultFileSystem::Repeat::kOnce});
  dialogs_.Answer(Answer::kRetry);

  EXPECT_EQ(Rewrite(faults), StepOutcome::kDone);
  EXPECT_EQ(ReadFileBytes(ledger_path_), new_ledger_);
  EXPECT_FALSE(PathExists(temp_path_));
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
  if (c.kind == ErrorKind::kAccess) {
    EXPECT_EQ(dialogs_.boxes()[0].text,
              "No se puede actualizar Reportes.dll: Error al tratar de accesar a ruta o archivo");
  }
}

TEST_P(RewriteFaultTest, FailingAlwaysThenCancelKeepsAWholeLedger) {
  const FaultCase& c = GetParam();
  FaultFileSystem faults(SystemFileSystem());
  faults.AddRule(
      {.op = c.op, .nth = 1, .kind = c.kind, .repeat = FaultFileSystem::Repeat::kAlways});
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box&) { return Answer::kCancel; });

  EXPECT_EQ(Rewrite(faults), c.outcome);
  EXPECT_EQ(ReadFileBytes(ledger_path_), c.ledger_is_new ? new_ledger_ : kOldLedger);
  EXPECT_EQ(PathExists(temp_path_), c.temp_left);
  EXPECT_FALSE(dialogs_.boxes().empty());
  ExpectCleanRewrite();
}

constexpr ErrorKind kAccess = ErrorKind::kAccess;
constexpr ErrorKind kOther = ErrorKind::kOther;
constexpr StepOutcome kDone = StepOutcome::kDone;
constexpr StepOutcome kSkipped = StepOutcome::kSkipped;
constexpr StepOutcome kAbandoned = StepOutcome::kAbandoned;

INSTANTIATE_TEST_SUITE_P(
    Operations, RewriteFaultTest,
    testing::Values(
        // The stale file stays, so the creation fails too and the rewrite gives up.
        FaultCase{"remove_stale_access", FsOp::kRemove, kAccess, kAbandoned, false, true},
        FaultCase{"remove_stale_other", FsOp::kRemove, kOther, kSkipped, false, true},
        FaultCase{"create_access", FsOp::kCreate, kAccess, kAbandoned, false, false},
        FaultCase{"create_other", FsOp::kCreate, kOther, kSkipped, false, false},
        // An abandoned rewrite removes its temporary file all the same.
        FaultCase{"write_access", FsOp::kWrite, kAccess, kAbandoned, false, false},
        FaultCase{"write_other", FsOp::kWrite, kOther, kSkipped, false, false},
        FaultCase{"sync_access", FsOp::kSync, kAccess, kAbandoned, false, false},
        FaultCase{"sync_other", FsOp::kSync, kOther, kSkipped, false, false},
        FaultCase{"close_access", FsOp::kClose, kAccess, kAbandoned, false, false},
        FaultCase{"close_other", FsOp::kClose, kOther, kSkipped, false, false},
        FaultCase{"rename_access", FsOp::kRename, kAccess, kAbandoned, false, false},
        FaultCase{"rename_other", FsOp::kRename, kOther, kSkipped, false, false},
        // The new ledger is already in place when the directory is made durable.
        FaultCase{"sync_directory_access", FsOp::kSyncDirectory, kAccess, kAbandoned, true, false},
        FaultCase{"sync_directory_other", FsOp::kSyncDirectory, kOther, kDone, true, false}),
    [](const testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

// A file system whose first write stores only half of its data and then fails, as a write that
// runs out of space part way does.
class TornWriteFileSystem final : public ForwardingFileSystem {
 public:
  TornWriteFileSystem() : ForwardingFileSystem(SystemFileSystem()) {}

  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
    return std::make_unique<TornFolder>(*this, std::move(folder));
  }

 private:
  class TornFolder final : public ForwardingFolder {
   public:
    TornFolder(TornWriteFileSystem& owner, std::unique_ptr<Folder> inner)
        : ForwardingFolder(owner, std::move(inner)), owner_(owner) {}
    Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
      return Wrap<TornFile>(inner().CreateExclusive(name), owner_.torn_);
    }

   private:
    TornWriteFileSystem& owner_;
  };

  class TornFile final : public ForwardingFile {
   public:
    TornFile(std::unique_ptr<File> inner, bool& torn)
        : ForwardingFile(std::move(inner)), torn_(torn) {}
    Status Write(std::span<const std::byte> data) override {
      if (torn_) return inner().Write(data);
      torn_ = true;
      Status half = inner().Write(data.first(data.size() / 2));
      if (!half.ok()) return half;
      return MakeError(OwnError::kShortWrite);
    }

   private:
    bool& torn_;
  };

  bool torn_ = false;
};

// What stands at the temporary name is looked at by its own name, never through a link; a
// directory where the ledger should be makes the rewrite fail without leaving the temporary file.
TEST_F(RewriteTest, LeftoversAtTheLedgerNamesNeitherBlockNorLitter) {
  std::filesystem::remove(temp_path_);
  std::filesystem::create_symlink(dir_ / "nada", temp_path_);
  SkipSilently skip;
  EXPECT_EQ(WriteVersionFile(state_, "viejo", SystemFileSystem(), skip), StepOutcome::kDone);
  EXPECT_EQ(ReadFileBytes(ledger_path_), new_ledger_);
  EXPECT_FALSE(std::filesystem::is_symlink(temp_path_));

  std::filesystem::remove(ledger_path_);
  std::filesystem::create_directory(ledger_path_);
  dialogs_.Answer(Answer::kCancel);
  EXPECT_EQ(Rewrite(SystemFileSystem()), StepOutcome::kAbandoned);
  EXPECT_FALSE(PathExists(temp_path_));
  EXPECT_TRUE(std::filesystem::is_directory(ledger_path_));
}

TEST_F(RewriteTest, RetryAfterAPartialWriteStoresNoByteTwice) {
  TornWriteFileSystem torn;
  dialogs_.Answer(Answer::kRetry);
  EXPECT_EQ(Rewrite(torn), StepOutcome::kDone);
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(ReadFileBytes(ledger_path_), new_ledger_);
}

// A process that stops after any file operation of the rewrite leaves either the old ledger or
// the new one, never a mix; the next rewrite clears what it left.
TEST_F(RewriteTest, StopAfterAnyOperationLeavesOldOrNewLedger) {
  int operations = 0;
  {
    TempDir scratch;
    WriteFileBytes(scratch / kVersionFileName, kOldLedger);
    WriteFileBytes(scratch / kVersionTempFileName, "[Medio");
    UpdateState state = NewState(scratch.path());
    FaultFileSystem counting(SystemFileSystem());
    SkipSilently runner;
    ASSERT_EQ(WriteVersionFile(state, "viejo", counting, runner), StepOutcome::kDone);
    operations = counting.Count(FsOp::kAny);
  }
  ASSERT_GT(operations, 5);

  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("stopped after operation " + std::to_string(k));
    WriteFileBytes(ledger_path_, kOldLedger);
    WriteFileBytes(temp_path_, "[Medio");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultFileSystem stopping(SystemFileSystem());
      stopping.AfterOperation(k, [] { _exit(0); });
      SkipSilently runner;
      static_cast<void>(WriteVersionFile(state_, "viejo", stopping, runner));
      _exit(1);  // the rewrite ran to its end without being stopped
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string ledger = ReadFileBytes(ledger_path_);
    EXPECT_TRUE(ledger == kOldLedger || ledger == new_ledger_) << ledger.substr(0, 200);
    ExpectCleanRewrite();
  }
}

}  // namespace
}  // namespace actualiza
