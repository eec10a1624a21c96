#include "update/group_pipeline.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/cp1252.h"
#include "platform/file_holders.h"
#include "platform/text.h"
#include "update/in_use_message.h"

namespace actualiza {
namespace {

// Whether `target_name`, or its copy's name, is among the upper-cased `names` of a group: its
// own copy would clear a copy of the group, or its rename would take a copy's name.
bool Occupies(const std::unordered_set<std::string>& names, const std::string& target_name) {
  return names.contains(UpperCase(target_name)) || names.contains(UpperCase(CopyNameOf(target_name)));
}

// Gives a copy without a name the installed file's name. Something that came to stand at that
// name after the directory was listed is replaced in one step, as any installed file is: the
// copy takes its temporary name first and is renamed over it. Repeated after a failure, it goes
// on from where it stopped.
Status NameUnnamedCopy(StagedCopy& copy) {
  TempFile& temp = *copy.temp;
  if (temp.unnamed()) {
    Status linked = temp.Keep(copy.leaf);
    if (linked.ok() || !IsAlreadyExists(linked.error())) return linked;
    if (!DeleteIfPresent(*copy.folder, temp.temp_name())) return linked;
    if (Status named = temp.NameAsTemporary(); !named.ok()) return named;
  }
  return temp.Keep(copy.leaf);
}

class InlineExecutor final : public GroupExecutor {
 public:
  void Start(GroupWork& work) override {
    while (work.Step()) {
    }
  }
  bool Ended() override { return true; }
  void Wait(bool) override {}
};

// The only thread of the run besides its own. It is stopped through its stop token, between
// steps, and joined before the group's copies are touched again.
class ThreadExecutor final : public GroupExecutor {
 public:
  ~ThreadExecutor() override { Wait(true); }

