#include "update/install_record.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/run_leftovers.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "update/gunzip.h"

namespace actualiza {
namespace {

// What the list and the messages keep of the decompression's error text.
constexpr size_t kErrorTextLimit = 256;
// The leading characters of the decompression's error texts that messages leave out.
constexpr size_t kErrorTextSkipped = 22;

// The new copy of a record, opened for writing. Its writes and its close run under the run's
// error policy: Retry repeats the write of the output still pending (from where the file ends, so
// that no byte is stored twice) or the close; Cancel after another error fails the file, and
// after a path or file access error abandons the run. Writes are not tried again once one has
// failed.
class PolicyCopy final : public File {
 public:
  PolicyCopy(std::unique_ptr<File> file, StepRunner& runner)
      : file_(std::move(file)), runner_(runner) {}

  Result<size_t> ReadAt(uint64_t, std::span<std::byte>) override {
    return MakeError(OwnError::kInvalidArgument);
  }

  Status Write(std::span<const std::byte> data) override {
    if (failed_) return *failed_;
    bool repeated = false;
    Error last;
    const StepOutcome outcome = runner_.Run([&]() -> Status {
      std::span<const std::byte> rest = data;
      if (repeated) {
        Result<uint64_t> length = file_->Length();
        if (!length.ok()) return last = length.error();
        if (*length < written_ || *length - written_ > data.size()) {
          return last = MakeError(OwnError::kBadPosition);
        }
        rest = rest.subspan(static_cast<size_t>(*length - written_));
      }
      repeated = true;
      Status status = file_->Write(rest);
      if (!status.ok()) last = status.error();
      return status;
    });
    if (outcome == StepOutcome::kDone) {
      written_ += data.size();
      return OkStatus();
    }
    abandoned_ = outcome == StepOutcome::kAbandoned;
    failed_ = last;
    return last;
  }

  Result<uint64_t> Length() override { return written_; }
  Status Sync() override { return file_->Sync(); }

  // Closes under the policy. A failed close releases the file all the same, so a repeated close
  // has nothing left to do.
  StepOutcome CloseUnderPolicy(std::optional<Error>& failure) {
    bool released = false;
    return runner_.Run([&]() -> Status {
      if (released) return OkStatus();
      released = true;
      Status status = file_->Close();
      if (!status.ok()) failure = status.error();
      return status;
    });
  }

  Status Close() override { return file_->Close(); }

  // Hands the file over, still open.
  std::unique_ptr<File> Release() { return std::move(file_); }

  bool abandoned() const { return abandoned_; }

 private:
  std::unique_ptr<File> file_;
  StepRunner& runner_;
  uint64_t written_ = 0;
  std::optional<Error> failed_;
  bool abandoned_ = false;
};

// What the stream writes to: the record's data, inflated into the copy. A write fails only when
// the copy's own write was abandoned, which ends the copy at once.
class InflatingSink final : public File {
 public:
  explicit InflatingSink(std::unique_ptr<PolicyCopy> copy)
      : copy_(copy.get()), inflater_(std::move(copy)) {}

  Result<size_t> ReadAt(uint64_t, std::span<std::byte>) override {
    return MakeError(OwnError::kInvalidArgument);
  }
  Status Write(std::span<const std::byte> data) override {
    static_cast<void>(inflater_.Write(data));
    if (copy_->abandoned()) return MakeError(OwnError::kShortWrite);
    return OkStatus();
  }
  Result<uint64_t> Length() override { return inflater_.Length(); }
  Status Sync() override { return inflater_.Sync(); }
  Status Close() override { return inflater_.Close(); }

  // The member's fault or the first failed write, as an error text; nothing when whole.
  std::optional<std::string> Finish() { return inflater_.Finish(); }
  PolicyCopy& copy() { return *copy_; }

