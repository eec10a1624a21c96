#include "update/gunzip_pieces.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "package/little_endian.h"
#include "platform/processor_count.h"
#include "update/gunzip_inflate.h"

#ifdef ACTUALIZA_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace actualiza::gunzip_internal {
namespace {

constexpr size_t kTrailerSize = 8;

class ZlibPieceInflater final : public PieceInflater {
 public:
  ZlibPieceInflater() {
    std::memset(&stream_, 0, sizeof stream_);
    initialized_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;  // raw deflate, largest window
  }
  ~ZlibPieceInflater() override {
    if (initialized_) inflateEnd(&stream_);
  }

  std::optional<std::string> Inflate(std::span<const std::byte> input, std::span<std::byte> output,
                                     bool last, size_t& produced) override {
    produced = 0;
    if (!initialized_ || inflateReset(&stream_) != Z_OK) return kNoMemory;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = reinterpret_cast<Bytef*>(output.data());
    stream_.avail_out = static_cast<uInt>(output.size());
    int rc = inflate(&stream_, Z_NO_FLUSH);
    produced = output.size() - stream_.avail_out;
    if (rc == Z_MEM_ERROR) return kNoMemory;
    if (last) {
      if (rc == Z_STREAM_END && stream_.avail_in == 0) return std::nullopt;
      return kDamaged;
    }
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || stream_.avail_out != 0) return kDamaged;
    if (stream_.avail_in != 0) {
      // The output is full: the rest of the input (the end of the block, the flush) must yield
      // nothing more.
      Bytef spare = 0;
      stream_.next_out = &spare;
      stream_.avail_out = 1;
      rc = inflate(&stream_, Z_NO_FLUSH);
      if (stream_.avail_out == 0 || stream_.avail_in != 0 || (rc != Z_OK && rc != Z_BUF_ERROR)) {
        return kDamaged;
      }
    }
    // The call that took the last input tells where it stopped, in data_type: 128 at a block
    // boundary (where nothing more is pending), 64 in the final block, plus the bits it holds.
    // The piece ends between blocks, byte-aligned, before the final one.
    if (stream_.data_type != 128) return kDamaged;
    return std::nullopt;
  }

 private:
  z_stream stream_;
  bool initialized_ = false;
};

}  // namespace

std::unique_ptr<PieceInflater> MakeZlibPieceInflater() {
  return std::make_unique<ZlibPieceInflater>();
}

uint32_t ContinueCrc32(uint32_t crc, std::span<const std::byte> bytes) {
#ifdef ACTUALIZA_HAVE_ISAL
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
#else
  // zlib takes at most 4 GiB a call; pieces are far smaller.
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
#endif
}

size_t DefaultPieceWorkers() {
  // Asked once: the system reads a file to answer, and a writer is made for every record.
  // One processor is left to the thread that writes the pieces, where there is more than one.
  static const size_t workers = [] {
    const size_t processors = UsableProcessors();
    return std::clamp<size_t>(processors > 1 ? processors - 1 : 1, 1, kMaxPieceWorkers);
  }();
  return workers;
}

namespace {

// The pieces' buffers of a thread, kept from one member to the next: fresh ones would be mapped,
// faulted in and zeroed again for every large record, which on a payload of records of a few
// pieces each cost more than inflating them in parallel saved. At most kPiecesInFlight of each
// (about 24 MiB in all) stay allocated once a thread has inflated a member in pieces.
struct PieceBuffers {
  std::vector<std::vector<std::byte>> inputs;
  std::vector<std::vector<std::byte>> outputs;
};

PieceBuffers& ThreadPieceBuffers() {
  thread_local PieceBuffers buffers;
  return buffers;
}

}  // namespace

PiecewiseMember::PiecewiseMember(File& out, std::vector<MemberPiece> pieces, Inflater inflater,
                                 size_t workers)
    : out_(out),
      pieces_(std::move(pieces)),
      inflater_(inflater),
      worker_count_(std::clamp<size_t>(workers, 1, kMaxPieceWorkers)),
      spare_inputs_(ThreadPieceBuffers().inputs),
      spare_outputs_(ThreadPieceBuffers().outputs),
      crc_(static_cast<uint32_t>(crc32(0, nullptr, 0))) {
  if (!spare_inputs_.empty()) {
    current_ = std::move(spare_inputs_.back());
    spare_inputs_.pop_back();
    current_.clear();
  }
}

PiecewiseMember::~PiecewiseMember() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // What was in flight when the member ended early goes back to the thread's buffers too.
  for (std::unique_ptr<Job>& job : in_flight_) {
    spare_inputs_.push_back(std::move(job->input));
    spare_outputs_.push_back(std::move(job->output));
  }
  spare_inputs_.push_back(std::move(current_));
  while (spare_inputs_.size() > kPiecesInFlight) spare_inputs_.pop_back();
  while (spare_outputs_.size() > kPiecesInFlight) spare_outputs_.pop_back();
}

std::optional<std::string> PiecewiseMember::Fail(std::string text) {
  if (!fault_) fault_ = std::move(text);
  return fault_;
}

