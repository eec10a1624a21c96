#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/file_system.h"

namespace actualiza {
namespace {

bool IsHiddenName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return !name.empty() && name[0] == '.';
}

// The names of the entries of `directory` that `keep` takes, at most `limit` of them.
template <typename Keep>
Result<std::vector<std::string>> ListDirectory(const std::string& directory, size_t limit,
                                               Keep keep) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return ErrorFromErrno(errno);
  std::vector<std::string> names;
  errno = 0;
  while (names.size() < limit) {
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (keep(*entry)) names.emplace_back(entry->d_name);
    errno = 0;
  }
  // readdir tells the end of the listing from a failure only through errno.
  const int failure = errno;
  ::closedir(dir);
  if (failure != 0) return ErrorFromErrno(failure);
  return names;
}

#ifdef O_TMPFILE
// How many descriptors the program may hold open, raised once from the soft limit toward the hard
// one: copies without a name stay open until they take their names, a group of them at a time.
// The program waits with poll (the event loop too), never with select, which high numbers break.
rlim_t OpenFileLimit() {
  static const rlim_t limit = [] {
    constexpr rlim_t kWanted = 4096;
    struct rlimit limits;
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return rlim_t{0};
    if (limits.rlim_cur < kWanted && limits.rlim_cur < limits.rlim_max) {
      struct rlimit raised = limits;
      raised.rlim_cur = std::min(limits.rlim_max, kWanted);
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limits = raised;
    }
    return limits.rlim_cur;
  }();
  return limit;
}

// Descriptors left for everything else the program opens: past them a copy is made with a name.
constexpr rlim_t kDescriptorsKeptFree = 256;
#endif

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd, bool unnamed = false) : fd_(fd), unnamed_(unnamed) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    size_t done = 0;
    while (done < buffer.size()) {
      ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  Status Write(std::span<const std::byte> data) override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (n == 0) return MakeError(OwnError::kShortWrite);
      done += static_cast<size_t>(n);
    }
    return OkStatus();
  }

  Status WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (n == 0) return MakeError(OwnError::kShortWrite);
      done += static_cast<size_t>(n);
    }
    return OkStatus();
  }

  void StartWriteback(uint64_t offset, uint64_t length) override {
#ifdef SYNC_FILE_RANGE_WRITE
    // Starts the writeback of those pages without waiting for it; a failure here only means the
    // later flush has more to do.
    if (fd_ >= 0) {
      static_cast<void>(::sync_file_range(fd_, static_cast<off_t>(offset),
                                          static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE));
    }
#else
    (void)offset;
    (void)length;
#endif
  }

  Result<uint64_t> Length() override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return ErrorFromErrno(errno);
    return static_cast<uint64_t>(st.st_size);
  }

  Status Sync() override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    if (::fsync(fd_) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Status Close() override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return ErrorFromErrno(errno);
    return OkStatus();
  }

#ifdef O_TMPFILE
  // The descriptor is linked directly where the process may (it takes a privilege, or a system
  // that allows it for files made without a name), which spares a walk through /proc; elsewhere
  // the file is reached by its entry in /proc/self/fd.
  Status Link(const std::string& path) override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    if (!unnamed_) return MakeError(OwnError::kNotSupported);
    static std::atomic<bool> direct{true};
    if (direct.load(std::memory_order_relaxed)) {
      if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
        unnamed_ = false;
        return OkStatus();
      }
      // Refused for want of the right: ENOENT, as if the empty path named nothing.
      if (errno != ENOENT) return ErrorFromErrno(errno);
      direct.store(false, std::memory_order_relaxed);
    }
    const std::string open_file = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, open_file.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return ErrorFromErrno(errno);
    }
    unnamed_ = false;
    return OkStatus();
  }
#endif

 private:
  int fd_;
  bool unnamed_;
};

class PosixDirectoryLock final : public DirectoryLock {
 public:
  explicit PosixDirectoryLock(int fd) : fd_(fd) {}
  ~PosixDirectoryLock() override { ::close(fd_); }

 private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  // Opens ordinary files only, and never waits: a FIFO or a device (a link to /dev/zero, say)
  // could block the program or feed it without end. Those fail with ENXIO, directories with
  // EISDIR.
  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    struct stat st;
    int e = 0;
    if (::fstat(fd, &st) != 0) {
      e = errno;
    } else if (S_ISDIR(st.st_mode)) {
      e = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
      e = ENXIO;
    }
    if (e != 0) {
      ::close(fd);
      return ErrorFromErrno(e);
    }
    return std::unique_ptr<File>(new PosixFile(fd));
  }

  Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return ErrorFromErrno(errno);
    return std::unique_ptr<File>(new PosixFile(fd));
  }