  void Start(GroupWork& work) override {
    ended_.store(false, std::memory_order_relaxed);
    try {
      thread_ = std::jthread([this, &work](std::stop_token stop) {
        while (!stop.stop_requested() && work.Step()) {
        }
        ended_.store(true, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the work is done at once.
      while (work.Step()) {
      }
      ended_.store(true, std::memory_order_release);
    }
  }
  bool Ended() override { return ended_.load(std::memory_order_acquire); }
  void Wait(bool stop) override {
    if (!thread_.joinable()) return;
    if (stop) thread_.request_stop();
    thread_.join();
  }

 private:
  std::jthread thread_;
  std::atomic<bool> ended_{true};
};

}  // namespace

std::unique_ptr<GroupExecutor> MakeInlineExecutor() { return std::make_unique<InlineExecutor>(); }

std::unique_ptr<GroupExecutor> MakeThreadExecutor() { return std::make_unique<ThreadExecutor>(); }

void DiscardCopy(StagedCopy& copy) {
  switch (copy.state) {
    case CopyState::kPlaced:
    case CopyState::kFailed:
    case CopyState::kDiscarded:
      return;
    case CopyState::kNamed:
      // A new file named beside the run; nothing stood there before.
      static_cast<void>(DeleteIfPresent(*copy.folder, copy.leaf));
      break;
    case CopyState::kOpen:
    case CopyState::kDurable:
      break;
  }
  copy.state = CopyState::kDiscarded;
  if (copy.temp == nullptr) return;
  // A copy kept under the installed file's name beside the run lost that name above; its file
  // is closed. Any other goes as any temporary does.
  if (copy.temp->settled()) {
    static_cast<void>(copy.temp->Close());
  } else {
    static_cast<void>(copy.temp->Discard());
  }
  copy.temp.reset();
}

namespace {

// The flush of `folder` among `flushes`, added at the end when it is not there yet.
FolderFlush& FlushOf(std::vector<FolderFlush>& flushes, Folder* folder) {
  auto it = std::find_if(flushes.begin(), flushes.end(),
                         [&](const FolderFlush& flush) { return flush.folder == folder; });
  if (it != flushes.end()) return *it;
  return flushes.emplace_back(FolderFlush{folder, {}, {}});
}

}  // namespace

std::vector<FolderFlush> FlushesOf(const std::vector<StagedCopy>& copies) {
  std::vector<FolderFlush> flushes;
  for (const StagedCopy& copy : copies) {
    FolderFlush& flush = FlushOf(flushes, copy.folder);
    if (File* unnamed = copy.unnamed()) {
      flush.unnamed.push_back(unnamed);
    } else {
      flush.names.push_back(copy.temp->temp_name());
    }
  }
  return flushes;
}

Status RunFlushes(const std::vector<FolderFlush>& flushes) {
  for (const FolderFlush& flush : flushes) {
    if (Status synced = flush.folder->SyncFiles(flush.names, flush.unnamed); !synced.ok()) {
      return synced;
    }
  }
  return OkStatus();
}

GroupWork::GroupWork(std::vector<StagedCopy>& copies) : flushes_(FlushesOf(copies)) {
  for (StagedCopy& copy : copies) {
    if (copy.unnamed() == nullptr) break;
    to_name_.push_back(&copy);
  }
}

bool GroupWork::Step() {
  if (!sync_done_) {
    synced_ = RunFlushes(flushes_);
    sync_done_ = true;
    return synced_.ok() && named_ < to_name_.size();
  }
  if (named_ >= to_name_.size()) return false;
  // Each copy named here is whole and durable, and naming it takes nothing from the run's work.
  StagedCopy& copy = *to_name_[named_];
  if (!copy.temp->Keep(copy.leaf).ok()) {
    to_name_.resize(named_);
    return false;
  }
  ++named_;
  return named_ < to_name_.size();
}

GroupPipeline::GroupPipeline(InstallContext& context, GroupLimits limits, GroupExecutor& executor,
                             FileInHand& in_hand)
    : context_(context), limits_(limits), executor_(executor), in_hand_(in_hand) {
  RunLeftovers::Current().SetStagedWork(this);
}

GroupPipeline::~GroupPipeline() {
  Cancel();
  RunLeftovers::Current().SetStagedWork(nullptr);
}

bool GroupPipeline::IsFull() const {
  return open_.copies.size() >= limits_.files || open_.bytes >= limits_.bytes ||
         std::chrono::steady_clock::now() - open_.since >= limits_.age;
}

// Volumes are vouched for in order and copies are staged in record order, so the copies that
// may take their names are the open group's first ones.
size_t GroupPipeline::VouchedInOpen() const {
  size_t vouched = 0;
  while (vouched < open_.copies.size() &&
         context_.stream.Vouches(open_.copies[vouched].volumes)) {
    ++vouched;
  }
  return vouched;
}

StepOutcome GroupPipeline::BeforeRecord(const std::string& target_name) {
  if (abandoned_) return StepOutcome::kAbandoned;
  if (in_flight_ && (executor_.Ended() || Occupies(in_flight_->names, target_name)) &&
      PlaceInFlight() == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  if (open_.copies.empty()) return StepOutcome::kDone;
  if (Occupies(open_.names, target_name)) {
    if (PlaceOpen() == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
    // A copy whose volume has not matched yet still holds the name; a sound package never names
    // one file twice.
    if (Occupies(open_.names, target_name)) context_.stream.EndDamaged();
    return StepOutcome::kDone;
  }
  // A full group whose last volume has not matched yet grows on until it has: at most the files
  // of one volume.
  if (IsFull() && VouchedInOpen() == open_.copies.size()) return HandOver();
  return StepOutcome::kDone;
}

void GroupPipeline::Add(StagedCopy copy) {
  if (abandoned_) {
    DiscardCopy(copy);
    return;
  }
  if (open_.copies.empty()) open_.since = std::chrono::steady_clock::now();
  open_.bytes += copy.bytes;
  open_.names.insert(UpperCase(copy.target_name));
  open_.names.insert(UpperCase(CopyNameOf(copy.target_name)));
  open_.copies.push_back(std::move(copy));
}

// The full open group goes in flight: its flush, and the names of its first new files, are made
// beside the run while the run stages the records after it. One group at most is in flight.
StepOutcome GroupPipeline::HandOver() {
  if (in_flight_ && PlaceInFlight() == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
  in_flight_ = std::move(open_);
  open_ = Group{};
  in_flight_->work = std::make_unique<GroupWork>(in_flight_->copies);
  executor_.Start(*in_flight_->work);
  return StepOutcome::kDone;
}

StepOutcome GroupPipeline::PlaceInFlight() {
  if (!in_flight_) return StepOutcome::kDone;
  executor_.Wait(false);
  placing_ = std::move(in_flight_);
  in_flight_.reset();
  const GroupWork& work = *placing_->work;
  for (size_t i = 0; i < placing_->copies.size(); ++i) {
    if (i < work.named()) {
      placing_->copies[i].state = CopyState::kNamed;
    } else if (work.synced().ok()) {
      placing_->copies[i].state = CopyState::kDurable;
    }
  }
  return PlaceTaken(&work);
}

// Places the open group's copies whose volumes have matched; the others stay staged, without
// their names and unlisted, until theirs has.
StepOutcome GroupPipeline::PlaceOpen() {
  if (PlaceInFlight() == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
  const size_t vouched = VouchedInOpen();
  if (vouched == 0) return StepOutcome::kDone;
  Group rest;
  if (vouched < open_.copies.size()) {
    rest.since = open_.since;
    for (size_t i = vouched; i < open_.copies.size(); ++i) {
      StagedCopy& copy = open_.copies[i];
      rest.bytes += copy.bytes;
      rest.names.insert(UpperCase(copy.target_name));
      rest.names.insert(UpperCase(CopyNameOf(copy.target_name)));
      rest.copies.push_back(std::move(copy));
    }
    open_.copies.resize(vouched);
  }
  placing_ = std::move(open_);
  open_ = std::move(rest);
  return PlaceTaken(nullptr);
}

// Puts the group being placed in its place, in record order, once its flush is done: `done` is
// the work made beside the run, if any. A copy whose flush was skipped is not known to be whole:
// it never takes the name of a file that is; a new file takes its name, and its content is made
// durable with the names, before the ledger.
StepOutcome GroupPipeline::PlaceTaken(const GroupWork* done) {
  busy_ = true;
  Group& group = *placing_;
  const StepOutcome synced = SyncUnderPolicy(group, done);
  StepOutcome outcome = synced;
  for (size_t i = 0; i < group.copies.size() && outcome != StepOutcome::kAbandoned; ++i) {
    StagedCopy& copy = group.copies[i];
    if (synced == StepOutcome::kSkipped && copy.replaces) {
      Fail(copy);
    } else {
      outcome = PlaceCopy(copy, synced == StepOutcome::kDone);
    }
  }
  if (outcome == StepOutcome::kAbandoned) {
    for (StagedCopy& copy : group.copies) DiscardCopy(copy);
    abandoned_ = true;
  }
  placing_.reset();
  in_hand_.copy = nullptr;
  busy_ = false;
  return outcome == StepOutcome::kAbandoned ? outcome : StepOutcome::kDone;
}

// Makes the group's copies durable under the error policy; a box names the group's first file.
// The flush made beside the run stands for the first try: Retry flushes again here.
StepOutcome GroupPipeline::SyncUnderPolicy(Group& group, const GroupWork* done) {
  if (done != nullptr && done->sync_done() && done->synced().ok()) return StepOutcome::kDone;
  const std::vector<FolderFlush> flushes = FlushesOf(group.copies);
  std::optional<Status> first;
  if (done != nullptr && done->sync_done()) first = done->synced();
  in_hand_.copy = &group.copies.front();
  const StepOutcome outcome = context_.runner.Run([&]() -> Status {
    if (first.has_value()) return *std::exchange(first, std::nullopt);
    return RunFlushes(flushes);
  });
  if (outcome == StepOutcome::kDone) {
    for (StagedCopy& copy : group.copies) copy.state = CopyState::kDurable;
  }
  return outcome;
}

// Gives one copy the installed file's name, unless the work beside the run did. The rename
// replaces the installed file in one step. When the file cannot be replaced at all (an access
// error: it is in use, protected, or its directory is), that is the file's own failure, told by
// its message and listed, and the run goes on; retrying would not help. Any other failure goes
// to the error policy, where Retry repeats the rename.
StepOutcome GroupPipeline::PlaceCopy(StagedCopy& copy, bool durable) {
  in_hand_.copy = &copy;
  if (copy.state != CopyState::kNamed) {
    std::unique_ptr<File> old_file = HoldOldFile(copy);
    std::optional<Error> in_use;
    const StepOutcome renamed = context_.runner.Run([&]() -> Status {
      in_use.reset();
      Status status = copy.made_unnamed ? NameUnnamedCopy(copy) : copy.temp->Keep(copy.leaf);
      if (!status.ok() && status.error().kind == ErrorKind::kAccess) {
        in_use = status.error();
        return OkStatus();
      }
      return status;
    });
    if (renamed == StepOutcome::kAbandoned) return renamed;
    if (in_use.has_value() && IsNameTooLong(*in_use)) {
      // Not in use: a name the system cannot hold there. The file fails as one that could not
      // be made.
      ShowDecompressionMessage(context_, CannotCreateFault(context_, copy.target_name, copy.target,
                                                           in_use->description));
    } else if (in_use.has_value()) {
      const std::string& system = context_.state.SystemName;
      context_.dialogs.ShowMessageBox(
          InUseMessage(copy.target_name, system, ProgramsHoldingFile(copy.target)), Icon::kError,
          Buttons::kOk, "Instalación de " + system);
    }
    if (in_use.has_value() || renamed == StepOutcome::kSkipped) {
      Fail(copy);
      return StepOutcome::kDone;
    }
    LetGo(std::move(old_file));
  }
  copy.state = CopyState::kPlaced;
  // Whole and durable under its name: nothing a failed close could lose.
  static_cast<void>(copy.temp->Close());
  copy.temp.reset();
  RunLeftovers::Current().NoteReplaced();
  if (!durable) unsynced_.push_back({copy.folder, copy.leaf, copy.target_name, copy.matched_index});
  renamed_any_ = true;
  context_.listing.NoteInstalled(copy.target_name);
  context_.folders.NoteNamed(*copy.folder);
  AppendToFiles(context_.view, " " + copy.target_name + kCrLf);
  ++context_.values.UpdatedCount;
  MoveFilesCaretToEnd(context_.view);
  return StepOutcome::kDone;
}

// The installed file that `copy` replaces, held across the rename so that the system's release of
// it (its eviction, the discard of its blocks) is made when the helper thread lets it go, while
// the run goes on with its next files, and not inside the rename. Nothing when nothing may stand
// there or the file system cannot hold it so. Holding changes no name and no flush.
std::unique_ptr<File> GroupPipeline::HoldOldFile(const StagedCopy& copy) {
  if (!copy.replaces) return nullptr;
  Result<std::unique_ptr<File>> held = copy.folder->HoldForRelease(copy.leaf);
  return held.ok() ? std::move(*held) : nullptr;
}

void GroupPipeline::LetGo(std::unique_ptr<File> old_file) {
  if (old_file == nullptr) return;
  if (!release_) {
    try {
      release_.emplace();
    } catch (const std::system_error&) {
      // No thread to be had: the old file is let go here, as without a hold.
      return;
    }
  }
  release_->Release(std::move(old_file));
}

// The installed file is as it was: the record failed, and its new version goes.
void GroupPipeline::Fail(StagedCopy& copy) {
  DiscardCopy(copy);
  copy.state = CopyState::kFailed;
  AppendToFiles(context_.view, "ERROR" + std::string(": ") + copy.target_name + kCrLf);
  RecordFailed(context_, copy.target_name, copy.matched_index);
}

StepOutcome GroupPipeline::Finish() {
  if (abandoned_) return StepOutcome::kAbandoned;
  // Every volume whose bytes were used has matched before the last files take their names; a
  // volume that does not ends the program as damaged, and its files never take theirs.
  if (context_.stream.ConfirmVolumesUsed() == StepOutcome::kAbandoned ||
      PlaceOpen() == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  const StepOutcome flushed = FlushPlaced();
  // No old file is still held when the ledger is written.
  if (release_) release_->Drain();
  return flushed;
}

// Makes the files placed so far, and their names, durable, before the ledger records them, so
// that it never lists a file whose content a crash could still lose. A flush that was skipped
// leaves the files whose content it was to make durable without their package date, and the run
// ends with errors: they are tried again by the next run.
StepOutcome GroupPipeline::FlushPlaced() {
  if (!renamed_any_) return StepOutcome::kDone;
  // The target directory first, whose entries change with every file placed there and every
  // folder made there; then each folder of a placed file whose content is not yet durable.
  std::vector<FolderFlush> flushes{FolderFlush{&context_.folders.root(), {}, {}}};
  for (const Unsynced& file : unsynced_) FlushOf(flushes, file.folder).names.push_back(file.leaf);
  busy_ = true;
  const StepOutcome outcome = context_.runner.Run([&]() -> Status {
    Status synced = RunFlushes(flushes);
    // The names taken inside folders, and the folders made, are durable too.
    if (synced.ok()) synced = context_.folders.SyncNamed();
    return synced;
  });
  busy_ = false;
  if (outcome == StepOutcome::kSkipped) {
    for (const Unsynced& file : unsynced_) RecordFailed(context_, file.target_name, file.matched_index);
    context_.values.AnyFailed = true;
  }
  if (outcome != StepOutcome::kAbandoned) {
    unsynced_.clear();
    renamed_any_ = false;
  }
  return outcome;
}

void GroupPipeline::Cancel() {
  in_hand_.copy = nullptr;
  if (in_flight_) {
    executor_.Wait(true);
    const size_t named = in_flight_->work->named();
    for (size_t i = 0; i < named; ++i) in_flight_->copies[i].state = CopyState::kNamed;
  }
  for (std::optional<Group>* group : {&placing_, &in_flight_}) {
    if (!*group) continue;
    for (StagedCopy& copy : (*group)->copies) DiscardCopy(copy);
    group->reset();
  }
  for (StagedCopy& copy : open_.copies) DiscardCopy(copy);
  open_ = Group{};
}

bool GroupPipeline::Settle() {
  if (busy_ || abandoned_) return false;
  bool changed = false;
  if (in_flight_ || VouchedInOpen() > 0) {
    static_cast<void>(PlaceOpen());
    changed = true;
  }
  // The files replaced so far are let go, which gives their room on the disk back.
  if (release_ && release_->Drain()) changed = true;
  return changed;
}

}  // namespace actualiza
