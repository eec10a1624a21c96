#include "update/install_record.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/run_leftovers.h"
#include "core/temp_file.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "update/gunzip.h"
#include "update/inflate_ahead.h"

namespace actualiza {
namespace {

// The new copy of a record, opened for writing. Its writes and its close run under the run's
// error policy: Retry repeats the write of the output still pending (from where the file ends, so
// that no byte is stored twice) or the close; Cancel after another error fails the file, and
// after a path or file access error abandons the run. Writes are not tried again once one has
// failed.
class PolicyCopy final : public File {
 public:
  PolicyCopy(TempFile& temp, StepRunner& runner) : temp_(temp), runner_(runner) {}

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
        Result<uint64_t> length = file().Length();
        if (!length.ok()) return last = length.error();
        if (*length < written_ || *length - written_ > data.size()) {
          return last = MakeError(OwnError::kBadPosition);
        }
        rest = rest.subspan(static_cast<size_t>(*length - written_));
      }
      repeated = true;
      Status status = file().Write(rest);
      if (!status.ok()) last = status.error();
      return status;
    });
    return Settle(outcome, data.size(), last);
  }

  // A positioned write under the same policy; Retry writes the same bytes at the same place.
  Status WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    if (failed_) return *failed_;
    Error last;
    const StepOutcome outcome = runner_.Run([&]() -> Status {
      Status status = file().WriteAt(offset, data);
      if (!status.ok()) last = status.error();
      return status;
    });
    return Settle(outcome, data.size(), last);
  }
  void StartWriteback(uint64_t offset, uint64_t length) override {
    file().StartWriteback(offset, length);
  }

  Result<uint64_t> Length() override { return written_; }
  Status Sync() override { return file().Sync(); }

  // Closes under the policy. A failed close releases the file all the same, so a repeated close
  // has nothing left to do.
  StepOutcome CloseUnderPolicy(std::optional<Error>& failure) {
    bool released = false;
    return runner_.Run([&]() -> Status {
      if (released) return OkStatus();
      released = true;
      Status status = temp_.Close();
      if (!status.ok()) failure = status.error();
      return status;
    });
  }

  Status Close() override { return temp_.Close(); }

  bool abandoned() const { return abandoned_; }

 private:
  File& file() { return temp_.file(); }

  // What a write of `size` bytes under the policy came to: done, or failed with `last` for good,
  // the run abandoned when the person chose so.
  Status Settle(StepOutcome outcome, size_t size, const Error& last) {
    if (outcome == StepOutcome::kDone) {
      written_ += size;
      return OkStatus();
    }
    abandoned_ = outcome == StepOutcome::kAbandoned;
    failed_ = last;
    return last;
  }

  TempFile& temp_;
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

// What the stream writes to when the record was inflated ahead: each byte it hands over is
// compared with the byte the content was inflated from. While they agree nothing is inflated, and
// at the end the content is written to the copy in the writes the inflater would make; at the
// first byte that differs, or a length that does, the record goes to the inflater after all, from
// its first byte, as if nothing had been inflated ahead.
class ComparingSink final : public File {
 public:
  ComparingSink(InflatingSink& inflating, const InflatedAhead& ahead)
      : inflating_(inflating), ahead_(ahead) {}

  Result<size_t> ReadAt(uint64_t, std::span<std::byte>) override {
    return MakeError(OwnError::kInvalidArgument);
  }
  Status Write(std::span<const std::byte> data) override {
    if (!differed_) {
      const std::span<const std::byte> expected(ahead_.compressed);
      if (compared_ + data.size() <= expected.size() &&
          std::equal(data.begin(), data.end(), expected.begin() + compared_)) {
        compared_ += data.size();
        return OkStatus();
      }
      Differ();
    }
    return inflating_.Write(data);
  }
  Result<uint64_t> Length() override { return inflating_.Length(); }
  Status Sync() override { return inflating_.Sync(); }
  Status Close() override { return inflating_.Close(); }

  // The member's fault or the first failed write, as the inflater would tell them.
  std::optional<std::string> Finish() {
    if (!differed_ && compared_ != ahead_.compressed.size()) Differ();
    if (differed_) return inflating_.Finish();
    const std::span<const std::byte> content(ahead_.content);
    for (size_t at = 0; at < content.size(); at += kInflatedWriteSize) {
      const size_t size = std::min(kInflatedWriteSize, content.size() - at);
      Status written = inflating_.copy().Write(content.subspan(at, size));
      if (!written.ok()) return GunzipWriteFailure(written.error());
    }
    return std::nullopt;
  }

 private:
  void Differ() {
    differed_ = true;
    static_cast<void>(inflating_.Write(std::span(ahead_.compressed).first(compared_)));
  }

  InflatingSink& inflating_;
  const InflatedAhead& ahead_;
  size_t compared_ = 0;
  bool differed_ = false;
};

