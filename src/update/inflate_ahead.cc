#include "update/inflate_ahead.h"

#include <algorithm>
#include <span>
#include <utility>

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

InflateAhead::InflateAhead(std::unique_ptr<File> volume, int64_t data_end, Predict predict)
    : volume_(std::move(volume)), data_end_(data_end), predict_(std::move(predict)) {
  worker_ = std::thread([this] { Work(); });
}

InflateAhead::~InflateAhead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void InflateAhead::Reached(int64_t header_offset, int64_t data_offset, int32_t length,
                           bool install) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    run_at_ = data_offset;
    DropBefore(data_offset);
    // Behind the run (or not started): the thread goes on from this record, whose decision it
    // now knows. At the record or ahead of it, it goes on as it is.
    if (!started_ || (next_header_ >= 0 && next_header_ <= header_offset)) {
      started_ = true;
      next_header_ = data_offset + length <= data_end_ ? header_offset : -1;
      known_header_ = header_offset;
      known_install_ = install;
    }
  }
  changed_.notify_all();
}

void InflateAhead::DropBefore(int64_t data_offset) {
  while (!ready_.empty() && ready_.front()->data_offset < data_offset) {
    ready_bytes_ -= ready_.front()->compressed.size() + ready_.front()->content.size();
    ready_.pop_front();
  }
}

void InflateAhead::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    ready_.clear();
    ready_bytes_ = 0;
  }
  changed_.notify_all();
}

std::unique_ptr<InflatedAhead> InflateAhead::Take(int64_t data_offset, int32_t length) {
  std::unique_lock<std::mutex> hold(lock_);
  // Done with the record: the thread has gone past its header and is not inflating it.
  changed_.wait(hold, [&] {
    return stopping_ || next_header_ < 0 ||
           (next_header_ > data_offset && inflating_ != data_offset);
  });
  DropBefore(data_offset);
  if (ready_.empty() || ready_.front()->data_offset != data_offset ||
      ready_.front()->compressed.size() != static_cast<size_t>(length)) {
    return nullptr;
  }
  std::unique_ptr<InflatedAhead> taken = std::move(ready_.front());
  ready_.pop_front();
  ready_bytes_ -= taken->compressed.size() + taken->content.size();
  hold.unlock();
  changed_.notify_all();
  return taken;
}

void InflateAhead::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] {
      return stopping_ || (next_header_ >= 0 && ready_bytes_ < kBudget);
    });
    if (stopping_) return;
    const int64_t header_at = next_header_;
    bool install = install_before_;
    const bool known = header_at == known_header_;
    if (known) install = known_install_;
    hold.unlock();

    // The header, read as the run's stream reads it; one that does not decode ends the guessing
    // (the run will find what is wrong with it).
    int64_t at = header_at;
    const auto read_next = [&](std::span<std::byte> buffer) {
      Result<size_t> got = volume_->ReadAt(static_cast<uint64_t>(at), buffer);
      if (!got.ok() || *got != buffer.size()) return false;
      at += static_cast<int64_t>(buffer.size());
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
    const bool wanted = decoded && install && header.data_length <= kMaxCompressed &&
                        behind <= data_end_;

    hold.lock();
    if (next_header_ != header_at) continue;  // the run moved the thread meanwhile
    if (!decoded || behind > data_end_) {
      next_header_ = -1;
      continue;
    }
    // The record the run is at is still wanted: the run waits for it.
    if (wanted && data_offset >= run_at_) {
      inflating_ = data_offset;
      hold.unlock();
      std::unique_ptr<InflatedAhead> inflated = Inflate(data_offset, header.data_length);
      hold.lock();
      inflating_ = -1;
      if (inflated != nullptr && data_offset >= run_at_ && !stopping_) {
        ready_bytes_ += inflated->compressed.size() + inflated->content.size();
        ready_.push_back(std::move(inflated));
      }
      changed_.notify_all();
    }
    if (next_header_ == header_at) {
      next_header_ = behind < data_end_ ? behind : -1;
      install_before_ = install;
    }
  }
}

std::unique_ptr<InflatedAhead> InflateAhead::Inflate(int64_t data_offset, int32_t length) {
  auto inflated = std::make_unique<InflatedAhead>();
  inflated->data_offset = data_offset;
  inflated->compressed.resize(static_cast<size_t>(length));
  Result<size_t> got = volume_->ReadAt(static_cast<uint64_t>(data_offset), inflated->compressed);
  if (!got.ok() || *got != inflated->compressed.size()) return nullptr;
  if (MayCarryPieceIndex(inflated->compressed)) return nullptr;
  GunzipWriter inflater(std::make_unique<ContentBuffer>(inflated->content));
  static_cast<void>(inflater.Write(inflated->compressed));
  if (inflater.Finish()) return nullptr;
  return inflated;
}

}  // namespace actualiza
