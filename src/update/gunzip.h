#ifndef ACTUALIZA_UPDATE_GUNZIP_H_
#define ACTUALIZA_UPDATE_GUNZIP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/file_system.h"

namespace actualiza {

// Every error text of GunzipWriter starts with this prefix of 22 characters, which messages drop.
inline constexpr char kGunzipErrorPrefix[] = "Error de gunzip/zlib: ";  // 22 characters

// GunzipWriter writes the content in writes of this size, but for the last of a member.
inline constexpr size_t kInflatedWriteSize = 256 * 1024;

// The text GunzipWriter::Finish gives when a write of the content failed with `error`.
std::string GunzipWriteFailure(const Error& error);

// The inflaters GunzipWriter can be built with. zlib is always there; ISA-L only where the build
// found it (Linux), and GunzipWriter then uses it. Both accept and reject the same members.
enum class Inflater { kZlib, kIsal };

// Whether this build has `inflater`.
bool InflaterAvailable(Inflater inflater);

// The inflater GunzipWriter uses unless told otherwise.
Inflater GunzipInflater();

namespace gunzip_internal {
class MemberInflater;
class PiecewiseMember;
}  // namespace gunzip_internal

// Stores the content of one gzip member written to it in pieces of any size: Write takes the
// member's next bytes, inflates them and writes the content to `out` in large writes, so that a
// record's data goes from the package to the installed file's copy without a compressed copy on
// disk. Memory is bounded, whatever the member's size. Write never fails: the first fault of the
// member, or of writing its content, is kept, what follows is ignored, and Finish tells it.
// Reading is not supported. A thread inflates one member at a time: the inflaters' buffers and
// tables are the thread's own and reused.
//
// A member whose header carries a valid piece index (package/piece_index.h) is inflated in
// pieces on up to `piece_workers` threads of its own (0: one per core, within a bound), written
// into `out` at their offsets with File::WriteAt, on the thread that calls Write and Finish; its
// memory stays bounded as gunzip_pieces.h says. A member without an index, or with one of a
// version this reader does not know, is inflated as one, as any gzip reader does; one whose
// index cannot describe it is damaged.
class GunzipWriter final : public File {
 public:
  GunzipWriter(std::unique_ptr<File> out, Inflater inflater = GunzipInflater(),
               size_t piece_workers = 0);
  ~GunzipWriter() override;

  // The member has ended: nothing when it was whole, its CRC-32 and length matched, nothing
  // followed it and all its content was written; otherwise an error text that starts with
  // kGunzipErrorPrefix.
  std::optional<std::string> Finish();

  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override;
  Status Write(std::span<const std::byte> data) override;
  // The content's length so far.
  Result<uint64_t> Length() override;
  Status Sync() override;
  Status Close() override;

 private:
  enum class Mode { kHeader, kWhole, kPieces, kDamaged };

  // Takes `data` while the header is being read: decides, once it can, how the member is
  // inflated, and hands it what was held.
  void ReadHeader(std::span<const std::byte> data);
  void InflateWhole();

  std::unique_ptr<File> out_;
  const Inflater inflater_kind_;
  const size_t piece_workers_;
  Mode mode_ = Mode::kHeader;
  std::string header_;
  std::unique_ptr<gunzip_internal::MemberInflater> inflater_;
  std::unique_ptr<gunzip_internal::PiecewiseMember> pieces_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_GUNZIP_H_
