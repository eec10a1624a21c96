#include "update/file_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace actualiza {
namespace {

// What the files of a test saw of their closes.
struct Closes {
  std::mutex lock;
  // Closes begun, before the gate opens or after.
  std::atomic<int> entered{0};
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> open_gate;
  std::shared_future<void> gate = open_gate.get_future().share();
};

// A file whose Close waits for the gate, then records itself; the odd ones fail to close.
class GatedFile final : public File {
 public:
  GatedFile(Closes& closes, int number) : closes_(closes), number_(number) {}
  Result<size_t> ReadAt(uint64_t, std::span<std::byte>) override { return size_t{0}; }
  Status Write(std::span<const std::byte>) override { return OkStatus(); }
  Result<uint64_t> Length() override { return uint64_t{0}; }
  Status Sync() override { return OkStatus(); }
  Status Close() override {
    ++closes_.entered;
    closes_.gate.wait();
    std::lock_guard<std::mutex> hold(closes_.lock);
    closes_.order.push_back(number_);
    closes_.threads.push_back(std::this_thread::get_id());
    if (number_ % 2 == 1) return MakeError(OwnError::kShortWrite);
    return OkStatus();
  }

 private:
  Closes& closes_;
  int number_;
};

// With one helper the files are closed in order on one other thread, Drain waits for all of them,
// and a failed close only counts.
TEST(FileReleaseTest, ClosesInOrderOnAHelperThreadAndDrains) {
  Closes closes;
  FileRelease release(100, 1);
  for (int i = 0; i < 10; ++i) release.Release(std::make_unique<GatedFile>(closes, i));
  release.Release(nullptr);
  // Nothing could close yet: the files are still open, held by the release.
  {
    std::lock_guard<std::mutex> hold(closes.lock);
    EXPECT_TRUE(closes.order.empty());
  }
  closes.open_gate.set_value();
  release.Drain();
  std::lock_guard<std::mutex> hold(closes.lock);
  EXPECT_EQ(closes.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (const std::thread::id& id : closes.threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, closes.threads.front());
  }
  EXPECT_EQ(release.failed_closes(), 5u);
}

// The helpers close at once, each its own file, never on the caller's thread.
TEST(FileReleaseTest, HelpersCloseTogether) {
  Closes closes;
  FileRelease release(100, 4);
  for (int i = 0; i < 10; ++i) release.Release(std::make_unique<GatedFile>(closes, 2 * i));
  // Four closes begin, and wait at the gate together; the others wait their turn.
  for (int tries = 0; tries < 1000 && closes.entered < 4; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(closes.entered, 4);
  closes.open_gate.set_value();
  release.Drain();
  std::lock_guard<std::mutex> hold(closes.lock);
  EXPECT_EQ(closes.order.size(), 10u);
  for (const std::thread::id& id : closes.threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(release.failed_closes(), 0u);
}

// No more than the bound wait: Release waits for room while the helper is stuck in a close.
TEST(FileReleaseTest, ReleaseWaitsWhenTheBoundIsReached) {
  Closes closes;
  FileRelease release(2, 1);
  // One in the helper's hands, two waiting.
  for (int i = 0; i < 3; ++i) release.Release(std::make_unique<GatedFile>(closes, 2 * i));
  std::atomic<bool> fourth_taken{false};
  std::thread giver([&] {
    release.Release(std::make_unique<GatedFile>(closes, 6));
    fourth_taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fourth_taken);
  closes.open_gate.set_value();
  giver.join();
  EXPECT_TRUE(fourth_taken);
  release.Drain();
  std::lock_guard<std::mutex> hold(closes.lock);
  EXPECT_EQ(closes.order.size(), 4u);
}

// Destroyed with files waiting, the release closes them all first.
TEST(FileReleaseTest, DestructionClosesWhatWaits) {
  Closes closes;
  {
    FileRelease release;
    for (int i = 0; i < 5; ++i) release.Release(std::make_unique<GatedFile>(closes, 2 * i));
    closes.open_gate.set_value();
  }
  std::lock_guard<std::mutex> hold(closes.lock);
  std::sort(closes.order.begin(), closes.order.end());
  EXPECT_EQ(closes.order, (std::vector<int>{0, 2, 4, 6, 8}));
}

}  // namespace
}  // namespace actualiza
