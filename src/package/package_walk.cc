#include "package/package_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "package/package_format.h"
#include "package/package_stream.h"
#include "package/publisher_block.h"
#include "platform/cp1252.h"

namespace actualiza {
namespace {

// Headers are read through a window of this size: a package of small records costs one read per
// window rather than one per record.
constexpr size_t kWindowSize = 64 * 1024;

// The walk's position in the package, volume by volume.
class Walker {
 public:
  enum class Step { kGoOn, kDamaged, kStop };

  Walker(const UpdateState& state, FileSystem& file_system)
      : state_(state), file_system_(file_system), window_(kWindowSize) {}

  std::optional<int> Run() {
    Result<std::unique_ptr<File>> opened = file_system_.OpenRead(VolumeName(state_, 0));
    if (!opened.ok()) return std::nullopt;
    volume_ = std::move(*opened);
    Result<uint64_t> length = volume_->Length();
    if (!length.ok()) return std::nullopt;
    // A signed program's package ends where its signature begins, as start-up found.
    int64_t volume_length = static_cast<int64_t>(*length);
    if (state_.Volume0Length > 0) volume_length = std::min(volume_length, state_.Volume0Length);
    data_end_ = volume_length - kTrailerSize;
    offset_ = static_cast<int64_t>(state_.FirstRecordPos) - 1;

    std::vector<std::string> names;
    std::vector<int> volumes;
    Step step = Step::kGoOn;
    for (int record = 0; record < state_.FileCount && step == Step::kGoOn; ++record) {
      step = PassOver();
      if (step != Step::kGoOn) break;
      std::string name;
      int64_t data_length = 0;
      step = ReadHeader(name, data_length);
      if (step != Step::kGoOn) break;
      names.push_back(RecordTargetName(name));
      volumes.push_back(volume_number_);
      pending_ = data_length;
    }
    // The data of the last record may reach further volumes; those beside the program are
    // checked too.
    if (step == Step::kGoOn) step = PassOver();
    if (step == Step::kDamaged) return volume_number_;
    // The names read before a walk that had to stop are judged all the same.
    if (std::optional<NameClash> clash = FindNameClash(names)) return volumes[clash->index];
    return std::nullopt;
  }

 private:
  // Moves over the pending data bytes, volume by volume, as the reader does.
  Step PassOver() {
    while (pending_ > 0) {
      const int64_t take = BytesFromVolume(data_end_ - offset_, pending_);
      if (take == 0) {
        if (Step s = OpenNextVolume(); s != Step::kGoOn) return s;
        continue;
      }
      offset_ += take;
      pending_ -= take;
    }
    return Step::kGoOn;
  }

  Step OpenNextVolume() {
    volume_.reset();
    window_length_ = 0;
    ++volume_number_;
    const std::string path = VolumeName(state_, volume_number_);
    Result<PathKind> kind = file_system_.Probe(path);
    if (!kind.ok() || *kind != PathKind::kFile) return Step::kStop;
    Result<std::unique_ptr<File>> opened = file_system_.OpenRead(path);
    if (!opened.ok()) return Step::kStop;
    volume_ = std::move(*opened);
    Result<uint64_t> length = volume_->Length();
    if (!length.ok()) return Step::kStop;
    if (*length < static_cast<uint64_t>(kTrailerSize)) return Step::kDamaged;
    Result<PackageTrailer> trailer = ReadPackageTrailer(*volume_, *length);
    if (!trailer.ok()) return Step::kStop;
    if (trailer->position_or_length != static_cast<int64_t>(*length) ||
        trailer->stamp != state_.PackageStamp || trailer->signature != PackageSignature) {
      return Step::kDamaged;
    }
    if (state_.VolumeDigests) {
      const std::vector<Sha256Digest>& digests = *state_.VolumeDigests;
      if (static_cast<size_t>(volume_number_) > digests.size()) return Step::kDamaged;
      Result<Sha256Digest> digest = DigestFile(*volume_, *length);
      if (!digest.ok()) return Step::kStop;
      if (*digest != digests[static_cast<size_t>(volume_number_) - 1]) return Step::kDamaged;
    }
    data_end_ = static_cast<int64_t>(*length) - kTrailerSize;
    offset_ = 0;
    return Step::kGoOn;
  }

  // `buffer.size()` bytes at the offset: from the window when it holds them, else through a new
  // window, else alone (a window may reach into an unreadable stretch of data never needed).
  Step Read(std::span<std::byte> buffer) {
    const int64_t size = static_cast<int64_t>(buffer.size());
    if (offset_ < window_start_ || offset_ + size > window_start_ + window_length_) {
      window_length_ = 0;
      const int64_t ahead = std::min<int64_t>(kWindowSize, data_end_ - offset_);
      if (ahead >= size &&
          ReadExactlyAt(*volume_, offset_, std::span<std::byte>(window_.data(), ahead)).ok()) {
        window_start_ = offset_;
        window_length_ = ahead;
      } else {
        return ReadExactlyAt(*volume_, offset_, buffer).ok() ? Step::kGoOn : Step::kStop;
      }
    }
    const std::byte* from = window_.data() + (offset_ - window_start_);
    std::copy(from, from + size, buffer.begin());
    return Step::kGoOn;
  }

  Step ReadHeader(std::string& name, int64_t& data_length) {
    Step read_step = Step::kGoOn;
    RecordHeaderFields fields;
    const RecordFault fault = DecodeRecordHeader(
        offset_ < 0 ? -1 : data_end_ - offset_,
        [&](std::span<std::byte> bytes) {
          read_step = Read(bytes);
          if (read_step != Step::kGoOn) return false;
          offset_ += static_cast<int64_t>(bytes.size());
          return true;
        },
        fields, NameCheck::kSafe);
    if (fault == RecordFault::kUnread) return read_step;
    if (fault != RecordFault::kNone) return Step::kDamaged;
    name = Cp1252ToUtf8(fields.name_bytes);
    data_length = fields.data_length;
    return Step::kGoOn;
  }

  const UpdateState& state_;
  FileSystem& file_system_;
  std::unique_ptr<File> volume_;
  int volume_number_ = 0;
  int64_t data_end_ = 0;
  int64_t offset_ = 0;
  int64_t pending_ = 0;
  std::vector<std::byte> window_;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
};

}  // namespace

std::optional<int> FindStructuralDamage(const UpdateState& state, FileSystem& file_system) {
  return Walker(state, file_system).Run();
}

}  // namespace actualiza
