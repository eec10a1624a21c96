#ifndef ACTUALIZA_TOOLS_PACKER_LIB_GZIP_MEMBER_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_GZIP_MEMBER_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace actualiza {

// Receives output bytes in order; returns false to stop with a write failure.
using ByteSink = std::function<bool(std::string_view bytes)>;

inline constexpr int kDefaultLevel = 6;

// Where large members are cut in pieces that an installer may inflate each on its own core.
// A record's content of at least 4 MiB takes at least two pieces of 2 MiB: below that the whole
// record inflates in about 4 ms on one core, and the pieces would save less than they cost. At
// 2 MiB a full flush costs about 0.1 % of the compressed size (measured on binaries and text at
// level 6: 0.13 % at 1 MiB, 0.09 % at 2 MiB, 0.03 % at 4 MiB), and a piece and its compressed
// bytes stay small enough that the installer can keep several in flight in little memory.
struct PieceOptions {
  uint64_t threshold = uint64_t{4} << 20;
  uint64_t piece_length = uint64_t{2} << 20;
};

// Compresses everything `input` yields into one gzip member whose ten header bytes are
// 1F 8B 08 00 00 00 00 00 00 0B (no name, comment or extra field, MTIME 0, XFL 0, OS 11) at every
// level, so that a package depends on nothing but the files and the level. Streams with bounded
// buffers.
//
// Content of at least `pieces.threshold` bytes, in an input whose length can be known (a file),
// is cut in pieces of `pieces.piece_length`: its header has FLG 04 and an extra field with the
// piece index alone (see package/piece_index.h), and the deflate data ends a block with a full
// flush where each piece ends. The deflate data is then held in a temporary file (or in memory
// where none can be made) until the header can be written.
Status GzipStream(std::istream& input, int level, const ByteSink& sink,
                  const PieceOptions& pieces = {});

// The same for a text in memory.
Result<std::string> GzipBytes(std::string_view content, int level = kDefaultLevel,
                              const PieceOptions& pieces = {});

// Checks one gzip member fed in pieces: the deflate stream, CRC-32 and length, and that nothing
// follows the member.
class GzipVerifier {
 public:
  // `output`, when given, receives the decompressed bytes.
  explicit GzipVerifier(ByteSink output = nullptr);
  ~GzipVerifier();
  GzipVerifier(const GzipVerifier&) = delete;
  GzipVerifier& operator=(const GzipVerifier&) = delete;

  // Feeds the next bytes of the member. After a failure further input is ignored.
  void Feed(std::string_view bytes);
  // The verdict once all bytes were fed: empty when the member is intact, else what is wrong.
  std::string Finish();
  // The decompressed length seen so far.
  uint64_t output_length() const { return output_length_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  ByteSink output_;
  std::string problem_{};
  bool ended_ = false;
  uint64_t output_length_ = 0;
};

// Decompresses one gzip member held in memory (for tests and small checks). Fails on any defect.
Result<std::string> GunzipBytes(std::string_view member);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_GZIP_MEMBER_H_
