#ifndef ACTUALIZA_UPDATE_INFLATE_AHEAD_H_
#define ACTUALIZA_UPDATE_INFLATE_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/brief_lock.h"
#include "platform/file_system.h"

namespace actualiza {

// A record's data as read and inflated ahead of the run, whole: its CRC-32 and length matched.
struct InflatedAhead {
  int64_t data_offset = 0;
  std::vector<std::byte> compressed;
  std::vector<std::byte> content;
};

// Inflates, on threads of its own, the records of volume 0 that lie ahead of the one the run
// is at, so that the run only reads, creates, writes and names. It reads the volume through a
// handle of its own, never through the run's stream, and changes nothing: what it yields is a
// guess that the run takes only after comparing every compressed byte that its own stream hands
// it with the bytes the guess was made from. A record whose guess is missing, still far behind,
// or not whole is inflated by the run as before, so the run's steps, their order and their
// messages are the same with it or without it.
//
// The threads read the headers in turn and inflate different records at once: one alone
// inflated no faster than the run wrote the mixed payload's files, and the run waited on it.
//
// Only records the run is expected to install are inflated (`predict`, as the run decides from
// the record's target name), only records of kMinCompressed to kMaxCompressed bytes whose data
// does not carry a piece index (those are inflated on cores of their own), and at most about
// kBudget bytes, compressed and inflated, are held at once, waiting or being inflated.
class InflateAhead {
 public:
  // A record of fewer compressed bytes is left to the run: handing it over would cost the run
  // about what inflating it does (32,766 records of 4,000 bytes took 0.1 s longer with them).
  static constexpr int64_t kMinCompressed = 16 << 10;
  static constexpr int64_t kMaxCompressed = 1 << 20;
  static constexpr size_t kMaxContent = 2 << 20;
  static constexpr size_t kBudget = 2 << 20;
  static constexpr size_t kMaxThreads = 2;
  // Buffers handed back are reused up to this size, and freed beyond it: a buffer keeps the
  // memory of the largest record it held.
  static constexpr size_t kReused = 1 << 20;
  // The part of the volume a thread reads at once for the headers.
  static constexpr int64_t kWindow = 64 << 10;

  // Whether a record of `length` compressed bytes is inflated ahead at all; the run asks for no
  // other.
  static bool Wanted(int64_t length) { return length >= kMinCompressed && length <= kMaxCompressed; }

  // Whether the run will install the record whose target name is given: nothing when the name
  // matches no entry, and the run's decision for the record before holds.
  using Predict = std::function<std::optional<bool>(const std::string& target_name)>;

  // `volume`: volume 0 of the package, whose record data ends at `data_end` (its trailer).
  // `threads`: how many inflate, from 1 to kMaxThreads (fewer or more are taken as the bound).
  InflateAhead(std::unique_ptr<File> volume, int64_t data_end, Predict predict,
               size_t threads);
  ~InflateAhead();
  InflateAhead(const InflateAhead&) = delete;
  InflateAhead& operator=(const InflateAhead&) = delete;

  // The run stands at the data of the record whose header starts at `header_offset` of volume 0
  // and whose `length` data bytes start at `data_offset`, and decided `install` for it. A thread
  // that has not reached that record yet starts at it, from the run's decision; what it inflated
  // for records before it goes.
  void Reached(int64_t header_offset, int64_t data_offset, int32_t length, bool install);
  // The run has left volume 0: nothing more is inflated.
  void Stop();
  // What was inflated of the record whose `length` data bytes start at `data_offset`: waits
  // until the thread is done with the record, which is at most the one inflation the run would
  // otherwise make itself; null when the record was not inflated, or not whole.
  std::unique_ptr<InflatedAhead> Take(int64_t data_offset, int32_t length);
  // Hands back what Take gave once the run is done with it: the thread reuses its buffers, or
  // frees them itself. Memory freed on another thread than the one that took it waits for that
  // thread's heap, which the thread holds while it inflates.
  void GiveBack(std::unique_ptr<InflatedAhead> used);

 private:
  void Work();
  // Lets go of what was inflated for records before the one whose data starts at `data_offset`;
  // true when there was any.
  bool DropBefore(int64_t data_offset);
  // Wakes the run waiting in Take; with the lock held.
  void WakeTheRun();
  // What a record's buffers hold of memory.
  static size_t BytesOf(const InflatedAhead& inflated) {
    return inflated.compressed.capacity() + inflated.content.capacity();
  }
  // Inflates the record's `length` bytes at `data_offset`; null when they do not inflate whole
  // within kMaxContent, or cannot be read.
  std::unique_ptr<InflatedAhead> Inflate(int64_t data_offset, int32_t length,
                                         std::unique_ptr<InflatedAhead> reused);

  const std::unique_ptr<File> volume_;
  const int64_t data_end_;
  const Predict predict_;

  // Each party is woken only when there is something for it: a wake that finds nothing costs
  // a sleep and a wake more, about a tenth of a millisecond each on a busy machine, and the lock
  // is taken several times a record.
  BriefLock lock_;
  // The threads wait on `work_` for a header to read or room to inflate; `idle_` of them do.
  std::condition_variable_any work_;
  size_t idle_ = 0;
  // The run waits on `done_` for the record whose data starts at `awaited_`; -1 when it does not.
  std::condition_variable_any done_;
  int64_t awaited_ = -1;
  // The header a thread reads next, and the run's decision for the record before it; -1 when
  // there is nothing more to read.
  int64_t next_header_ = -1;
  bool install_before_ = false;
  bool started_ = false;
  // The header of a record whose decision the run made known, and that decision.
  int64_t known_header_ = -1;
  bool known_install_ = false;
  // The data offset of the record the run is at; what lies before it is no longer wanted.
  int64_t run_at_ = -1;
  // The records being inflated, by data offset, and the bytes they are reckoned to take.
  std::set<int64_t> inflating_;
  // The records inflated whole, by data offset.
  std::map<int64_t, std::unique_ptr<InflatedAhead>> ready_;
  // What the waiting and the records being inflated take.
  size_t held_bytes_ = 0;
  // Handed back by the run: reused, or freed by a thread.
  std::vector<std::unique_ptr<InflatedAhead>> given_back_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_INFLATE_AHEAD_H_