// One record on its way to its temporary name. Each step either goes on, makes the file fail on
// its own (told by the decompression message), or abandons the run; whatever the record created
// is removed when it does not reach the staged group.
class RecordStaging {
 public:
  enum class Next { kGoOn, kFileFailed, kAbandoned };

  // `folder` is the held folder the record's file lies in.
  RecordStaging(InstallContext& context, const std::string& record_name, Folder& folder)
      : context_(context),
        folder_(folder),
        record_name_(record_name),
        compressed_name_(HeldFolders::LeafOf(record_name)),
        compressed_(JoinPath(folder.display_path(), compressed_name_)) {
    copy_.target_name = RecordTargetName(record_name);
    copy_.folder = &folder;
    copy_.leaf = std::string(HeldFolders::LeafOf(copy_.target_name));
    copy_.target = JoinPath(folder.display_path(), copy_.leaf);
    copy_path_ = JoinPath(folder.display_path(), CopyNameOf(copy_.leaf));
  }

  // A record that does not reach the open group leaves nothing behind.
  ~RecordStaging() {
    if (staged_) return;
    sink_.reset();
    DiscardCopy(copy_);
  }

  // This program never writes the record's compressed name ("X.BAK.gz"), but a file that an
  // interrupted run of an earlier installer left there is removed before the record is
  // installed; what cannot be removed there ends the program.
  void ClearStaleCompressedCopy() {
    if (!context_.listing.MayStand(record_name_)) return;
    if (DeleteIfPresent(folder_, compressed_name_)) return;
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
    // Whether the file is hidden is told by its own name, the last part of a path.
    const std::string& name = copy_.target_name;
    const bool hidden = name[name.rfind('\\') + 1] == '.';
    if (!hidden && !context_.listing.MayStand(name)) return;
    Result<PathKind> standing = folder_.Probe(copy_.leaf);
    copy_.replaces = !standing.ok() || *standing != PathKind::kNone || hidden;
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
    const std::string copy_name = CopyNameOf(copy_.leaf);
    if (!copy_.replaces && !context_.listing.MayStand(CopyNameOf(copy_.target_name))) {
      Result<std::unique_ptr<TempFile>> unnamed = TempFile::CreateUnnamed(folder_, copy_name);
      if (unnamed.ok()) {
        TakeCopy(std::move(*unnamed));
        return Next::kGoOn;
      }
    }
    std::optional<Error> failure;
    bool cleared = false;
    const StepOutcome outcome = context_.runner.Run([&]() -> Status {
      Result<std::unique_ptr<TempFile>> created = TempFile::Create(folder_, copy_name);
      if (!created.ok() && !cleared && IsAlreadyExists(created.error())) {
        cleared = true;
        if (!DeleteIfPresent(folder_, copy_name)) {
          failure = created.error();
          return OkStatus();
        }
        created = TempFile::Create(folder_, copy_name);
      }
      if (!created.ok()) {
        failure = created.error();
        if (IsNameTooLong(created.error())) return OkStatus();
        return created.error();
      }
      failure.reset();
      TakeCopy(std::move(*created));
      return OkStatus();
    });
    if (outcome == StepOutcome::kAbandoned) return Next::kAbandoned;
    if (sink_ != nullptr) return Next::kGoOn;
    FailToCreate(failure ? failure->description : std::string());
    return Next::kFileFailed;
  }

  // The record's data is inflated on its way from the package, in one pass, unless it was
  // inflated ahead from the very bytes the stream hands over.
  Next InflateData(int32_t data_length) {
    if (sink_ == nullptr) return Next::kFileFailed;
    std::unique_ptr<InflatedAhead> ahead;
    if (context_.ahead != nullptr && InflateAhead::Wanted(data_length) &&
        context_.stream.VolumeNumber() == 0) {
      ahead = context_.ahead->Take(context_.stream.ReadOffset(), data_length);
    }
    if (ahead != nullptr) {
      ComparingSink compared(*sink_, *ahead);
      const StepOutcome copied = context_.stream.CopyRecordDataGuarded(data_length, compared);
      if (copied != StepOutcome::kAbandoned) fault_ = compared.Finish();
      context_.ahead->GiveBack(std::move(ahead));
      if (copied == StepOutcome::kAbandoned || sink_->copy().abandoned()) return Next::kAbandoned;
    } else {
      if (context_.stream.CopyRecordDataGuarded(data_length, *sink_) == StepOutcome::kAbandoned) {
        return Next::kAbandoned;
      }
      fault_ = sink_->Finish();
    }
    return fault_ ? Next::kFileFailed : Next::kGoOn;
  }

