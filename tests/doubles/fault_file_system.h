#ifndef ACTUALIZA_TESTS_DOUBLES_FAULT_FILE_SYSTEM_H_
#define ACTUALIZA_TESTS_DOUBLES_FAULT_FILE_SYSTEM_H_

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder.h"

namespace actualiza {

// Every operation of FileSystem and File, as the fault injector counts them.
enum class FsOp {
  kOpenRead,
  kCreate,
  kRead,
  kWrite,
  kLength,
  kSync,
  kClose,
  kProbe,
  kHasFile,
  kList,
  kRemove,
  kRename,
  kLink,
  kClearAttributes,
  kCopyPermissions,
  kSyncDirectory,
  kProbeEntry,
  kMakeDirectory,
  kRemoveDirectory,
  kListFiles,
  kOpenFolder,
  kHold,
  kAny,  // in a fault rule: counts every operation together
};
inline constexpr int kFsOpCount = static_cast<int>(FsOp::kAny);
const char* FsOpName(FsOp op);

// A FileSystem decorator that makes chosen calls fail, for tests. Tests run as root, so
// permissions cannot produce failures; this seam can.
class FaultFileSystem final : public FileSystem {
 public:
  enum class Repeat {
    kOnce,    // only the nth call fails
    kAlways,  // the nth call and every later call of the same operation fail
  };
  struct Rule {
    FsOp op = FsOp::kAny;
    int nth = 1;  // 1-based, counted per `op` (or over all operations for kAny)
    ErrorKind kind = ErrorKind::kAccess;
    Repeat repeat = Repeat::kOnce;
    // When given, only calls logged with exactly this path count toward `nth`.
    std::string path{};
    // When given, the system's error number that the failure carries.
    int code = 0;
  };

  explicit FaultFileSystem(FileSystem& inner) : inner_(inner) {}

  void AddRule(const Rule& rule) { rules_.push_back(rule); }
  void ClearRules() {
    rules_.clear();
    rule_counts_.clear();
  }
  // Runs after the nth operation overall has been carried out (whatever its result), for
  // instance to stop the process as a crash would.
  void AfterOperation(int nth, std::function<void()> action) {
    after_nth_ = nth;
    after_action_ = std::move(action);
  }

  // Calls made so far, per operation and in all.
  int Count(FsOp op) const { return op == FsOp::kAny ? total_ : counts_[static_cast<int>(op)]; }
  // Each call made so far as "operation path", in order; for tests that enumerate the calls.
  const std::vector<std::string>& Log() const { return log_; }
  int FailuresInjected() const { return failures_; }

  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override;
  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override;
  // Files without a name are handed out only once allowed, by the inner folders; counted as
  // creations of "FOLDER/*N", the Nth such file, which is how their later calls are logged
  // until one takes a name.
  void AllowUnnamed(bool allow) { allow_unnamed_ = allow; }
  bool unnamed_allowed() const { return allow_unnamed_; }
  int NextUnnamed() { return ++unnamed_made_; }
  Result<PathKind> Probe(const std::string& path) override;
  Result<bool> HasOrdinaryFile(const std::string& directory) override;

  // Folder calls are counted as the calls by path they stand for, each logged with the folder's
  // path and the name ("create DIR/NAME"); OpenFolder as kOpenFolder. Taking a folder's lock is
  // not counted: it is no file operation that a fault could meet. A folder's SyncFiles is made of
  // counted calls: each file synced (opened by name for that), then the folder.

  // Counts one call of `op` on `path`; returns the injected error, if any. Leave follows on the
  // same thread once the call has been carried out. Used by the files that this file system
  // hands out.
  std::optional<Error> Enter(FsOp op, const std::string& path);
  void Leave();

 private:
  FileSystem& inner_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::array<int, kFsOpCount> counts_{};
  std::vector<int> rule_counts_;  // per rule with a path: its calls so far
  int total_ = 0;
  int failures_ = 0;
  std::vector<std::string> log_;
  bool allow_unnamed_ = false;
  int unnamed_made_ = 0;
  int after_nth_ = 0;
  std::function<void()> after_action_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_DOUBLES_FAULT_FILE_SYSTEM_H_
