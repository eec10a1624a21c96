#ifndef ACTUALIZA_PACKAGE_VOLUME_CHAIN_H_
#define ACTUALIZA_PACKAGE_VOLUME_CHAIN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/date_time.h"
#include "package/package_format.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace actualiza {

// How a step of the chain ended: go on, stop (a read that failed and ends a walk, or damage that
// its reader stops at), or abandoned by the person, after which the reader must stop at once.
enum class ChainStep { kGoOn, kStop, kAbandoned };

// How a read of the chain's host ended. kSkipped leaves zeros in the buffer.
enum class ChainRead { kRead, kSkipped, kFailed, kAbandoned };

// What is wrong with a continuation volume.
enum class VolumeFault {
  kShort,          // shorter than a trailer
  kTrailer,        // its trailer gives another length, stamp or signature
  kNotListed,      // the publisher's block gives no digest for it
  kDigest,         // its bytes, as they were read, do not match the publisher's digest
  kUnreadTrailer,  // its trailer could not be read (or reading it was skipped)
};

// The damage found in a volume, with what was read of it.
struct VolumeDamage {
  int volume = 0;
  VolumeFault fault = VolumeFault::kTrailer;
  int64_t file_length = 0;
  std::optional<PackageTrailer> trailer;
  // For kDigest: the digest of the bytes read; nothing when a read of them failed or was
  // skipped, so that no digest could be taken of what was used.
  std::optional<Sha256Digest> digest;
};

// The volumes that one record's bytes came from: its header's volume, through the volume of its
// last data byte.
struct RecordVolumes {
  int first = 0;
  int last = 0;
};

// What the reader of a chain decides for itself: how a read is made and what its failure means,
// where a continuation volume is found, and what damage does.
class ChainHost {
 public:
  virtual ~ChainHost() = default;
  // Reads exactly `buffer.size()` bytes at the 0-based `offset` of `volume` (null when opening
  // it was skipped).
  virtual ChainRead Read(File* volume, int64_t offset, std::span<std::byte> buffer) = 0;
  // The current volume, held in `volume` (null when there is none), is done with: release it,
  // then find and open continuation volume `n` into `volume` and measure it into `length`.
  // kFailed when it is not to be had; `length` left empty when the file was opened but could not
  // be measured.
  virtual ChainRead OpenVolume(int n, std::unique_ptr<File>& volume,
                               std::optional<int64_t>& length) = 0;
  // Damage in a continuation volume. Returns whether the chain goes on reading the volume as it
  // is (a report that lists every defect); a host that ends the program does not return.
  virtual bool Damaged(const VolumeDamage& damage) = 0;
};

struct ChainOptions {
  DateTime stamp = 0;
  // The publisher's digest of each continuation volume, volume 1 first. With them, every byte of
  // a continuation volume is read once, in order, through its digest: the bytes handed out are
  // the bytes hashed, and a volume counts as matched only once the last of its bytes has been.
  const std::vector<Sha256Digest>* digests = nullptr;
  // Takes the digest of every continuation volume even without digests to compare with.
  bool digest_every_volume = false;
  // Bytes read ahead of a record header, so that the small records behind it cost no read.
  size_t read_ahead = 256 * 1024;
};

// The one reader of the volume chain: volume 0 at its first record, then each continuation
// volume in turn, each opened through its host and held to its trailer and, when the package
// carries them, to the publisher's digest of its bytes as they pass. A record header lies whole
// before its volume's trailer; record data is taken from a volume as BytesFromVolume says, never
// from a trailer.
//
// Where a volume is hashed, its bytes are read once and in order: a stretch passed over is read
// through the digest all the same (later, when a later byte is needed, or at the volume's end).
// The volume's digest is compared once its last byte has been read, before any byte of the next
// volume is handed out.
class VolumeChain {
 public:
  VolumeChain(ChainHost& host, ChainOptions options);
  ~VolumeChain();
  VolumeChain(const VolumeChain&) = delete;
  VolumeChain& operator=(const VolumeChain&) = delete;

  // Volume 0, whose package ends at `length` (its trailer's end), read from the 0-based
  // `offset` of its first record, the chain read with `options` from here on.
  void StartVolume0(ChainOptions options, std::unique_ptr<File> file, int64_t length,
                    int64_t offset);

