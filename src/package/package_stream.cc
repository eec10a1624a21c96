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
namespace {

// Record data moves through a buffer of this size: a whole number of chunks, large enough that
// system calls do not dominate the copy.
constexpr size_t kCopyBufferSize = 256 * 1024;
static_assert(kCopyBufferSize % ChunkSize == 0);
// Record headers are read ahead through a window of this size, which then also holds the data of
// the small records that follow: a package of many small files costs a read per window rather
// than four per file.
constexpr size_t kReadAheadSize = 256 * 1024;

}  // namespace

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
    : state_(state), services_(services) {}

PackageStream::~PackageStream() { Close(); }

void PackageStream::Close() {
  if (volume_ != nullptr) {
    // The volume is released even when closing reports a failure; nothing was written to it.
    (void)volume_->Close();
    volume_.reset();
  }
  window_length_ = 0;
}

StepOutcome PackageStream::OpenPackage() {
  volume_number_ = 0;
  volume_length_ = 0;
  StepOutcome outcome = services_.runner.Run([&]() -> Status {
    Result<std::unique_ptr<File>> opened = services_.file_system.OpenRead(VolumeName(state_, 0));
    if (!opened.ok()) return opened.error();
    volume_ = std::move(*opened);
    window_length_ = 0;
    return OkStatus();
  });
  if (outcome == StepOutcome::kAbandoned) return outcome;
  offset_ = static_cast<int64_t>(state_.FirstRecordPos) - 1;
  pending_skip_ = 0;
  return services_.runner.Run([&]() -> Status {
    if (volume_ == nullptr) return MakeError(OwnError::kNotOpen);
    Result<uint64_t> length = volume_->Length();
    if (!length.ok()) return length.error();
    volume_length_ = static_cast<int64_t>(*length);
    // Start-up measured where the package ends, before a signature appended behind it.
    if (state_.Volume0Length > 0) volume_length_ = std::min(volume_length_, state_.Volume0Length);
    return OkStatus();
  });
}

StepOutcome PackageStream::ReadStep(std::span<std::byte> buffer, bool read_ahead) {
  if (volume_ != nullptr && offset_ >= window_start_ &&
      offset_ + static_cast<int64_t>(buffer.size()) <= window_start_ + window_length_) {
    const std::byte* from = window_.data() + (offset_ - window_start_);
    std::copy(from, from + buffer.size(), buffer.begin());
    return StepOutcome::kDone;
  }
  // The window never reaches into the trailer: it holds record headers and data only.
  const int64_t ahead = std::min<int64_t>(kReadAheadSize, DataEnd() - offset_);
  window_length_ = 0;
  if (read_ahead && volume_ != nullptr && ahead > static_cast<int64_t>(buffer.size())) {
    if (window_.empty()) window_.resize(kReadAheadSize);
    std::span<std::byte> window(window_.data(), static_cast<size_t>(ahead));
    // The window reaches into data that may never be needed, such as that of records passed
    // over: its failure says nothing about the bytes asked for, which are then read alone, so
    // that only a failure of those reaches the user.
    if (ReadExactlyAt(*volume_, offset_, window).ok()) {
      window_start_ = offset_;
      window_length_ = ahead;
      std::copy(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(buffer.size()),
                buffer.begin());
      return StepOutcome::kDone;
    }
  }
  StepOutcome outcome = services_.runner.Run([&]() -> Status {
    if (volume_ == nullptr) return MakeError(OwnError::kNotOpen);
    return ReadExactlyAt(*volume_, offset_, buffer);
  });
  // A skipped read yields no data; what follows sees zeros rather than stale bytes.
  if (outcome == StepOutcome::kSkipped) std::fill(buffer.begin(), buffer.end(), std::byte{0});
  return outcome;
}

