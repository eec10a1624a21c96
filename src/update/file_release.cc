#include "update/file_release.h"

#include <algorithm>
#include <utility>

namespace actualiza {

FileRelease::FileRelease(size_t bound, size_t helpers) : bound_(std::max<size_t>(bound, 1)) {
  for (size_t i = 0; i < std::max<size_t>(helpers, 1); ++i) {
    helpers_.emplace_back([this] { Work(); });
  }
}

FileRelease::~FileRelease() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void FileRelease::Release(std::unique_ptr<File> file) {
  if (file == nullptr) return;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return waiting_.size() < bound_; });
  waiting_.push_back(std::move(file));
  hold.unlock();
  changed_.notify_all();
}

bool FileRelease::Drain() {
  std::unique_lock<std::mutex> hold(lock_);
  const bool any = !waiting_.empty() || closing_ > 0;
  changed_.wait(hold, [&] { return waiting_.empty() && closing_ == 0; });
  return any;
}

size_t FileRelease::failed_closes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failed_;
}

void FileRelease::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Stopping, it still closes what waits: the destructor drains.
    changed_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::unique_ptr<File> file = std::move(waiting_.front());
    waiting_.pop_front();
    ++closing_;
    hold.unlock();
    changed_.notify_all();  // room for Release
    const bool closed = file->Close().ok();
    file.reset();
    hold.lock();
    --closing_;
    if (!closed) ++failed_;
    changed_.notify_all();  // Drain may return
  }
}

}  // namespace actualiza
