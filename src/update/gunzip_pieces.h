#ifndef ACTUALIZA_UPDATE_GUNZIP_PIECES_H_
#define ACTUALIZA_UPDATE_GUNZIP_PIECES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "package/piece_index.h"
#include "platform/file_system.h"
#include "update/gunzip.h"
#include "update/gunzip_inflate.h"

namespace actualiza::gunzip_internal {

// At most this many pieces are in flight at once (being collected, inflated, or written): the
// memory a member takes is bounded by kPiecesInFlight × (kMaxPieceCompressed +
// kMaxPieceContent), about 24 MiB, whatever the member's size and whatever its index says.
inline constexpr size_t kPiecesInFlight = 6;
// Worker threads, at most: four inflate faster than the one thread that writes can write into
// the page cache, and more would only wait.
inline constexpr size_t kMaxPieceWorkers = 4;

// The workers a member in pieces is inflated on, when not told: one per processor the process
// may use but one, within the bound.
size_t DefaultPieceWorkers();

// A piece inflater of the kind `inflater`, or zlib's where the build lacks it.
std::unique_ptr<PieceInflater> MakePieceInflater(Inflater inflater);

// The deflate data and trailer of a member whose header carried a valid piece index, given in
// order in pieces of any size. Each piece, once collected, is inflated on a worker thread into a
// buffer of its own; the calling thread writes the pieces in order into `out` at their offsets
// (File::WriteAt), asks for their writeback, and combines their CRC-32s into the member's, which
// Finish checks with the length against the trailer. The index is not trusted: a piece that does
// not inflate on its own to the length and CRC-32 it gives, or an index that does not reach the
// member's end, is damage; what was written then is not the content, and the caller discards it.
class PiecewiseMember {
 public:
  PiecewiseMember(File& out, std::vector<MemberPiece> pieces, Inflater inflater, size_t workers);
  ~PiecewiseMember();
  PiecewiseMember(const PiecewiseMember&) = delete;
  PiecewiseMember& operator=(const PiecewiseMember&) = delete;

  // Takes the next bytes after the header.
  std::optional<std::string> Feed(std::span<const std::byte> input);
  // The input has ended: inflates and writes what is left, then checks the trailer.
  std::optional<std::string> Finish();

 private:
  struct Job {
    std::vector<std::byte> input;
    std::vector<std::byte> output;
    uint64_t offset = 0;
    size_t expected = 0;  // the content length the index gives; the last piece's is unknown
    uint32_t expected_crc = 0;
    bool last = false;
    // Set by the worker.
    bool done = false;
    size_t produced = 0;
    uint32_t crc = 0;
    std::optional<std::string> fault;
  };

  void Work();
  // Inflates `job` with `inflater` and marks it done.
  void InflateJob(PieceInflater& inflater, Job& job);
  std::optional<std::string> Dispatch(bool last);
  std::optional<std::string> CompleteOldest();
  std::optional<std::string> Fail(std::string text);

  File& out_;
  const std::vector<MemberPiece> pieces_;
  const Inflater inflater_;
  const size_t worker_count_;
  // The piece being collected: pieces_[collecting_], and after the last point, the rest.
  size_t collecting_ = 0;
  std::vector<std::byte> current_;
  std::deque<std::unique_ptr<Job>> in_flight_;
  // Buffers of pieces done, for the next ones; they are the calling thread's, kept from one
  // member to the next (see ThreadPieceBuffers).
  std::vector<std::vector<std::byte>>& spare_inputs_;
  std::vector<std::vector<std::byte>>& spare_outputs_;
  uint32_t crc_ = 0;
  uint64_t written_ = 0;
  std::optional<std::string> fault_;

  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  // Where no thread can be made, the pieces are inflated by the calling thread with this.
  std::unique_ptr<PieceInflater> inline_inflater_;
};

}  // namespace actualiza::gunzip_internal

#endif  // ACTUALIZA_UPDATE_GUNZIP_PIECES_H_