StepOutcome PackageStream::ReadRecordHeader(RecordHeader& header) {
  header = RecordHeader();
  if (SettleSkip() == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
  // A record header lies whole in its volume, before the trailer. Past the last record there is
  // none: a package with fewer records than it announces is damaged.
  bool abandoned = false;
  RecordHeaderFields fields;
  const RecordFault fault = DecodeRecordHeader(
      offset_ < 0 ? -1 : DataEnd() - offset_,
      [&](std::span<std::byte> bytes) {
        if (ReadStep(bytes, true) == StepOutcome::kAbandoned) {
          abandoned = true;
          return false;
        }
        offset_ += static_cast<int64_t>(bytes.size());
        return true;
      },
      fields);
  if (abandoned) return StepOutcome::kAbandoned;
  if (fault != RecordFault::kNone) EndDamaged();
  header.name = Cp1252ToUtf8(fields.name_bytes);
  header.data_length = fields.data_length;
  return StepOutcome::kDone;
}

StepOutcome PackageStream::SkipRecordData(int32_t length) {
  // Only what the current volume holds is passed over now. The rest is passed over when a later
  // record is read, so that the next volume is opened only when a byte of it is needed: after
  // the last record nothing is, and no disk is asked for.
  pending_skip_ = length;
  while (pending_skip_ > 0) {
    const int64_t take = BytesFromVolume(DataEnd() - offset_, pending_skip_);
    if (take == 0) break;
    offset_ += take;
    pending_skip_ -= take;
  }
  return StepOutcome::kDone;
}

StepOutcome PackageStream::SettleSkip() {
  while (pending_skip_ > 0) {
    const int64_t take = BytesFromVolume(DataEnd() - offset_, pending_skip_);
    if (take == 0) {
      if (OpenNextVolume(nullptr) == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
      continue;
    }
    offset_ += take;
    pending_skip_ -= take;
  }
  return StepOutcome::kDone;
}

StepOutcome PackageStream::CopyRecordData(int32_t length, File* output) {
  return Copy(length, output, false);
}

StepOutcome PackageStream::CopyRecordDataGuarded(int32_t length, File& output) {
  return Copy(length, &output, true);
}

StepOutcome PackageStream::Copy(int64_t length, File* output, bool guarded) {
  if (SettleSkip() == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
  int64_t remaining = length;
  while (remaining > 0) {
    int64_t take = BytesFromVolume(DataEnd() - offset_, remaining);
    if (take == 0) {
      if (OpenNextVolume(output) == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
      continue;
    }
    if (buffer_.empty()) buffer_.resize(kCopyBufferSize);
    for (int64_t done = 0; done < take;) {
      size_t piece = static_cast<size_t>(std::min<int64_t>(take - done, buffer_.size()));
      std::span<std::byte> bytes(buffer_.data(), piece);
      if (ReadStep(bytes, false) == StepOutcome::kAbandoned) return StepOutcome::kAbandoned;
      offset_ += static_cast<int64_t>(piece);
      done += static_cast<int64_t>(piece);
      if (guarded) {
        if (!output->Write(bytes).ok()) return StepOutcome::kAbandoned;
        continue;
      }
      StepOutcome written = services_.runner.Run([&]() -> Status {
        if (output == nullptr) return MakeError(OwnError::kNotOpen);
        return output->Write(bytes);
      });
      if (written == StepOutcome::kAbandoned) return written;
    }
    remaining -= take;
  }
  return StepOutcome::kDone;
}

StepOutcome PackageStream::OpenNextVolume(File* output) {
  StepOutcome closed = services_.runner.Run([&]() -> Status {
    if (volume_ == nullptr) return OkStatus();
    Status status = volume_->Close();
    volume_.reset();  // released even when closing failed
    window_length_ = 0;
    return status;
  });
  if (closed == StepOutcome::kAbandoned) return closed;

  ++volume_number_;
  const int n = volume_number_;
  const std::string beside = VolumeName(state_, n);
  TestOutcome missing = services_.runner.Test([&]() -> Result<bool> {
    Result<PathKind> kind = services_.file_system.Probe(beside);
    if (!kind.ok()) return kind.error();
    return *kind != PathKind::kFile;
  });
  if (missing == TestOutcome::kAbandoned) return StepOutcome::kAbandoned;

  std::string path = beside;
  const bool from_drive = missing == TestOutcome::kTrue;
  if (from_drive) {
    path = WaitForDisk(FloppyName(state_, n), beside);
    services_.dialogs.PumpEvents();
  }
  StepOutcome opened = services_.runner.Run([&]() -> Status {
    Result<std::unique_ptr<File>> file = services_.file_system.OpenRead(path);
    if (!file.ok()) return file.error();
    volume_ = std::move(*file);
    window_length_ = 0;
    return OkStatus();
  });
  if (opened == StepOutcome::kAbandoned) return opened;
  if (from_drive) services_.dialogs.PumpEvents();

  std::optional<int64_t> file_length;
  StepOutcome measured = services_.runner.Run([&]() -> Status {
    if (volume_ == nullptr) return MakeError(OwnError::kNotOpen);
    Result<uint64_t> length = volume_->Length();
    if (!length.ok()) return length.error();
    file_length = static_cast<int64_t>(*length);
    return OkStatus();
  });
  if (measured == StepOutcome::kAbandoned) return measured;

  std::optional<PackageTrailer> trailer;
  StepOutcome read = services_.runner.Run([&]() -> Status {
    if (volume_ == nullptr) return MakeError(OwnError::kNotOpen);
    if (!file_length.has_value()) return MakeError(OwnError::kBadPosition);
    Result<PackageTrailer> t = ReadPackageTrailer(*volume_, static_cast<uint64_t>(*file_length));
    if (!t.ok()) return t.error();
    trailer = std::move(*t);
    return OkStatus();
  });
  if (read == StepOutcome::kAbandoned) return read;
  offset_ = 0;

  // A volume whose trailer could not be read, or was skipped, cannot be trusted either.
  bool matches = file_length.has_value() && trailer.has_value() &&
                 trailer->position_or_length == *file_length &&
                 trailer->stamp == state_.PackageStamp && trailer->signature == PackageSignature;
  if (!matches) EndDamaged(output);
  volume_length_ = *file_length;
  if (state_.VolumeDigests) {
    // The whole volume is checked through the handle that its data is then read through, before
    // any of it is used: a file put in its place after the check is never read. A volume the
    // publisher's block does not list is not part of the package.
    const std::vector<Sha256Digest>& digests = *state_.VolumeDigests;
    if (static_cast<size_t>(n) > digests.size()) EndDamaged(output);
    std::optional<Sha256Digest> digest;
    StepOutcome hashed = services_.runner.Run([&]() -> Status {
      if (volume_ == nullptr) return MakeError(OwnError::kNotOpen);
      Result<Sha256Digest> d = DigestFile(*volume_, static_cast<uint64_t>(*file_length));
      if (!d.ok()) return d.error();
      digest = *d;
      return OkStatus();
    });
    if (hashed == StepOutcome::kAbandoned) return hashed;
    // A check that was skipped has not vouched for the volume.
    if (!digest || *digest != digests[static_cast<size_t>(n) - 1]) EndDamaged(output);
  }
  return StepOutcome::kDone;
}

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
  services_.dialogs.ShowMessageBox("Archivo: " + VolumeName(state_, volume_number_) +
                                       " Corrompido" + kCr +
                                       "Favor de conseguir la actualización de nuevo",
                                   Icon::kError, Buttons::kOk, std::nullopt);
  Close();
  if (output != nullptr) (void)output->Close();
  services_.dialogs.EndProgram(ExitStatus::kBadPackage);
  std::abort();  // EndProgram does not return; the compiler cannot see that through the call.
}

}  // namespace actualiza