std::optional<std::string> PiecewiseMember::Feed(std::span<const std::byte> input) {
  if (fault_) return fault_;
  while (!input.empty()) {
    if (collecting_ + 1 < pieces_.size()) {
      const uint64_t length =
          pieces_[collecting_ + 1].compressed_offset - pieces_[collecting_].compressed_offset;
      const size_t taken =
          static_cast<size_t>(std::min<uint64_t>(length - current_.size(), input.size()));
      current_.insert(current_.end(), input.begin(), input.begin() + taken);
      input = input.subspan(taken);
      if (current_.size() == length) {
        if (std::optional<std::string> failure = Dispatch(false)) return failure;
        ++collecting_;
      }
      continue;
    }
    // The last piece and the trailer: the index says nothing of their length, but a piece is
    // never longer than the limit.
    if (current_.size() + input.size() > kMaxPieceCompressed + kTrailerSize) {
      return Fail(kDamaged);
    }
    current_.insert(current_.end(), input.begin(), input.end());
    input = {};
  }
  return std::nullopt;
}

std::optional<std::string> PiecewiseMember::Finish() {
  if (fault_) return fault_;
  // The member ended before a place its index gives.
  if (collecting_ + 1 < pieces_.size()) return Fail(kDamaged);
  if (current_.size() < kTrailerSize) return Fail(kIncomplete);
  const std::byte* trailer = current_.data() + current_.size() - kTrailerSize;
  const uint32_t member_crc = static_cast<uint32_t>(ReadLittle(trailer, 4));
  const uint32_t member_length = static_cast<uint32_t>(ReadLittle(trailer + 4, 4));
  current_.resize(current_.size() - kTrailerSize);
  if (std::optional<std::string> failure = Dispatch(true)) return failure;
  while (!in_flight_.empty()) {
    if (std::optional<std::string> failure = CompleteOldest()) return failure;
  }
  if (crc_ != member_crc) return Fail("el CRC-32 del contenido no coincide");
  if (static_cast<uint32_t>(written_) != member_length) {
    return Fail("la longitud del contenido no coincide");
  }
  return std::nullopt;
}

std::optional<std::string> PiecewiseMember::Dispatch(bool last) {
  while (in_flight_.size() >= kPiecesInFlight) {
    if (std::optional<std::string> failure = CompleteOldest()) return failure;
  }
  auto job = std::make_unique<Job>();
  const MemberPiece& piece = pieces_[collecting_];
  job->offset = piece.content_offset;
  job->expected_crc = piece.crc;
  job->last = last;
  job->expected =
      last ? kMaxPieceContent : pieces_[collecting_ + 1].content_offset - piece.content_offset;
  job->input = std::move(current_);
  current_.clear();
  if (!spare_inputs_.empty()) {
    current_ = std::move(spare_inputs_.back());
    spare_inputs_.pop_back();
    current_.clear();
  }
  // Output buffers are reused: a new one would be zeroed and faulted in for every piece.
  if (!spare_outputs_.empty()) {
    job->output = std::move(spare_outputs_.back());
    spare_outputs_.pop_back();
  }
  job->output.resize(job->expected);
  if (workers_.size() < std::min(worker_count_, pieces_.size())) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the pieces are inflated here, one after the other.
    }
  }
  if (workers_.empty()) {
    if (inline_inflater_ == nullptr) inline_inflater_ = MakePieceInflater(inflater_);
    InflateJob(*inline_inflater_, *job);
    in_flight_.push_back(std::move(job));
    return std::nullopt;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(job.get());
  }
  work_ready_.notify_one();
  in_flight_.push_back(std::move(job));
  return std::nullopt;
}

std::optional<std::string> PiecewiseMember::CompleteOldest() {
  Job& job = *in_flight_.front();
  {
    std::unique_lock<std::mutex> hold(lock_);
    work_done_.wait(hold, [&] { return job.done; });
  }
  std::optional<std::string> failure = job.fault;
  // The index's CRC-32 of the piece: a piece that inflated to other bytes is damage at once.
  if (!failure && job.crc != job.expected_crc) failure = kDamaged;
  if (!failure) {
    const std::span<const std::byte> content(job.output.data(), job.produced);
    Status written = out_.WriteAt(job.offset, content);
    if (!written.ok()) {
      failure = WriteFailure(written.error());
    } else {
      out_.StartWriteback(job.offset, job.produced);
      crc_ =
          static_cast<uint32_t>(crc32_combine(crc_, job.crc, static_cast<z_off_t>(job.produced)));
      written_ += job.produced;
    }
  }
  spare_inputs_.push_back(std::move(job.input));
  spare_outputs_.push_back(std::move(job.output));
  in_flight_.pop_front();
  if (failure) return Fail(*failure);
  return std::nullopt;
}

std::unique_ptr<PieceInflater> MakePieceInflater(Inflater inflater) {
#ifdef ACTUALIZA_HAVE_ISAL
  if (inflater == Inflater::kIsal) return MakeIsalPieceInflater();
#endif
  static_cast<void>(inflater);
  return MakeZlibPieceInflater();
}

void PiecewiseMember::InflateJob(PieceInflater& inflater, Job& job) {
  size_t produced = 0;
  std::optional<std::string> fault = inflater.Inflate(job.input, job.output, job.last, produced);
  const uint32_t crc = fault ? 0
                             : ContinueCrc32(static_cast<uint32_t>(crc32(0, nullptr, 0)),
                                             std::span(job.output.data(), produced));
  std::lock_guard<std::mutex> hold(lock_);
  job.produced = produced;
  job.crc = crc;
  job.fault = std::move(fault);
  job.done = true;
}

void PiecewiseMember::Work() {
  const std::unique_ptr<PieceInflater> inflater = MakePieceInflater(inflater_);
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_ready_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    InflateJob(*inflater, *job);
    work_done_.notify_all();
  }
}

}  // namespace actualiza::gunzip_internal
