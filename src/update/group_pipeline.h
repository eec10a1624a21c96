#ifndef ACTUALIZA_UPDATE_GROUP_PIPELINE_H_
#define ACTUALIZA_UPDATE_GROUP_PIPELINE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/run_leftovers.h"
#include "core/temp_file.h"
#include "package/package_format.h"
#include "update/file_release.h"
#include "update/run_context.h"

namespace actualiza {

// The suffix of a record's new copy beside the installed file: the record suffix without ".gz".
inline constexpr std::string_view kCopySuffix = kRecordSuffix.substr(0, kRecordSuffix.size() - 3);

// The name of the copy beside the installed file `target_name`: "X.BAK" for "X".
inline std::string CopyNameOf(const std::string& target_name) {
  return target_name + std::string(kCopySuffix);
}

// Where a new copy stands on its way into place.
enum class CopyState {
  kOpen,       // written, not yet known to be on stable storage
  kDurable,    // on stable storage under its temporary name, or still without a name
  kNamed,      // durable, and given the installed file's name beside the run, not yet listed
  kPlaced,     // under the installed file's name and listed: kept
  kFailed,     // will not take its name; the installed file is as it was
  kDiscarded,  // removed
};

// A record's new version beside the installed file: closed under its temporary name, or, for a
// file that did not stand there, still open and without a name where the file system can make
// such files, so that it never appears under any name before it is whole and durable.
struct StagedCopy {
  std::string target_name;   // the installed file's name, as the package spells it
  std::string target;        // its path, for what a person reads
  Folder* folder = nullptr;  // the held folder it lies in
  std::string leaf;          // its name there
  bool replaces = false;    // something may stand at `target`: only a whole copy replaces it
  int matched_index = 0;    // the ledger entry that decided about the record
  uint64_t bytes = 0;       // the copy's length
  // The package volumes its bytes came from: it takes its name only once every one of them has
  // matched the publisher's digest, so that what was hashed is what is installed.
  RecordVolumes volumes;
  // The copy: under CopyNameOf(leaf) in `folder`, or without a name and still open.
  std::unique_ptr<TempFile> temp;
  CopyState state = CopyState::kOpen;

  // Whether the copy was made without a name (it may have taken its temporary name since).
  bool made_unnamed = false;
  // The open copy without a name, if it has none.
  File* unnamed() const { return temp != nullptr && temp->unnamed() ? &temp->file() : nullptr; }
};

// The one undo of a copy: whatever it made that is not kept goes. A copy still without a name
// vanishes when closed; one named beside the run, never listed, loses that name. A placed copy
// is kept. Never reports; a removal that fails leaves the name for the next run's clearing.
void DiscardCopy(StagedCopy& copy);

// What one flush of a group makes durable in one held folder: its named copies, its copies
// without a name, and then its entries.
struct FolderFlush {
  Folder* folder = nullptr;
  std::vector<std::string> names;
  std::vector<File*> unnamed;
};
// The flushes of `copies`, one per folder, in the order the folders first appear; `root`
// always among them when given.
std::vector<FolderFlush> FlushesOf(const std::vector<StagedCopy>& copies);
// Runs the flushes; the first failure is returned.
Status RunFlushes(const std::vector<FolderFlush>& flushes);

// The work done for a group handed over, beside the run: one flush of the whole group, then, in
// record order, the names of its first copies as far as they are new files without a name. Run
// one step at a time by an executor; it stops at the first copy that fails to take its name.
class GroupWork {
 public:
  explicit GroupWork(std::vector<StagedCopy>& copies);

  // Does the next step; false when nothing is left.
  bool Step();

  const Status& synced() const { return synced_; }
  bool sync_done() const { return sync_done_; }
  // How many of the group's first copies took their names here.
  size_t named() const { return named_; }