  // A copy without a name stays open until it takes its name: closed, it would vanish.
  Next CloseCopy() {
    if (sink_ == nullptr) return Next::kGoOn;
    if (copy_.made_unnamed) {
      sink_.reset();
      return Next::kGoOn;
    }
    std::optional<Error> failure;
    const StepOutcome outcome = sink_->copy().CloseUnderPolicy(failure);
    sink_.reset();
    if (outcome == StepOutcome::kAbandoned) return Next::kAbandoned;
    if (outcome == StepOutcome::kSkipped) {
      fault_ = std::string(kGunzipErrorPrefix) + "no se puede cerrar " + copy_.target_name +
               " en " + copy_path_ + ": " + (failure ? failure->description : std::string());
      return Next::kFileFailed;
    }
    return Next::kGoOn;
  }

  // The new version keeps what the installed one was allowed to be, and whose it was: a program
  // stays executable, and a file of the application's user stays that user's.
  Next TakeInstalledFileAttributes() {
    if (!copy_.replaces) return Next::kGoOn;
    const StepOutcome outcome = context_.runner.Run(
        [&] { return folder_.CopyPermissions(copy_.leaf, CopyNameOf(copy_.leaf)); });
    return outcome == StepOutcome::kAbandoned ? Next::kAbandoned : Next::kGoOn;
  }

  // The copy joins the open group, which is put in place together.
  void JoinGroup(GroupPipeline& pipeline, int matched_index) {
    copy_.matched_index = matched_index;
    copy_.volumes = context_.stream.LastRecordVolumes();
    pipeline.Add(std::move(copy_));
    staged_ = true;
  }

  // The file failed on its own: its message, and its copy goes.
  void FailWithDecompressionMessage() { ShowDecompressionMessage(context_, *fault_); }

  // The file fails before anything was written: its folder cannot stand (a path too long for
  // the system), or its copy cannot be made. The message names the file first, where the cut of
  // the error text keeps it.
  void FailToCreate(const std::string& description) {
    fault_ = CannotCreateFault(
        context_, copy_.target_name,
        JoinTargetPath(context_.state.TargetDir, CopyNameOf(copy_.target_name)), description);
  }

  const std::string& target_name() const { return copy_.target_name; }
  const std::string& target() const { return copy_.target; }
  void NoteLength() {
    Result<uint64_t> length = sink_->copy().Length();
    copy_.bytes = length.ok() ? *length : 0;
  }

 private:
  // The copy's file goes to the sink, which writes to it in place; the temporary stays the
  // copy's, which keeps it or discards it.
  void TakeCopy(std::unique_ptr<TempFile> temp) {
    copy_.made_unnamed = temp->unnamed();
    copy_.temp = std::move(temp);
    sink_ =
        std::make_unique<InflatingSink>(std::make_unique<PolicyCopy>(*copy_.temp, context_.runner));
  }

  InstallContext& context_;
  Folder& folder_;
  const std::string record_name_;
  const std::string compressed_name_;
  const std::string compressed_;
  std::string copy_path_;
  StagedCopy copy_;
  bool staged_ = false;
  std::unique_ptr<InflatingSink> sink_;
  std::optional<std::string> fault_;
};

}  // namespace

StepOutcome StageRecord(InstallContext& context, GroupPipeline& pipeline,
                        const std::string& record_name, int32_t data_length) {
  using Next = RecordStaging::Next;
  // A name that could lead out of the target directory is damage, reported before anything of
  // the record is written.
  if (!IsSafeRecordName(record_name)) context.stream.EndDamaged();

  context.listing.ListOnce(context.folders.root());
  // The folders of the name stand as folders of the target directory, each held, none of them a
  // link or a mount point, before anything of the record is written or removed there. A folder
  // whose path the system cannot hold fails the file alone.
  const std::string target_name = RecordTargetName(record_name);
  Folder* folder = nullptr;
  std::optional<Error> too_long;
  if (context.runner.Run([&]() -> Status {
        Result<Folder*> prepared = context.folders.Prepare(target_name);
        if (prepared.ok()) {
          folder = *prepared;
          return OkStatus();
        }
        if (!IsNameTooLong(prepared.error())) return prepared.error();
        too_long = prepared.error();
        return OkStatus();
      }) == StepOutcome::kAbandoned) {
    return StepOutcome::kAbandoned;
  }
  if (folder == nullptr) {
    // Skipped, or too long: the record's data is passed over, and the file fails alone.
    RecordStaging unplaced(context, record_name, context.folders.root());
    if (context.stream.SkipRecordData(data_length) == StepOutcome::kAbandoned) {
      return StepOutcome::kAbandoned;
    }
    unplaced.FailToCreate(too_long ? too_long->description : std::string());
    unplaced.FailWithDecompressionMessage();
    RecordFailed(context, target_name, context.values.MatchedIndex);
    return StepOutcome::kDone;
  }
  RecordStaging record(context, record_name, *folder);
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
      record.JoinGroup(pipeline, context.values.MatchedIndex);
      return StepOutcome::kDone;
  }
  return StepOutcome::kDone;
}

}  // namespace actualiza
