#include "package/volume_chain.h"

#include <algorithm>
#include <array>
#include <climits>

#include "package/package_stream.h"

namespace actualiza {
namespace {

// Data and passed-over stretches are read through a buffer of this size: a whole number of
// chunks, large enough that system calls do not dominate.
constexpr size_t kScratchSize = 256 * 1024;
static_assert(kScratchSize % ChunkSize == 0);

}  // namespace

VolumeChain::VolumeChain(ChainHost& host, ChainOptions options) : host_(host), options_(options) {}

VolumeChain::~VolumeChain() { Close(); }

void VolumeChain::Close() {
  if (volume_ != nullptr) {
    // Nothing was written to the volume; it is released even when closing reports a failure.
    static_cast<void>(volume_->Close());
    volume_.reset();
  }
  window_length_ = 0;
}

void VolumeChain::StartVolume0(ChainOptions options, std::unique_ptr<File> file, int64_t length,
                               int64_t offset) {
  Close();
  options_ = options;
  volume_ = std::move(file);
  volume_number_ = 0;
  volume_length_ = length;
  offset_ = offset;
  pending_ = 0;
  hash_.reset();
  trailer_.reset();
  tainted_ = false;
  finished_ = false;
  verified_through_ = 0;
  digests_taken_.clear();
}

int VolumeChain::VerifiedThrough() const {
  return options_.digests == nullptr ? INT_MAX : verified_through_;
}

ChainStep VolumeChain::HostRead(int64_t at, std::span<std::byte> buffer) {
  switch (host_.Read(volume_.get(), at, buffer)) {
    case ChainRead::kRead:
      return ChainStep::kGoOn;
    case ChainRead::kSkipped:
      // The bytes handed out are zeros, not the volume's: its digest can no longer vouch for it.
      std::fill(buffer.begin(), buffer.end(), std::byte{0});
      tainted_ = true;
      return ChainStep::kGoOn;
    case ChainRead::kFailed:
      tainted_ = true;
      return ChainStep::kStop;
    case ChainRead::kAbandoned:
      return ChainStep::kAbandoned;
  }
  return ChainStep::kStop;
}

ChainStep VolumeChain::HashUpTo(int64_t end) {
  if (scratch_.size() < kScratchSize) scratch_.resize(kScratchSize);
  while (hashed_to_ < end) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(end - hashed_to_, kScratchSize));
    const std::span<std::byte> bytes(scratch_.data(), piece);
    if (ChainStep step = HostRead(hashed_to_, bytes); step != ChainStep::kGoOn) return step;
    hash_->Update(bytes);
    hashed_to_ += static_cast<int64_t>(piece);
  }
  return ChainStep::kGoOn;
}

ChainStep VolumeChain::Fetch(std::span<std::byte> buffer, bool read_ahead) {
  // A volume whose digest was compared is not read again: a byte of it now would be unvouched.
  if (finished_ && options_.digests != nullptr) {
    Damage(VolumeFault::kDigest);
    return ChainStep::kStop;
  }
  const int64_t window_end = window_start_ + window_length_;
  size_t done = 0;
  if (window_length_ > 0 && offset_ >= window_start_ && offset_ < window_end) {
    done = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(buffer.size()), window_end - offset_));
    const std::byte* from = window_.data() + (offset_ - window_start_);
    std::copy(from, from + done, buffer.begin());
  }
  if (done == buffer.size()) return ChainStep::kGoOn;
  const int64_t at = offset_ + static_cast<int64_t>(done);
  const std::span<std::byte> rest = buffer.subspan(done);
  if (Hashing()) {
    // Bytes before `at` that were passed over are read through the digest first, so that it
    // sees the volume in order. Bytes behind `at` were hashed only when the window holds them.
    if (hashed_to_ > at) tainted_ = true;
    if (ChainStep step = HashUpTo(at); step != ChainStep::kGoOn) return step;
  }
  window_length_ = 0;
  // The window never reaches into the trailer: it holds record headers and data only.
  const int64_t ahead =
      std::min<int64_t>(static_cast<int64_t>(options_.read_ahead), DataEnd() - at);
  if (read_ahead && volume_ != nullptr && ahead > static_cast<int64_t>(rest.size())) {
    if (window_.size() < options_.read_ahead) window_.resize(options_.read_ahead);
    const std::span<std::byte> window(window_.data(), static_cast<size_t>(ahead));
    // The window reaches into data that may never be needed, such as that of records passed
    // over: its failure says nothing about the bytes asked for, which are then read alone, so
    // that only a failure of those reaches the host.
    if (ReadExactlyAt(*volume_, at, window).ok()) {
      if (Hashing()) {
        hash_->Update(window);
        hashed_to_ = at + ahead;
      }
      window_start_ = at;
      window_length_ = ahead;
      std::copy(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(rest.size()),
                rest.begin());
      return ChainStep::kGoOn;
    }
  }
  if (ChainStep step = HostRead(at, rest); step != ChainStep::kGoOn) return step;
  if (Hashing()) {
    hash_->Update(rest);
    hashed_to_ = at + static_cast<int64_t>(rest.size());
  }
  return ChainStep::kGoOn;
}

