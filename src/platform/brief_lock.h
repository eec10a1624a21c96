#ifndef ACTUALIZA_PLATFORM_BRIEF_LOCK_H_
#define ACTUALIZA_PLATFORM_BRIEF_LOCK_H_

#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace actualiza {

// A mutex for state that is held only for a few instructions at a time but taken thousands of
// times a second by several threads: a thread that finds it taken tries again for a moment
// before it sleeps. A sleep and the wake that ends it cost about a millisecond on a virtual
// machine whose idle processors halt, against the tenth of a microsecond the holder needs.
// Waits that last go to a condition variable (std::condition_variable_any), not to the lock.
class BriefLock {
 public:
  void lock() {
    for (int attempt = 0; attempt < kSpins; ++attempt) {
      if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    for (int attempt = 0; attempt < kYields; ++attempt) {
      if (mutex_.try_lock()) return;
      std::this_thread::yield();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  static constexpr int kSpins = 256;
  static constexpr int kYields = 16;
  std::mutex mutex_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_BRIEF_LOCK_H_
