#ifndef ACTUALIZA_UPDATE_GUNZIP_INFLATE_H_
#define ACTUALIZA_UPDATE_GUNZIP_INFLATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "update/gunzip.h"

namespace actualiza::gunzip_internal {

// Writes go through a buffer of this size: small calls cost several times the time.
inline constexpr size_t kBufferSize = kInflatedWriteSize;

// The output buffer, allocated once per thread and reused for every file: a fresh one per file
// would cost a mapping and its page faults for each small file of a package.
std::vector<std::byte>& ThreadOutputBuffer();

// The texts both inflaters give for the same faults, without the common prefix.
inline constexpr char kNotGzip[] = "el archivo no tiene formato gzip";
inline constexpr char kNotDeflate[] = "el método de compresión no es deflate";
inline constexpr char kReservedFlags[] = "la cabecera gzip tiene indicadores reservados";
inline constexpr char kHeaderCrc[] = "la suma de control de la cabecera gzip no coincide";
inline constexpr char kIncomplete[] = "el archivo comprimido está incompleto";
inline constexpr char kDamaged[] = "los datos comprimidos están dañados";
inline constexpr char kTrailingData[] = "hay datos después del final del contenido comprimido";
inline constexpr char kNoMemory[] = "no hay memoria para descomprimir";

std::string WriteFailure(const Error& error);

// Inflates one gzip member given to it in pieces of any size, and writes the content to `out` in
// full buffers. Nothing may follow the member: a package record holds exactly one, and anything
// after it means the record is not what was packed. Error texts come without the common prefix.
// After the first fault it takes nothing more and repeats that fault.
class MemberInflater {
 public:
  virtual ~MemberInflater() = default;

  // Takes the next bytes of the member.
  std::optional<std::string> Feed(std::span<const std::byte> input);
  // The input has ended: writes what is left and fails when the member has not ended.
  std::optional<std::string> Finish();

 protected:
  explicit MemberInflater(File& out);

  // Inflates `input` until it is used up and all the output it allows has been written; calls
  // MarkEnded at the member's end.
  virtual std::optional<std::string> Inflate(std::span<const std::byte> input) = 0;

  // The output buffer, whose first `produced` bytes WriteOutput writes to the file.
  std::vector<std::byte>& output() { return output_; }
  std::optional<std::string> WriteOutput(size_t produced);
  // Keeps `text` as the member's fault and returns it.
  std::optional<std::string> Fail(std::string text);
  // The member's end was reached; anything after it is a fault.
  void MarkEnded() { ended_ = true; }

 private:
  File& out_;
  std::vector<std::byte>& output_;
  bool ended_ = false;
  std::optional<std::string> fault_;
};

std::unique_ptr<MemberInflater> MakeZlibInflater(File& out);
#ifdef ACTUALIZA_HAVE_ISAL
std::unique_ptr<MemberInflater> MakeIsalInflater(File& out);
#endif

// Inflates pieces of raw deflate data, each on its own: a piece starts a block with an empty
// history, as after a full flush, so a back-reference before its start is damage. One per thread.
class PieceInflater {
 public:
  virtual ~PieceInflater() = default;
  // Inflates all of `input` into `output`; `produced` tells how much came out. A piece that is
  // not the last must fill `output` exactly and end at a block boundary, byte-aligned, before
  // the final block; the last one must end with the final block, at the end of its input.
  // Returns the fault, without the common prefix.
  virtual std::optional<std::string> Inflate(std::span<const std::byte> input,
                                             std::span<std::byte> output, bool last,
                                             size_t& produced) = 0;
};

std::unique_ptr<PieceInflater> MakeZlibPieceInflater();
#ifdef ACTUALIZA_HAVE_ISAL
std::unique_ptr<PieceInflater> MakeIsalPieceInflater();
#endif

// The CRC-32 of `bytes` following `crc`, with the fastest routine the build has.
uint32_t ContinueCrc32(uint32_t crc, std::span<const std::byte> bytes);

}  // namespace actualiza::gunzip_internal

#endif  // ACTUALIZA_UPDATE_GUNZIP_INFLATE_H_