 private:
  PolicyCopy* copy_;
  GunzipWriter inflater_;
};

// Lists the target directory once, before the run's first record: a name missing from that
// listing, and not installed since, needs no look on the disk, which saves two look-ups of every
// new file in a large directory. Without a listing every name is looked at.
void ListTargetDirectory(InstallContext& context) {
  RunValues& values = context.values;
  if (values.ListingTried) return;
  values.ListingTried = true;
  Result<std::vector<std::string>> names = context.file_system.ListNames(context.state.TargetDir);
  if (!names.ok()) return;
  std::unordered_set<std::string>& listed = values.ListedNames.emplace();
  listed.reserve(names->size());
  for (const std::string& name : *names) listed.insert(UpperCase(name));
}

// Whether something may stand at `name` in the target directory. Names are compared upper-cased,
// so that a system that ignores letter case finds the names it would open.
bool MayStand(const RunValues& values, const std::string& name) {
  // Folders: the listing is of the target directory alone; a name in a folder is looked at.
  if (!values.ListedNames || name.find('\\') != std::string::npos) return true;
  const std::string key = UpperCase(name);
  return values.ListedNames->contains(key) || values.InstalledNames.contains(key);
}

// One record on its way to its temporary name. Each step either goes on, makes the file fail on
// its own (told by the decompression message), or abandons the run; whatever the record created
// is removed when it does not reach the staged group.
class RecordStaging {
 public:
  enum class Next { kGoOn, kFileFailed, kAbandoned };

  RecordStaging(InstallContext& context, const std::string& record_name)
      : context_(context),
        fs_(context.file_system),
        target_name_(RecordTargetName(record_name)),
        target_(JoinTargetPath(context.state.TargetDir, target_name_)),
        compressed_name_(record_name),
        compressed_(JoinTargetPath(context.state.TargetDir, record_name)),
        copy_path_(
            JoinTargetPath(context.state.TargetDir, WithoutLastCharacters(record_name, 3))) {}

  ~RecordStaging() {
    if (staged_) return;
    if (sink_ != nullptr) static_cast<void>(sink_->Close());
    sink_.reset();
    if (created_) RemoveCopy();
  }

  // This program never writes the record's compressed name ("X.BAK.gz"), but a file that an
  // interrupted run of an earlier installer left there is removed before the record is
  // installed; what cannot be removed there ends the program.
  void ClearStaleCompressedCopy() {
    if (!MayStand(context_.values, compressed_name_)) return;
    if (DeleteIfPresent(fs_, compressed_)) return;
    context_.dialogs.ShowMessageBox(
        "Error al tratar de eliminar: " + compressed_ + kCr +
            "Favor de cerrar todas las aplicaciones antes de correr la actualización",
        Icon::kError, Buttons::kOk, std::nullopt);
    context_.stream.Close();
    context_.dialogs.EndProgram(ExitStatus::kFailure);
  }

  // Whether the new version replaces an installed file. A probe, like a listing of files, leaves
  // hidden names out, so such a name may hide an installed file; a failed probe may too.
  void LookAtInstalledFile() {
    // Folders: whether the file is hidden is told by its own name, the last part.
    const bool hidden = target_name_[target_name_.rfind('\\') + 1] == '.';
    if (!hidden && !MayStand(context_.values, target_name_)) return;
    Result<PathKind> standing = fs_.Probe(target_);
    replaces_ = !standing.ok() || *standing != PathKind::kNone || hidden;
  }

  // A file that did not stand in the directory gets a copy without a name where the file system
  // can make one: it takes the file's name in one step once it is whole and durable, and no
  // temporary name is made or removed. A crash leaves nothing of it behind. Where such a copy
  // cannot be made, the copy is created under its temporary name.
  //
  // That copy is created new, never through something that stands at its name: what an
  // interrupted run left there is cleared first, and only when the creation finds the name
  // taken, which saves a removal for every file. A name that cannot be cleared, or cannot exist,
  // fails the file.
  Next CreateCopy() {
    if (!replaces_ && !MayStand(context_.values, copy_name())) {
      Result<std::unique_ptr<File>> unnamed = fs_.CreateUnnamed(context_.state.TargetDir);
      if (unnamed.ok()) {
        unnamed_ = true;
        sink_ = std::make_unique<InflatingSink>(
            std::make_unique<PolicyCopy>(std::move(*unnamed), context_.runner));
        return Next::kGoOn;
      }
    }
    std::optional<Error> failure;
    bool cleared = false;
    const StepOutcome outcome = context_.runner.Run([&]() -> Status {
      Result<std::unique_ptr<File>> created = fs_.CreateExclusive(copy_path_);
      if (!created.ok() && !cleared && IsAlreadyExists(created.error())) {
        cleared = true;
        if (!DeleteIfPresent(fs_, copy_path_)) {
          failure = created.error();
          return OkStatus();
        }
        created = fs_.CreateExclusive(copy_path_);
      }
      if (!created.ok()) {
        failure = created.error();
        if (IsNameTooLong(created.error())) return OkStatus();
        return created.error();
      }
      failure.reset();
      created_ = true;
      RunLeftovers::Current().Created(copy_path_);
      sink_ = std::make_unique<InflatingSink>(
          std::make_unique<PolicyCopy>(std::move(*created), context_.runner));
      return OkStatus();
    });
    if (outcome == StepOutcome::kAbandoned) return Next::kAbandoned;
    if (sink_ != nullptr) return Next::kGoOn;
    fault_ = std::string(kGunzipErrorPrefix) + "no se puede crear " + copy_path_ + ": " +
             (failure ? failure->description : std::string());
    return Next::kFileFailed;
  }

