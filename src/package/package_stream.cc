#include "package/package_stream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "core/prompts.h"
#include "core/run_leftovers.h"
#include "package/publisher_block.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace actualiza {
std::string GetFile(std::string_view path) {
  size_t cut = path.find_last_of("/\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string GetFileNom(std::string_view path) {
  std::string name = GetFile(path);
  size_t point = name.find_last_of('.');
  if (point != std::string::npos) name.resize(point);
  return name;
}

std::string VolumeName(const UpdateState& state, int n) {
  if (n == 0) return state.ProgramPath;
  return ContinuationVolumePath(state.ExeBasePath, n);
}

std::string FloppyName(const UpdateState& state, int n) {
  return GetFileNom(state.ExeBasePath + std::to_string(n)) + ".bak";
}

int64_t BytesFromVolume(int64_t left, int64_t remaining) {
  if (remaining <= 0 || left <= 0) return 0;
  if (remaining <= left) return remaining;
  return left / ChunkSize * ChunkSize;
}

PackageStream::PackageStream(const UpdateState& state, ReaderServices services)
    : state_(state), services_(services), chain_(*this, ChainOptions()) {}

PackageStream::~PackageStream() { Close(); }

void PackageStream::Close() { chain_.Close(); }

StepOutcome PackageStream::OpenPackage() {
  std::unique_ptr<File> volume;
  StepOutcome outcome = services_.runner.Run([&]() -> Status {
    Result<std::unique_ptr<File>> opened = services_.file_system.OpenRead(VolumeName(state_, 0));
    if (!opened.ok()) return opened.error();
    volume = std::move(*opened);
    return OkStatus();
  });
  if (outcome == StepOutcome::kAbandoned) return outcome;
  int64_t volume_length = 0;
  outcome = services_.runner.Run([&]() -> Status {
    if (volume == nullptr) return MakeError(OwnError::kNotOpen);
    Result<uint64_t> length = volume->Length();
    if (!length.ok()) return length.error();
    volume_length = static_cast<int64_t>(*length);
    // Start-up measured where the package ends, before a signature appended behind it.
    if (state_.Volume0Length > 0) volume_length = std::min(volume_length, state_.Volume0Length);
    return OkStatus();
  });
  ChainOptions options;
  options.stamp = state_.PackageStamp;
  if (state_.VolumeDigests) options.digests = &*state_.VolumeDigests;
  chain_.StartVolume0(options, std::move(volume), volume_length,
                      static_cast<int64_t>(state_.FirstRecordPos) - 1);
  record_volumes_ = RecordVolumes();
  records_read_ = 0;
  std::vector<std::string> entries;
  for (int i = 1; i <= state_.FileCount && i <= state_.FileTable.LastIndex(); ++i) {
    entries.push_back(state_.FileTable[i].Name);
  }
  spelling_ = SpellingRule(entries);
  return outcome;
}

ChainRead PackageStream::Read(File* volume, int64_t offset, std::span<std::byte> buffer) {
  const StepOutcome outcome = services_.runner.Run([&]() -> Status {
    if (volume == nullptr) return MakeError(OwnError::kNotOpen);
    return ReadExactlyAt(*volume, offset, buffer);
  });
  switch (outcome) {
    case StepOutcome::kDone:
      return ChainRead::kRead;
    case StepOutcome::kSkipped:
      return ChainRead::kSkipped;
    case StepOutcome::kAbandoned:
      return ChainRead::kAbandoned;
  }
  return ChainRead::kAbandoned;
}

StepOutcome PackageStream::ReadRecordHeader(RecordHeader& header) {
  header = RecordHeader();
  // A record header lies whole in its volume, before the trailer. Past the last record there is
  // none: a package with fewer records than it announces is damaged.
  RecordHeaderFields fields;
  RecordFault fault = RecordFault::kNone;
  if (chain_.ReadHeader(fields, fault) == ChainStep::kAbandoned) return StepOutcome::kAbandoned;
  if (fault != RecordFault::kNone) EndDamaged();
  header.name = Cp1252ToUtf8(fields.name_bytes);
  header.data_length = fields.data_length;
  ++records_read_;
  record_volumes_ = RecordVolumes{chain_.VolumeNumber(), chain_.VolumeNumber()};
  if (spelling_.Record(RecordTargetName(header.name)) != SpellingFault::kNone) EndDamaged();
  return StepOutcome::kDone;
}

StepOutcome PackageStream::SkipRecordData(int32_t length) {
  // Only what the current volume holds is passed over now. The rest is passed over when a later
  // record is read, so that the next volume is opened only when a byte of it is needed: after
  // the last record nothing is, and no disk is asked for.
  chain_.PassData(length);
  return AfterRecord();
}

StepOutcome PackageStream::AfterRecord() {
  // After the last record nothing more is read: the volume is read to its end and compared now,
  // before its last file can take its name.
  if (state_.FileCount > 0 && records_read_ == state_.FileCount) return ConfirmVolumesUsed();
  return StepOutcome::kDone;
}

StepOutcome PackageStream::CopyRecordData(int32_t length, File* output) {
  return Copy(length, output, false);
}

StepOutcome PackageStream::CopyRecordDataGuarded(int32_t length, File& output) {
  return Copy(length, &output, true);
}

StepOutcome PackageStream::Copy(int64_t length, File* output, bool guarded) {
  output_ = output;
  const VolumeChain::DataSink sink = [&](std::span<const std::byte> bytes) {
    if (guarded) return output->Write(bytes).ok() ? ChainStep::kGoOn : ChainStep::kAbandoned;
    const StepOutcome written = services_.runner.Run([&]() -> Status {
      if (output == nullptr) return MakeError(OwnError::kNotOpen);
      return output->Write(bytes);
    });
    return written == StepOutcome::kAbandoned ? ChainStep::kAbandoned : ChainStep::kGoOn;
  };
  ChainStep step = chain_.TakeData(length, sink);
  if (length > 0) record_volumes_.last = chain_.VolumeNumber();
  if (step != ChainStep::kAbandoned && AfterRecord() == StepOutcome::kAbandoned) {
    step = ChainStep::kAbandoned;
  }
  output_ = nullptr;
  return Outcome(step);
}

StepOutcome PackageStream::ConfirmVolumesUsed() { return Outcome(chain_.FinishVolume()); }

ChainRead PackageStream::OpenVolume(int n, std::unique_ptr<File>& volume,
                                    std::optional<int64_t>& length) {
  StepOutcome closed = services_.runner.Run([&]() -> Status {
    if (volume == nullptr) return OkStatus();
    Status status = volume->Close();
    volume.reset();  // released even when closing failed
    return status;
  });
  if (closed == StepOutcome::kAbandoned) return ChainRead::kAbandoned;
  volume.reset();

  const std::string beside = VolumeName(state_, n);
  TestOutcome missing = services_.runner.Test([&]() -> Result<bool> {
    Result<PathKind> kind = services_.file_system.Probe(beside);
    if (!kind.ok()) return kind.error();
    return *kind != PathKind::kFile;
  });
  if (missing == TestOutcome::kAbandoned) return ChainRead::kAbandoned;

  std::string path = beside;
  const bool from_drive = missing == TestOutcome::kTrue;
  if (from_drive) {
    path = WaitForDisk(FloppyName(state_, n), beside);
    services_.dialogs.PumpEvents();
  }
  StepOutcome opened = services_.runner.Run([&]() -> Status {
    Result<std::unique_ptr<File>> file = services_.file_system.OpenRead(path);
    if (!file.ok()) return file.error();
    volume = std::move(*file);
    return OkStatus();
  });
  if (opened == StepOutcome::kAbandoned) return ChainRead::kAbandoned;
  if (from_drive) services_.dialogs.PumpEvents();

  StepOutcome measured = services_.runner.Run([&]() -> Status {
    if (volume == nullptr) return MakeError(OwnError::kNotOpen);
    Result<uint64_t> measured_length = volume->Length();
    if (!measured_length.ok()) return measured_length.error();
    length = static_cast<int64_t>(*measured_length);
    return OkStatus();
  });
  if (measured == StepOutcome::kAbandoned) return ChainRead::kAbandoned;
  return ChainRead::kRead;
}

bool PackageStream::Damaged(const VolumeDamage&) { EndDamaged(output_); }

std::string PackageStream::WaitForDisk(const std::string& name, const std::string& beside) {
  DialogServices& dialogs = services_.dialogs;
  auto show_error = [&](const Error& error) {
    // No drive at all is the usual case on a machine without one and goes unmentioned.
    if (error.kind == ErrorKind::kBadFileName) return;
    dialogs.ShowMessageBox("error:" + std::to_string(error.code) + kCr + error.description,
                           Icon::kNone, Buttons::kOk, std::nullopt);
  };
  for (bool retried = false;; retried = true) {
    // A person asked for the volume may as well copy it beside the program as insert the disk:
    // after each answer the program's folder is looked at first, then the drive.
    if (retried) {
      Result<PathKind> kind = services_.file_system.Probe(beside);
      if (!kind.ok()) {
        show_error(kind.error());
      } else if (*kind == PathKind::kFile) {
        return beside;
      }
    }
    Result<std::optional<std::string>> found = services_.drive.Find(name);
    if (found.ok()) {
      if (found->has_value()) return **found;
    } else {
      show_error(found.error());
    }
    Answer answer = dialogs.ShowMessageBox(
        "Inserte el disco que contiene el archivo: " + name + kCr + "En el drive A:", Icon::kNone,
        Buttons::kRetryCancel, std::nullopt);
    if (answer != Answer::kCancel) continue;
    const bool replaced = RunLeftovers::Current().AnyReplaced();
    if (ConfirmExit(dialogs, state_.SystemName, replaced) != Answer::kYes) continue;
    services_.view.Hide();
    ShowInterruptedNotice(dialogs, state_.SystemName, replaced);
    Close();
    dialogs.EndProgram(ExitStatus::kUserLeft);
  }
}

void PackageStream::EndDamaged(File* output) {
  services_.dialogs.ShowMessageBox("Archivo: " + VolumeName(state_, chain_.VolumeNumber()) +
                                       " Corrompido" + kCr +
                                       "Favor de conseguir la actualización de nuevo",
                                   Icon::kError, Buttons::kOk, std::nullopt);
  Close();
  if (output != nullptr) (void)output->Close();
  services_.dialogs.EndProgram(ExitStatus::kBadPackage);
  std::abort();  // EndProgram does not return; the compiler cannot see that through the call.
}

}  // namespace actualiza