ChainStep VolumeChain::ReadHeader(RecordHeaderFields& fields, RecordFault& fault, NameCheck check) {
  fields = RecordHeaderFields();
  fault = RecordFault::kNone;
  if (ChainStep step = PassPending(); step != ChainStep::kGoOn) return step;
  ChainStep step = ChainStep::kGoOn;
  fault = DecodeRecordHeader(
      offset_ < 0 ? -1 : DataEnd() - offset_,
      [&](std::span<std::byte> bytes) {
        step = Fetch(bytes, true);
        if (step != ChainStep::kGoOn) return false;
        offset_ += static_cast<int64_t>(bytes.size());
        return true;
      },
      fields, check);
  return fault == RecordFault::kUnread ? step : ChainStep::kGoOn;
}

ChainStep VolumeChain::Consume(int64_t count, const DataSink* sink) {
  if (sink == nullptr) {
    // Passed over: where the volume is hashed, the bytes are read through the digest when a
    // later byte is needed, or at the volume's end.
    offset_ += count;
    return ChainStep::kGoOn;
  }
  if (scratch_.size() < kScratchSize) scratch_.resize(kScratchSize);
  for (int64_t done = 0; done < count;) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(count - done, kScratchSize));
    // The scratch buffer also serves HashUpTo, which Fetch may call before it fills `bytes`;
    // the data goes to a buffer of its own.
    if (data_.size() < piece) data_.resize(kScratchSize);
    const std::span<std::byte> bytes(data_.data(), piece);
    if (ChainStep step = Fetch(bytes, false); step != ChainStep::kGoOn) return step;
    offset_ += static_cast<int64_t>(piece);
    done += static_cast<int64_t>(piece);
    if (ChainStep step = (*sink)(bytes); step != ChainStep::kGoOn) return step;
  }
  return ChainStep::kGoOn;
}

ChainStep VolumeChain::TakeData(int64_t length, const DataSink& sink) {
  if (ChainStep step = PassPending(); step != ChainStep::kGoOn) return step;
  for (int64_t remaining = length; remaining > 0;) {
    const int64_t take = BytesFromVolume(DataEnd() - offset_, remaining);
    if (take == 0) {
      if (ChainStep step = NextVolume(); step != ChainStep::kGoOn) return step;
      continue;
    }
    if (ChainStep step = Consume(take, &sink); step != ChainStep::kGoOn) return step;
    remaining -= take;
  }
  return ChainStep::kGoOn;
}

void VolumeChain::PassData(int64_t length) {
  pending_ = length;
  while (pending_ > 0) {
    const int64_t take = BytesFromVolume(DataEnd() - offset_, pending_);
    if (take == 0) break;
    offset_ += take;
    pending_ -= take;
  }
}

ChainStep VolumeChain::PassPending() {
  while (pending_ > 0) {
    const int64_t take = BytesFromVolume(DataEnd() - offset_, pending_);
    if (take == 0) {
      if (ChainStep step = NextVolume(); step != ChainStep::kGoOn) return step;
      continue;
    }
    offset_ += take;
    pending_ -= take;
  }
  return ChainStep::kGoOn;
}

bool VolumeChain::Damage(VolumeFault fault, std::optional<Sha256Digest> digest) {
  return host_.Damaged(
      VolumeDamage{volume_number_, fault, volume_length_, trailer_, std::move(digest)});
}