 private:
  std::vector<FolderFlush> flushes_;
  std::vector<StagedCopy*> to_name_;
  Status synced_;
  bool sync_done_ = false;
  size_t named_ = 0;
};

// Runs the work of a group handed over: at once (a file system that cannot sync beside its other
// calls, and fuzzing), step by step as a test chooses, or on a thread of its own.
class GroupExecutor {
 public:
  virtual ~GroupExecutor() = default;
  // Begins `work`, which stays alive and untouched by the caller until Wait has returned.
  virtual void Start(GroupWork& work) = 0;
  // Whether the work has ended, without waiting.
  virtual bool Ended() = 0;
  // Waits until the work has ended. With `stop`, the work ends after the step under way.
  virtual void Wait(bool stop) = 0;
};

std::unique_ptr<GroupExecutor> MakeInlineExecutor();
// A thread per group; where none can be had, the work is done at once.
std::unique_ptr<GroupExecutor> MakeThreadExecutor();

// How far the open group may grow before it is handed over: a bounded number of files and bytes,
// and a bounded time, so that the list of files never lags far behind the work.
struct GroupLimits {
  size_t files = 1024;
  uint64_t bytes = 64ull << 20;
  std::chrono::milliseconds age{250};
};

// The installed file whose step is under way while a group is put in place, for the boxes that
// name one; null between groups. The pipeline writes it, the run's boxes read it.
struct FileInHand {
  const StagedCopy* copy = nullptr;
};

// The run's new copies on their way into place. It owns the open group, to which each staged
// copy is added in record order, and at most one group in flight, handed over to the executor to
// be made durable. A group is put in place in record order once its flush is done: each copy takes
// its name, or fails on its own (its old file stays, it is listed as "ERROR: name", its ledger
// date goes back), and is listed.
//
// Every copy ends kept (placed) or discarded: Cancel, or the end of the run however it ends,
// discards whatever is not placed. Before the person is asked anything the run calls Settle, so
// that the list, the files on disk and the texts that tell what changed agree at every question.
class GroupPipeline final : public StagedWork {
 public:
  // Registers itself as the run's staged work, for the program's end.
  GroupPipeline(InstallContext& context, GroupLimits limits, GroupExecutor& executor,
                FileInHand& in_hand);
  ~GroupPipeline() override;
  GroupPipeline(const GroupPipeline&) = delete;
  GroupPipeline& operator=(const GroupPipeline&) = delete;

  // Called before the record naming `target_name` is staged. The group in flight is placed once
  // its work has ended, and at once when the record would use one of its names; the open group
  // is placed when the record would use one of its names, and handed over when it is full.
  StepOutcome BeforeRecord(const std::string& target_name);
  // Adds a copy, made durable by nothing yet, to the open group.
  void Add(StagedCopy copy);
  // Places every group, then makes the placed files and their names durable, before the ledger
  // names them. A flush that was skipped fails the files whose content it was to make durable.
  StepOutcome Finish();
  // Discards every copy not yet placed: the work in flight is stopped, and the names it gave go.
  void Cancel();

  // Places every group that waits, as far as its volumes have matched, and lets go every replaced
  // file still held, unless the pipeline is itself at work. True when a copy took its place or
  // failed, or an old file was let go, which may have freed room on the disk.
  bool Settle() override;
  void Discard() override { Cancel(); }

 private:
  struct Group {
    std::vector<StagedCopy> copies;
    std::unordered_set<std::string> names;  // upper-cased: each target's name and its copy's
    uint64_t bytes = 0;
    std::chrono::steady_clock::time_point since;
    std::unique_ptr<GroupWork> work;  // while in flight
  };

  bool IsFull() const;
  size_t VouchedInOpen() const;
  StepOutcome HandOver();
  StepOutcome PlaceInFlight();
  StepOutcome PlaceOpen();
  StepOutcome PlaceTaken(const GroupWork* done);
  StepOutcome SyncUnderPolicy(Group& group, const GroupWork* done);
  StepOutcome PlaceCopy(StagedCopy& copy, bool durable);
  void Fail(StagedCopy& copy);
  std::unique_ptr<File> HoldOldFile(const StagedCopy& copy);
  void LetGo(std::unique_ptr<File> old_file);
  StepOutcome FlushPlaced();

  // A placed file whose content no flush has yet made durable.
  struct Unsynced {
    Folder* folder = nullptr;
    std::string leaf;
    std::string target_name;
    int matched_index = 0;
  };

  InstallContext& context_;
  // Lets the replaced files go on a helper thread, made when the first one is.
  std::optional<FileRelease> release_;
  GroupLimits limits_;
  GroupExecutor& executor_;
  Group open_;
  std::optional<Group> in_flight_;
  // The group being put in place, taken from the open group or the one in flight.
  std::optional<Group> placing_;
  std::vector<Unsynced> unsynced_;
  // Whether any file took its name since the names were last made durable.
  bool renamed_any_ = false;
  // Placing or flushing: a box it shows must not settle the pipeline again.
  bool busy_ = false;
  // The person abandoned a step taken while settling: every later verb says so.
  bool abandoned_ = false;
  FileInHand& in_hand_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_GROUP_PIPELINE_H_