  // The record's data is inflated on its way from the package, in one pass.
  Next InflateData(int32_t data_length) {
    if (sink_ == nullptr) return Next::kFileFailed;
    if (context_.stream.CopyRecordDataGuarded(data_length, *sink_) == StepOutcome::kAbandoned) {
      return Next::kAbandoned;
    }
    fault_ = sink_->Finish();
    return fault_ ? Next::kFileFailed : Next::kGoOn;
  }

  // A copy without a name stays open until it takes its name: closed, it would vanish.
  Next CloseCopy() {
    if (sink_ == nullptr) return Next::kGoOn;
    if (unnamed_) {
      unnamed_file_ = sink_->copy().Release();
      sink_.reset();
      return Next::kGoOn;
    }
    std::optional<Error> failure;
    const StepOutcome outcome = sink_->copy().CloseUnderPolicy(failure);
    sink_.reset();
    if (outcome == StepOutcome::kAbandoned) return Next::kAbandoned;
    if (outcome == StepOutcome::kSkipped) {
      fault_ = std::string(kGunzipErrorPrefix) + "no se puede cerrar " + copy_path_ + ": " +
               (failure ? failure->description : std::string());
      return Next::kFileFailed;
    }
    return Next::kGoOn;
  }

  // The new version keeps what the installed one was allowed to be, and whose it was: a program
  // stays executable, and a file of the application's user stays that user's.
  Next TakeInstalledFileAttributes() {
    if (!replaces_) return Next::kGoOn;
    const StepOutcome outcome =
        context_.runner.Run([&] { return fs_.CopyPermissions(target_, copy_path_); });
    return outcome == StepOutcome::kAbandoned ? Next::kAbandoned : Next::kGoOn;
  }

  // The closed copy joins the group that is put in place together.
  void JoinGroup(int matched_index) {
    StagedCopy staged{target_name_, target_,  copy_path_,
                      replaces_,    matched_index, length_,
                      std::move(unnamed_file_)};
    RunValues& values = context_.values;
    if (values.Staged.empty()) values.StagedSince = std::chrono::steady_clock::now();
    values.StagedBytes += length_;
    values.StagedNames.insert(UpperCase(target_name_));
    values.StagedNames.insert(UpperCase(target_name_ + ".BAK"));
    values.Staged.push_back(std::move(staged));
    staged_ = true;
  }

  // The file failed on its own: its message, and its copy goes.
  void FailWithDecompressionMessage() {
    RunValues& values = context_.values;
    values.GunzipErrorText = fault_->substr(0, CharacterOffset(*fault_, kErrorTextLimit));
    const std::string& text = values.GunzipErrorText;
    context_.dialogs.ShowMessageBox(
        "Error al tratar de descomprimir el archivo: " +
            text.substr(CharacterOffset(text, kErrorTextSkipped)) + kCr +
            "Favor de cerrar las todas las aplicaciones de " + context_.state.SystemName +
            " antes de correr la actualización",
        Icon::kError, Buttons::kOk, "Instalación de " + context_.state.SystemName);
  }

  const std::string& target_name() const { return target_name_; }
  // The name of the copy beside the installed file, "X.BAK" for "X".
  std::string copy_name() const { return target_name_ + ".BAK"; }
  const std::string& target() const { return target_; }
  void NoteLength() {
    Result<uint64_t> length = sink_->copy().Length();
    length_ = length.ok() ? *length : 0;
  }