ChainStep VolumeChain::FinishVolume() {
  if (!Hashing()) return ChainStep::kGoOn;
  finished_ = true;
  if (ChainStep step = HashUpTo(DataEnd()); step != ChainStep::kGoOn) {
    // A read that failed ends the reading; the host knows why.
    hash_.reset();
    return step;
  }
  hash_->Update(trailer_bytes_);
  Result<Sha256Digest> digest = hash_->Finish();
  hash_.reset();
  const size_t n = static_cast<size_t>(volume_number_);
  if (digests_taken_.size() < n) digests_taken_.resize(n);
  if (digest.ok() && !tainted_) digests_taken_[n - 1] = *digest;
  if (options_.digests == nullptr) return ChainStep::kGoOn;
  const std::vector<Sha256Digest>& vouched = *options_.digests;
  // A read that was skipped, or a digest that could not be taken, vouches for nothing.
  const bool matched = digest.ok() && !tainted_ && n <= vouched.size() && *digest == vouched[n - 1];
  if (matched) {
    verified_through_ = volume_number_;
    return ChainStep::kGoOn;
  }
  std::optional<Sha256Digest> taken;
  if (digest.ok() && !tainted_) taken = *digest;
  return Damage(VolumeFault::kDigest, taken) ? ChainStep::kGoOn : ChainStep::kStop;
}

ChainStep VolumeChain::NextVolume() {
  if (ChainStep step = FinishVolume(); step != ChainStep::kGoOn) return step;
  window_length_ = 0;
  hash_.reset();
  trailer_.reset();
  trailer_bytes_.clear();
  tainted_ = false;
  finished_ = false;
  ++volume_number_;
  offset_ = 0;
  volume_length_ = 0;
  std::optional<int64_t> length;
  switch (host_.OpenVolume(volume_number_, volume_, length)) {
    case ChainRead::kRead:
    case ChainRead::kSkipped:
      break;
    case ChainRead::kFailed:
      return ChainStep::kStop;
    case ChainRead::kAbandoned:
      return ChainStep::kAbandoned;
  }
  // A volume that could not be measured cannot be trusted.
  if (!length.has_value()) {
    Damage(VolumeFault::kUnreadTrailer);
    return ChainStep::kStop;
  }
  volume_length_ = *length;
  if (*length < kTrailerSize) {
    Damage(VolumeFault::kShort);
    return ChainStep::kStop;
  }
  std::array<std::byte, kTrailerSize> bytes{};
  switch (host_.Read(volume_.get(), *length - kTrailerSize, bytes)) {
    case ChainRead::kRead:
      break;
    case ChainRead::kSkipped:
      // A trailer whose reading was skipped cannot be trusted either.
      Damage(VolumeFault::kUnreadTrailer);
      return ChainStep::kStop;
    case ChainRead::kFailed:
      return ChainStep::kStop;
    case ChainRead::kAbandoned:
      return ChainStep::kAbandoned;
  }
  PackageTrailer trailer;
  trailer.position_or_length = DecodeInt32(bytes.data());
  trailer.stamp = DecodeDouble(bytes.data() + kTrailerPositionSize);
  trailer.signature.assign(
      reinterpret_cast<const char*>(bytes.data()) + kTrailerPositionSize + kStampSize,
      PackageSignature.size());
  trailer_ = trailer;
  trailer_bytes_.assign(bytes.begin(), bytes.end());
  const bool sound = static_cast<int64_t>(trailer.position_or_length) == *length &&
                     trailer.stamp == options_.stamp && trailer.signature == PackageSignature;
  if (!sound && !Damage(VolumeFault::kTrailer)) return ChainStep::kStop;
  // A volume the publisher's block does not list is not part of the package.
  if (options_.digests != nullptr &&
      static_cast<size_t>(volume_number_) > options_.digests->size() &&
      !Damage(VolumeFault::kNotListed)) {
    return ChainStep::kStop;
  }
  if (options_.digests != nullptr || options_.digest_every_volume) {
    hash_ = std::make_unique<Sha256>();
    hashed_to_ = 0;
  }
  return ChainStep::kGoOn;
}

}  // namespace actualiza
