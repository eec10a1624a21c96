#include "package/package_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "package/package_format.h"
#include "package/package_stream.h"
#include "package/publisher_block.h"
#include "package/volume_chain.h"
#include "platform/cp1252.h"

namespace actualiza {
namespace {

// Headers are read through a window of this size: a package of small records costs one read per
// window rather than one per record.
constexpr size_t kWindowSize = 64 * 1024;

// The walk's host of the chain: plain reads, continuation volumes beside the program only, and
// damage that ends the walk naming its volume.
class Walker final : public ChainHost {
 public:
  Walker(const UpdateState& state, FileSystem& file_system)
      : state_(state), file_system_(file_system), chain_(*this, ChainOptions()) {}

  std::optional<int> Run() {
    Result<std::unique_ptr<File>> opened = file_system_.OpenRead(VolumeName(state_, 0));
    if (!opened.ok()) return std::nullopt;
    Result<uint64_t> length = (*opened)->Length();
    if (!length.ok()) return std::nullopt;
    // A signed program's package ends where its signature begins, as start-up found.
    int64_t volume_length = static_cast<int64_t>(*length);
    if (state_.Volume0Length > 0) volume_length = std::min(volume_length, state_.Volume0Length);
    ChainOptions options;
    options.stamp = state_.PackageStamp;
    options.read_ahead = kWindowSize;
    if (state_.VolumeDigests) options.digests = &*state_.VolumeDigests;
    chain_.StartVolume0(options, std::move(*opened), volume_length,
                        static_cast<int64_t>(state_.FirstRecordPos) - 1);

    std::vector<std::string> entries;
    for (int i = 1; i <= state_.FileCount && i <= state_.FileTable.LastIndex(); ++i) {
      entries.push_back(state_.FileTable[i].Name);
    }
    SpellingRule spelling(entries);
    std::vector<std::string> names;
    std::vector<int> volumes;
    ChainStep step = ChainStep::kGoOn;
    for (int record = 0; record < state_.FileCount && step == ChainStep::kGoOn; ++record) {
      RecordHeaderFields fields;
      RecordFault fault = RecordFault::kNone;
      step = chain_.ReadHeader(fields, fault, NameCheck::kSafe);
      if (damaged_) return damaged_;
      if (step != ChainStep::kGoOn) break;
      if (fault != RecordFault::kNone) return chain_.VolumeNumber();
      const std::string name = RecordTargetName(Cp1252ToUtf8(fields.name_bytes));
      if (spelling.Record(name) != SpellingFault::kNone) return chain_.VolumeNumber();
      names.push_back(name);
      volumes.push_back(chain_.VolumeNumber());
      chain_.PassData(fields.data_length);
    }
    // The data of the last record may reach further volumes; those beside the program are
    // checked too, the last one to its end.
    if (step == ChainStep::kGoOn) step = chain_.PassPending();
    if (step == ChainStep::kGoOn) step = chain_.FinishVolume();
    if (damaged_) return damaged_;
    // The names read before a walk that had to stop are judged all the same.
    if (std::optional<NameClash> clash = FindNameClash(names)) return volumes[clash->index];
    return std::nullopt;
  }

 private:
  ChainRead Read(File* volume, int64_t offset, std::span<std::byte> buffer) override {
    if (volume == nullptr) return ChainRead::kFailed;
    return ReadExactlyAt(*volume, offset, buffer).ok() ? ChainRead::kRead : ChainRead::kFailed;
  }

  ChainRead OpenVolume(int n, std::unique_ptr<File>& volume,
                       std::optional<int64_t>& length) override {
    volume.reset();
    const std::string path = VolumeName(state_, n);
    Result<PathKind> kind = file_system_.Probe(path);
    if (!kind.ok() || *kind != PathKind::kFile) return ChainRead::kFailed;
    Result<std::unique_ptr<File>> opened = file_system_.OpenRead(path);
    if (!opened.ok()) return ChainRead::kFailed;
    volume = std::move(*opened);
    Result<uint64_t> measured = volume->Length();
    if (!measured.ok()) return ChainRead::kFailed;
    length = static_cast<int64_t>(*measured);
    return ChainRead::kRead;
  }

  bool Damaged(const VolumeDamage& damage) override {
    damaged_ = damage.volume;
    return false;
  }

  const UpdateState& state_;
  FileSystem& file_system_;
  VolumeChain chain_;
  std::optional<int> damaged_;
};

}  // namespace

std::optional<int> FindStructuralDamage(const UpdateState& state, FileSystem& file_system) {
  return Walker(state, file_system).Run();
}

}  // namespace actualiza