#ifdef O_TMPFILE
  // Only where the process can see its open files under /proc, through which they take a name,
  // and only while descriptors are left for the rest of the program: the system hands out the
  // lowest free number, so a high one tells that few are left.
  Result<std::unique_ptr<File>> CreateUnnamed(const std::string& directory) override {
    static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
    if (!can_link) return MakeError(OwnError::kNotSupported);
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                    0644);
    if (fd < 0) return ErrorFromErrno(errno);
    if (static_cast<rlim_t>(fd) + kDescriptorsKeptFree >= OpenFileLimit()) {
      ::close(fd);
      return ErrorFromErrno(EMFILE);
    }
    return std::unique_ptr<File>(new PosixFile(fd, true));
  }
#endif

  Result<PathKind> Probe(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return PathKind::kNone;
      return ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      // A link is listed as what it points to; a dangling link as nothing.
      if (::stat(path.c_str(), &st) != 0) return PathKind::kNone;
    }
    if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
    if (IsHiddenName(path)) return PathKind::kNone;
    if (S_ISREG(st.st_mode)) return PathKind::kFile;
    return PathKind::kOther;
  }

  Result<EntryKind> ProbeEntry(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return EntryKind::kNone;
      return ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
    return S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
  }

  Status MakeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0755) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Status RemoveEmptyDirectory(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Result<bool> HasOrdinaryFile(const std::string& directory) override {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return ErrorFromErrno(errno);
    }
    bool found = false;
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      struct stat st;
      if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
        found = true;
        break;
      }
    }
    ::closedir(dir);
    return found;
  }

  Result<std::vector<std::string>> ListNames(const std::string& directory) override {
    return ListDirectory(directory, SIZE_MAX, [](const dirent& entry) {
      const std::string_view name = entry.d_name;
      return name != "." && name != "..";
    });
  }

  Result<std::vector<std::string>> ListFiles(const std::string& directory,
                                             size_t limit) override {
    // Only what the listing itself says is an ordinary file: a link, or an entry of a file system
    // that does not tell kinds in its listing, is left to a look of its own.
    return ListDirectory(directory, limit, [](const dirent& entry) {
      return entry.d_type == DT_REG && entry.d_name[0] != '.';
    });
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Status ClearAttributes(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
    if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Status CopyPermissions(const std::string& model, const std::string& path) override {
    struct stat st;
    if (::lstat(model.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return OkStatus();
      return ErrorFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) return OkStatus();
    // The installed file's owner and group, where the process may give them (it may when it runs
    // with the rights to): a file of the application's user must stay that user's. Before the
    // permission bits, since a change of owner may clear some of them.
    if (::lchown(path.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
      return ErrorFromErrno(errno);
    }
    // Only the permission bits: set-user and set-group bits never pass to a file from a package.
    if (::chmod(path.c_str(), (st.st_mode & 0777) | S_IWUSR) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  // An advisory lock on the directory itself: nothing to create, nothing to leave behind, and
  // the system drops it with the process.
  Result<std::unique_ptr<DirectoryLock>> LockDirectory(const std::string& directory,
                                                       const std::string&) override {
    int fd = ::open(directory.empty() ? "." : directory.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return std::unique_ptr<DirectoryLock>();
      return ErrorFromErrno(e);
    }
    return std::unique_ptr<DirectoryLock>(new PosixDirectoryLock(fd));
  }

  Status SyncDirectory(const std::string& directory) override {
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (rc != 0) return ErrorFromErrno(e);
    return OkStatus();
  }

  // The system's calls keep no state here: any of them may run on any thread.
  bool SyncsAlongsideOtherCalls() const override { return true; }

#ifdef __linux__
  // One flush of the directory's whole file system, however many files were written, named or
  // not: a wait for stable storage per file costs milliseconds each.
  Status SyncFiles(const std::string& directory, const std::vector<std::string>& paths,
                   const std::vector<File*>& unnamed) override {
    if (paths.empty() && unnamed.empty()) return SyncDirectory(directory);
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    int rc = ::syncfs(fd);
    if (rc == 0) rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (rc != 0) return ErrorFromErrno(e);
    return OkStatus();
  }
#endif
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace actualiza