  // Decodes the record header at the read position (see DecodeRecordHeader). After the bytes
  // passed over before it have been passed. Returns kAbandoned, kStop for a read that failed
  // (`fault` kUnread), else kGoOn with `fault` telling the damage, if any.
  ChainStep ReadHeader(RecordHeaderFields& fields, RecordFault& fault,
                       NameCheck check = NameCheck::kNone);

  // Hands the next `length` data bytes of the record to `sink`, in pieces, opening the next
  // volumes as needed. `sink` returns kGoOn to go on.
  using DataSink = std::function<ChainStep(std::span<const std::byte>)>;
  ChainStep TakeData(int64_t length, const DataSink& sink);

  // Passes over `length` data bytes: those of the current volume at once, those beyond it when
  // a later byte is needed (PassPending), so that no volume is opened for the data of a last
  // record passed over.
  void PassData(int64_t length);
  // Passes over what PassData left in later volumes, opening them.
  ChainStep PassPending();
  int64_t pending() const { return pending_; }

  // Moves `count` bytes, which lie in the current volume before its trailer, past the read
  // position: handed to `sink` when given, else passed over.
  ChainStep Consume(int64_t count, const DataSink* sink);

  // Ends the current volume: reads what is left of it through its digest and compares. Then
  // opens continuation volume VolumeNumber() + 1 and checks its trailer.
  ChainStep NextVolume();

  // Reads what is left of the current volume through its digest and compares it, when that was
  // not yet done. After it no byte of the volume is read again: the chain's reading is over, and
  // a read of the volume asked for later is damage (kDigest), since nothing would vouch for it.
  ChainStep FinishVolume();

  // The highest volume number up to which every volume has matched its digest, or needs none
  // (volume 0, and every volume of a package without digests). A record whose RecordVolumes end
  // at or below it consists of bytes that its publisher vouched for.
  int VerifiedThrough() const;
  bool Vouches(const RecordVolumes& volumes) const { return volumes.last <= VerifiedThrough(); }

  // Releases the current volume.
  void Close();

  int VolumeNumber() const { return volume_number_; }
  int64_t VolumeLength() const { return volume_length_; }
  int64_t Offset() const { return offset_; }
  // The 0-based offset of the current volume's trailer.
  int64_t DataEnd() const { return volume_length_ - kTrailerSize; }
  bool HasVolume() const { return volume_ != nullptr; }
  // The digest of each continuation volume whose end was reached, volume 1 first (when taken).
  const std::vector<std::optional<Sha256Digest>>& Digests() const { return digests_taken_; }
  // The trailer of the current continuation volume as read when it was opened.
  const std::optional<PackageTrailer>& Trailer() const { return trailer_; }

 private:
  bool Hashing() const { return hash_ != nullptr; }
  // Reads `buffer.size()` bytes at the read position, from the window where it holds them, else
  // through the digest; with `read_ahead` a miss refills the window first.
  ChainStep Fetch(std::span<std::byte> buffer, bool read_ahead);
  // Reads through the digest, in order, up to the 0-based `end`, handing nothing out.
  ChainStep HashUpTo(int64_t end);
  ChainStep HostRead(int64_t at, std::span<std::byte> buffer);
  bool Damage(VolumeFault fault, std::optional<Sha256Digest> digest = std::nullopt);

  ChainHost& host_;
  ChainOptions options_;
  std::unique_ptr<File> volume_;
  int volume_number_ = 0;
  int64_t volume_length_ = 0;
  int64_t offset_ = 0;
  int64_t pending_ = 0;
  // The current volume's trailer bytes as read when it was opened; hashed at its end.
  std::optional<PackageTrailer> trailer_;
  std::vector<std::byte> trailer_bytes_;
  // The digest of the current volume, over its bytes up to hashed_to_.
  std::unique_ptr<Sha256> hash_;
  int64_t hashed_to_ = 0;
  // A read of the current volume failed or was skipped: its digest cannot vouch for it.
  bool tainted_ = false;
  // The current volume's digest was compared: none of its bytes may be read again.
  bool finished_ = false;
  int verified_through_ = 0;
  std::vector<std::optional<Sha256Digest>> digests_taken_;
  std::vector<std::byte> window_;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
  // Passed-over bytes read through the digest, and data on its way to a sink.
  std::vector<std::byte> scratch_;
  std::vector<std::byte> data_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_VOLUME_CHAIN_H_