 private:
  void RemoveCopy() {
    if (DeleteIfPresent(fs_, copy_path_)) RunLeftovers::Current().Settled(copy_path_);
  }

  InstallContext& context_;
  FileSystem& fs_;
  const std::string target_name_;
  const std::string target_;
  const std::string compressed_name_;
  const std::string compressed_;
  const std::string copy_path_;
  bool replaces_ = false;
  bool created_ = false;
  bool unnamed_ = false;
  bool staged_ = false;
  uint64_t length_ = 0;
  std::unique_ptr<InflatingSink> sink_;
  std::unique_ptr<File> unnamed_file_;
  std::optional<std::string> fault_;
};

// Removes a staged copy that will not take its name. A copy without a name vanishes when closed.
void RemoveStaged(FileSystem& fs, const StagedCopy& staged) {
  if (staged.unnamed != nullptr) {
    static_cast<void>(staged.unnamed->Close());
    if (!staged.named_as_copy) return;
  }
  if (DeleteIfPresent(fs, staged.copy)) RunLeftovers::Current().Settled(staged.copy);
}

// Gives a copy without a name the installed file's name. Something that came to stand at that
// name after the directory was listed is replaced in one step, as any installed file is: the
// copy takes its temporary name first and is renamed over it. Repeated after a failure, it goes
// on from where it stopped.
Status NameUnnamedCopy(FileSystem& fs, StagedCopy& staged) {
  if (!staged.named_as_copy) {
    Status linked = staged.unnamed->Link(staged.target);
    if (linked.ok() || !IsAlreadyExists(linked.error())) return linked;
    if (!DeleteIfPresent(fs, staged.copy)) return linked;
    if (Status named = staged.unnamed->Link(staged.copy); !named.ok()) return named;
    staged.named_as_copy = true;
    RunLeftovers::Current().Created(staged.copy);
  }
  return fs.Rename(staged.copy, staged.target);
}

}  // namespace

bool DeleteIfPresent(FileSystem& file_system, const std::string& path) {
  // Removing looks at the name itself, never through a link, and reaches what a listing leaves
  // out (hidden names); a failed removal is harmless only when nothing stands at the path. A
  // name too long for the file system cannot stand there at all.
  Status removed = file_system.Remove(path);
  if (removed.ok() || IsNotFound(removed.error()) || IsNameTooLong(removed.error())) return true;
  Result<PathKind> kind = file_system.Probe(path);
  return kind.ok() && *kind == PathKind::kNone;
}

StepOutcome StageRecord(InstallContext& context, const std::string& record_name,
                        int32_t data_length) {
  using Next = RecordStaging::Next;
  // A name that could lead out of the target directory is damage, reported before anything of
  // the record is written.
  if (!IsSafeRecordName(record_name)) context.stream.EndDamaged();

  ListTargetDirectory(context);
  // Folders: those of the name stand as directories, none of them a link, before anything of
  // the record is written or removed there. A folder that cannot be made fails the file below.
  if (context.runner.Run([&] {
        return context.values.Folders.Prepare(context.file_system, context.state.TargetDir,
                                              RecordTargetName(record_name));
      }) == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  RecordStaging record(context, record_name);
  context.view.SetDescripcion("Descomprimiendo:" + std::string(kCr) + record.target());
  record.ClearStaleCompressedCopy();
  record.LookAtInstalledFile();

  Next next = record.CreateCopy();
  if (next == Next::kGoOn) {
    next = record.InflateData(data_length);
  } else if (next == Next::kFileFailed) {
    // Without a copy the record's data is passed over.
    if (context.stream.SkipRecordData(data_length) == StepOutcome::kAbandoned) {
      return StepOutcome::kAbandoned;
    }
  }
  if (next == Next::kGoOn) record.NoteLength();
  if (next == Next::kGoOn || next == Next::kFileFailed) {
    // The copy is released whatever became of its data.
    if (Next closed = record.CloseCopy(); closed != Next::kGoOn && next == Next::kGoOn) {
      next = closed;
    }
  }
  if (next == Next::kGoOn) next = record.TakeInstalledFileAttributes();

  switch (next) {
    case Next::kAbandoned:
      return StepOutcome::kAbandoned;
    case Next::kFileFailed:
      record.FailWithDecompressionMessage();
      RecordFailed(context, record.target_name(), context.values.MatchedIndex);
      return StepOutcome::kDone;
    case Next::kGoOn:
      record.JoinGroup(context.values.MatchedIndex);
      return StepOutcome::kDone;
  }
  return StepOutcome::kDone;
}

namespace {

// Whether `target_name`, or its copy's name, is among the upper-cased `names` of a group: its
// own copy would clear a copy of the group, or its rename would take a copy's name.
bool Occupies(const std::unordered_set<std::string>& names, const std::string& target_name) {
  return names.contains(UpperCase(target_name)) || names.contains(UpperCase(target_name + ".BAK"));
}

bool IsFull(const RunValues& values, const GroupLimits& limits) {
  return values.Staged.size() >= limits.files || values.StagedBytes >= limits.bytes ||
         std::chrono::steady_clock::now() - values.StagedSince >= limits.age;
}

// The staged group, taken out of the run's values, which start a new one.
//
// Every copy reaches the disk before it takes its name, so that a crash never leaves a truncated
// file under an installed name: neither where a whole one stood, nor where there was none (a
// file system that allocates blocks late could otherwise show a new file empty after a power
// cut). The whole group is made durable by one flush, which costs about what one file's would.
SyncingGroup TakeStagedGroup(RunValues& values) {
  SyncingGroup group;
  group.copies = std::move(values.Staged);
  group.names = std::move(values.StagedNames);
  values.Staged.clear();
  values.StagedNames.clear();
  values.StagedBytes = 0;
  for (const StagedCopy& staged : group.copies) {
    if (staged.unnamed != nullptr) {
      group.durable_unnamed.push_back(staged.unnamed.get());
    } else {
      group.durable.push_back(staged.copy);
    }
  }
  return group;
}

// Makes the group's copies durable under the error policy. `first` is the result of a
// sync already made, which stands for the first try: Retry repeats the sync here.
StepOutcome SyncUnderPolicy(InstallContext& context, const SyncingGroup& group,
                            std::optional<Status> first) {
  if (group.durable.empty() && group.durable_unnamed.empty()) return StepOutcome::kDone;
  return context.runner.Run([&]() -> Status {
    if (first.has_value()) {
      Status made = std::move(*first);
      first.reset();
      return made;
    }
    return context.file_system.SyncFiles(context.state.TargetDir, group.durable,
                                         group.durable_unnamed);
  });
}

// Renames each copy of a group over its installed file, in record order, after the group's sync
// ended as `synced`; the first `named` copies took their names on the group's own thread.
StepOutcome PlaceGroup(InstallContext& context, SyncingGroup& syncing, StepOutcome synced,
                       size_t named) {
  std::vector<StagedCopy>& group = syncing.copies;
  RunValues& values = context.values;
  FileSystem& fs = context.file_system;
  const std::string title = "Instalación de " + context.state.SystemName;
  if (synced == StepOutcome::kAbandoned) {
    for (const StagedCopy& staged : group) RemoveStaged(fs, staged);
    return StepOutcome::kAbandoned;
  }

  for (size_t i = 0; i < group.size(); ++i) {
    StagedCopy& staged = group[i];
    // A copy whose sync was skipped is not known to be whole: it never takes the name of a file
    // that is.
    bool failed = synced == StepOutcome::kSkipped && staged.replaces;
    if (!failed && i >= named) {
      // The rename replaces the installed file in one step. When the file cannot be replaced at
      // all (an access error: it is in use, protected, or its directory is), that is the file's
      // own failure, told by its message and listed, and the run goes on; retrying would not
      // help. Any other failure goes to the error policy, where Retry repeats the rename.
      std::optional<Error> in_use;
      const StepOutcome renamed = context.runner.Run([&]() -> Status {
        in_use.reset();
        Status status = staged.unnamed != nullptr ? NameUnnamedCopy(fs, staged)
                                                  : fs.Rename(staged.copy, staged.target);
        if (!status.ok() && status.error().kind == ErrorKind::kAccess) {
          in_use = status.error();
          return OkStatus();
        }
        return status;
      });
      if (renamed == StepOutcome::kAbandoned) {
        for (size_t j = i; j < group.size(); ++j) RemoveStaged(fs, group[j]);
        return StepOutcome::kAbandoned;
      }
      if (in_use.has_value()) {
        context.dialogs.ShowMessageBox("Error al tratar de actualizar: " + staged.target_name +
                                           " esta siendo usado por otra persona o programa" + kCr +
                                           "Favor de cerrar las todas las aplicaciones de " +
                                           context.state.SystemName +
                                           " antes de ejecutar la actualización",
                                       Icon::kError, Buttons::kOk, title);
      }
      failed = in_use.has_value() || renamed == StepOutcome::kSkipped;
    }
    if (failed) {
      // The installed file is as it was: the record failed, and its new version goes.
      RemoveStaged(fs, staged);
      AppendToFiles(context.view, "ERROR" + std::string(": ") + staged.target_name + kCrLf);
      RecordFailed(context, staged.target_name, staged.matched_index);
      continue;
    }
    RunLeftovers::Current().Settled(staged.copy);
    if (staged.unnamed != nullptr) {
      // Whole and durable under its name: nothing a failed close could lose.
      static_cast<void>(staged.unnamed->Close());
    }
    RunLeftovers::Current().NoteReplaced();
    // The new name is made durable by SyncInstalledFiles, and so is a new file's content when
    // the group's sync was skipped.
    if (synced != StepOutcome::kDone) values.UnsyncedFiles.push_back(staged.target);
    values.RenamedAny = true;
    values.Folders.NoteNamed(staged.target_name);  // Folders: made durable before the ledger.
    values.InstalledNames.insert(UpperCase(staged.target_name));
    AppendToFiles(context.view, " " + staged.target_name + kCrLf);
    ++values.UpdatedCount;
    MoveFilesCaretToEnd(context.view);
  }
  return StepOutcome::kDone;
}

// Puts the group handed over in place, once its thread is done: a sync that failed goes to the
// error policy as a first try that failed.
StepOutcome PlaceSyncedGroup(InstallContext& context) {
  SyncingGroup group = std::move(*context.values.Syncing);
  context.values.Syncing.reset();
  RunLeftovers::Current().SetWorkToStop(nullptr);
  std::optional<Status> made;
  size_t named = 0;
  if (group.synced.valid()) {
    GroupSync done = group.synced.get();
    made = std::move(done.synced);
    named = done.named;
  }
  const StepOutcome synced = SyncUnderPolicy(context, group, std::move(made));
  return PlaceGroup(context, group, synced, named);
}

// Stops the thread of the group handed over from naming more copies, waits for it, and removes
// the new files it named: the list never showed them. The group's copies are left as they are.
void UndoNamesGivenBeside(FileSystem& fs, SyncingGroup& group) {
  if (group.stop != nullptr) group.stop->store(true);
  if (!group.synced.valid()) return;
  const size_t named = group.synced.get().named;
  for (size_t i = 0; i < named; ++i) {
    static_cast<void>(DeleteIfPresent(fs, group.copies[i].target));
  }
}

bool SyncIsDone(const SyncingGroup& group) {
  return !group.synced.valid() ||
         group.synced.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Hands the full staged group over: its sync runs on a thread of its own while the run goes on
// with the next records, and its copies take their names once it is done. That thread also gives
// the group's first copies their names, as far as they are new files without a name, in record
// order: each is whole and durable by then, and naming it takes nothing from the run's own work.
// It stops at the first copy that fails to take its name; that copy, and the rest, take theirs on
// the run's thread, under the error policy. On a file system that cannot sync alongside its other
// calls, the group is put in place at once.
StepOutcome HandOverStagedGroup(InstallContext& context) {
  RunValues& values = context.values;
  if (values.Syncing && PlaceSyncedGroup(context) == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  FileSystem& fs = context.file_system;
  if (!fs.SyncsAlongsideOtherCalls()) return PlaceStagedGroup(context);
  SyncingGroup group = TakeStagedGroup(values);
  std::vector<std::pair<File*, std::string>> to_name;
  for (const StagedCopy& staged : group.copies) {
    if (staged.unnamed == nullptr) break;
    to_name.emplace_back(staged.unnamed.get(), staged.target);
  }
  group.stop = std::make_shared<std::atomic<bool>>(false);
  try {
    group.synced = std::async(
        std::launch::async, [&fs, directory = context.state.TargetDir, durable = group.durable,
                             unnamed = group.durable_unnamed, to_name = std::move(to_name),
                             stop = group.stop] {
          GroupSync done{fs.SyncFiles(directory, durable, unnamed)};
          if (!done.synced.ok()) return done;
          for (const auto& [file, target] : to_name) {
            if (stop->load() || !file->Link(target).ok()) break;
            ++done.named;
          }
          return done;
        });
  } catch (const std::system_error&) {
    // No thread to be had: the sync is left to the first try under the policy.
  }
  values.Syncing = std::move(group);
  // Should the program end meanwhile, the new files the group's thread named, never listed, go
  // with the run's temporaries.
  RunLeftovers::Current().SetWorkToStop([&fs, &values] {
    if (values.Syncing) UndoNamesGivenBeside(fs, *values.Syncing);
  });
  return StepOutcome::kDone;
}

}  // namespace

StepOutcome MakeRoomForRecord(InstallContext& context, const std::string& target_name,
                              const GroupLimits& limits) {
  RunValues& values = context.values;
  if (values.Syncing &&
      (SyncIsDone(*values.Syncing) || Occupies(values.Syncing->names, target_name)) &&
      PlaceSyncedGroup(context) == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  if (values.Staged.empty()) return StepOutcome::kDone;
  if (Occupies(values.StagedNames, target_name)) return PlaceStagedGroup(context);
  if (IsFull(values, limits)) return HandOverStagedGroup(context);
  return StepOutcome::kDone;
}

StepOutcome PlaceStagedGroup(InstallContext& context) {
  RunValues& values = context.values;
  if (values.Syncing && PlaceSyncedGroup(context) == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  if (values.Staged.empty()) return StepOutcome::kDone;
  SyncingGroup group = TakeStagedGroup(values);
  return PlaceGroup(context, group, SyncUnderPolicy(context, group, std::nullopt), 0);
}

void DiscardStagedGroup(InstallContext& context) {
  RunValues& values = context.values;
  if (values.Syncing) {
    RunLeftovers::Current().SetWorkToStop(nullptr);
    UndoNamesGivenBeside(context.file_system, *values.Syncing);
    for (const StagedCopy& staged : values.Syncing->copies) {
      RemoveStaged(context.file_system, staged);
    }
    values.Syncing.reset();
  }
  for (const StagedCopy& staged : TakeStagedGroup(values).copies) {
    RemoveStaged(context.file_system, staged);
  }
}

StepOutcome SyncInstalledFiles(InstallContext& context) {
  RunValues& values = context.values;
  if (!values.RenamedAny) return StepOutcome::kDone;
  StepOutcome outcome = context.runner.Run([&]() -> Status {
    Status synced =
        context.file_system.SyncFiles(context.state.TargetDir, values.UnsyncedFiles, {});
    // Folders: the names taken inside them, and the folders made, are durable too.
    if (synced.ok()) {
      synced = values.Folders.SyncNamed(context.file_system, context.state.TargetDir);
    }
    return synced;
  });
  if (outcome != StepOutcome::kAbandoned) {
    values.UnsyncedFiles.clear();
    values.RenamedAny = false;
  }
  return outcome;
}

void RecordFailed(InstallContext& context, const std::string& target_name, int matched_index) {
  // The entry that decided about the record gets its old date back, and so does every entry
  // that names the failed file, whichever entry decided (an entry with an empty name decides
  // about every record that it follows in the table).
  FileTable& table = context.state.FileTable;
  if (matched_index != 0) table[matched_index].PackageDate = table[matched_index].InstalledDate;
  const std::string key = UpperCase(target_name);
  for (int i = 1; i <= table.LastIndex(); ++i) {
    FileEntry& entry = table[i];
    if (!entry.Name.empty() && UpperCase(entry.Name) == key) {
      entry.PackageDate = entry.InstalledDate;
    }
  }
  context.values.AnyFailed = true;
}

void AppendToFiles(ProgressView& view, const std::string& text) { view.AppendFilesText(text); }

void MoveFilesCaretToEnd(ProgressView& view) { view.MoveFilesCaretToEnd(); }

}  // namespace actualiza
