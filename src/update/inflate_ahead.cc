#include "update/inflate_ahead.h"

#include <algorithm>
#include <span>
#include <utility>

#include "package/little_endian.h"
#include "package/package_format.h"
#include "platform/cp1252.h"
#include "update/gunzip.h"

namespace actualiza {
namespace {

// The inflated content, kept in memory up to a bound: past it the write fails, and the record is
// left to the run.
class ContentBuffer final : public File {
 public:
  explicit ContentBuffer(std::vector<std::byte>& content) : content_(content) {}
  Result<size_t> ReadAt(uint64_t, std::span<std::byte>) override {
    return MakeError(OwnError::kInvalidArgument);
  }
  Status Write(std::span<const std::byte> data) override {
    if (content_.size() + data.size() > InflateAhead::kMaxContent) {
      return MakeError(OwnError::kShortWrite);
    }
    content_.insert(content_.end(), data.begin(), data.end());
    return OkStatus();
  }
  Result<uint64_t> Length() override { return content_.size(); }
  Status Sync() override { return OkStatus(); }
  Status Close() override { return OkStatus(); }

 private:
  std::vector<std::byte>& content_;
};

// The bytes of a member that carries an extra field, where a piece index would be: FLG's FEXTRA.
bool MayCarryPieceIndex(std::span<const std::byte> member) {
  return member.size() >= 4 && (static_cast<uint8_t>(member[3]) & 0x04) != 0;
}

}  // namespace

InflateAhead::InflateAhead(std::unique_ptr<File> volume, int64_t data_end, Predict predict,
                           size_t threads)
    : volume_(std::move(volume)), data_end_(data_end), predict_(std::move(predict)) {
  const size_t count = std::clamp<size_t>(threads, 1, kMaxThreads);
  try {
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    Stop();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

InflateAhead::~InflateAhead() {
  Stop();
  for (std::thread& thread : threads_) thread.join();
}

void InflateAhead::Reached(int64_t header_offset, int64_t data_offset, int32_t length,
                           bool install) {
  bool wake = false;
  {
    std::lock_guard<BriefLock> hold(lock_);
    run_at_ = data_offset;
    const bool freed = DropBefore(data_offset);
    // Behind the run (or not started): the threads go on from this record, whose decision they
    // now know. At the record or ahead of it, they go on as they are.
    if (!started_ || (next_header_ >= 0 && next_header_ <= header_offset)) {
      started_ = true;
      next_header_ = data_offset + length <= data_end_ ? header_offset : -1;
      known_header_ = header_offset;
      known_install_ = install;
      wake = idle_ > 0;
    } else {
      wake = idle_ > 0 && freed;
    }
  }
  if (wake) work_.notify_all();
}

bool InflateAhead::DropBefore(int64_t data_offset) {
  bool dropped = false;
  while (!ready_.empty() && ready_.begin()->first < data_offset) {
    held_bytes_ -= BytesOf(*ready_.begin()->second);
    given_back_.push_back(std::move(ready_.begin()->second));
    ready_.erase(ready_.begin());
    dropped = true;
  }
  return dropped;
}

void InflateAhead::Stop() {
  {
    std::lock_guard<BriefLock> hold(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  done_.notify_all();
}

std::unique_ptr<InflatedAhead> InflateAhead::Take(int64_t data_offset, int32_t length) {
  std::unique_lock<BriefLock> hold(lock_);
  // Done with the record: the threads have read past its header and none is inflating it.
  const auto done = [&] {
    return stopping_ || next_header_ < 0 ||
           (next_header_ > data_offset && inflating_.count(data_offset) == 0);
  };
  if (!done()) {
    awaited_ = data_offset;
    done_.wait(hold, done);
    awaited_ = -1;
  }
  DropBefore(data_offset);
  const auto found = ready_.find(data_offset);
  if (found == ready_.end() || found->second->compressed.size() != static_cast<size_t>(length)) {
    return nullptr;
  }
  std::unique_ptr<InflatedAhead> taken = std::move(found->second);
  ready_.erase(found);
  const bool was_full = held_bytes_ >= kBudget;
  held_bytes_ -= BytesOf(*taken);
  const bool wake = idle_ > 0 && was_full && held_bytes_ < kBudget;
  hold.unlock();
  if (wake) work_.notify_all();
  return taken;
}

void InflateAhead::GiveBack(std::unique_ptr<InflatedAhead> used) {
  if (used == nullptr) return;
  std::lock_guard<BriefLock> hold(lock_);
  given_back_.push_back(std::move(used));
}

void InflateAhead::Work() {
  std::vector<std::byte> window;
  int64_t window_at = 0;
  std::unique_lock<BriefLock> hold(lock_);
  for (;;) {
    const auto has_work = [&] {
      return stopping_ || (next_header_ >= 0 && held_bytes_ < kBudget);
    };
    if (!has_work()) {
      ++idle_;
      work_.wait(hold, has_work);
      --idle_;
    }
    if (stopping_) return;
    const int64_t header_at = next_header_;
    const bool known = header_at == known_header_;
    bool install = known ? known_install_ : install_before_;
    hold.unlock();

    // The header, read as the run's stream reads it, from a window of the volume (the threads
    // read every header, and most records are small); one that does not decode ends the
    // guessing, and the run will find what is wrong with it.
    int64_t at = header_at;
    const auto read_next = [&](std::span<std::byte> buffer) {
      const int64_t end = at + static_cast<int64_t>(buffer.size());
      if (at < window_at || end > window_at + static_cast<int64_t>(window.size())) {
        window.resize(static_cast<size_t>(
            std::clamp<int64_t>(data_end_ - at, static_cast<int64_t>(buffer.size()), kWindow)));
        Result<size_t> got = volume_->ReadAt(static_cast<uint64_t>(at), window);
        if (!got.ok()) return false;
        window.resize(*got);
        window_at = at;
        if (end > window_at + static_cast<int64_t>(window.size())) return false;
      }
      std::copy_n(window.begin() + (at - window_at), buffer.size(), buffer.begin());
      at = end;
      return true;
    };
    RecordHeaderFields header;
    const bool decoded =
        DecodeRecordHeader(data_end_ - header_at, read_next, header) == RecordFault::kNone;
    const int64_t data_offset = at;
    const int64_t behind = data_offset + header.data_length;
    if (decoded && !known) {
      const std::string target_name = RecordTargetName(Cp1252ToUtf8(header.name_bytes));
      if (std::optional<bool> predicted = predict_(target_name)) install = *predicted;
    }

    hold.lock();
    // Another thread took this header, or the run moved the threads on meanwhile.
    if (next_header_ != header_at) continue;
    if (!decoded || behind > data_end_) {
      next_header_ = -1;
      WakeTheRun();
      continue;
    }
    // The record is this thread's; the next header is the others'.
    next_header_ = behind < data_end_ ? behind : -1;
    install_before_ = install;
    // The record the run is at is still wanted: the run waits for it.
    const bool inflate = install && Wanted(header.data_length) && data_offset >= run_at_;
    if (awaited_ >= 0 && (next_header_ < 0 || awaited_ < next_header_) &&
        !(inflate && awaited_ == data_offset)) {
      WakeTheRun();
    }
    if (idle_ > 0 && next_header_ >= 0) work_.notify_one();
    if (!inflate) continue;
    // Reckoned at four times its compressed size until it is inflated.
    const size_t reckoned =
        static_cast<size_t>(header.data_length) +
        std::min<size_t>(static_cast<size_t>(header.data_length) * 4, kMaxContent);
    inflating_.insert(data_offset);
    held_bytes_ += reckoned;
    // One set of buffers handed back is reused; the others are freed here, outside the lock.
    std::vector<std::unique_ptr<InflatedAhead>> given_back;
    given_back.swap(given_back_);
    hold.unlock();
    std::unique_ptr<InflatedAhead> reused;
    if (!given_back.empty() && BytesOf(*given_back.back()) <= kReused) {
      reused = std::move(given_back.back());
    }
    given_back.clear();
    std::unique_ptr<InflatedAhead> inflated =
        Inflate(data_offset, header.data_length, std::move(reused));
    hold.lock();
    inflating_.erase(data_offset);
    held_bytes_ -= reckoned;
    if (inflated != nullptr && data_offset >= run_at_ && !stopping_) {
      held_bytes_ += BytesOf(*inflated);
      ready_[data_offset] = std::move(inflated);
    }
    if (awaited_ == data_offset) WakeTheRun();
  }
}

void InflateAhead::WakeTheRun() {
  // Called with the lock held: the run, which waits on it, cannot miss the wake.
  done_.notify_one();
}

std::unique_ptr<InflatedAhead> InflateAhead::Inflate(int64_t data_offset, int32_t length,
                                                    std::unique_ptr<InflatedAhead> reused) {
  std::unique_ptr<InflatedAhead> inflated =
      reused != nullptr ? std::move(reused) : std::make_unique<InflatedAhead>();
  inflated->data_offset = data_offset;
  inflated->compressed.resize(static_cast<size_t>(length));
  inflated->content.clear();
  Result<size_t> got = volume_->ReadAt(static_cast<uint64_t>(data_offset), inflated->compressed);
  if (!got.ok() || *got != inflated->compressed.size()) return nullptr;
  if (MayCarryPieceIndex(inflated->compressed)) return nullptr;
  // The member's last four bytes give its content's length (modulo 2^32): room for it at once.
  if (inflated->compressed.size() >= 4) {
    const uint64_t announced =
        ReadLittle(inflated->compressed.data() + inflated->compressed.size() - 4, 4);
    inflated->content.reserve(static_cast<size_t>(std::min<uint64_t>(announced, kMaxContent)));
  }
  GunzipWriter inflater(std::make_unique<ContentBuffer>(inflated->content));
  static_cast<void>(inflater.Write(inflated->compressed));
  if (inflater.Finish()) return nullptr;
  return inflated;
}

}  // namespace actualiza
