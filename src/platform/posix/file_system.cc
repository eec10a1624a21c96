#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/brief_lock.h"
#include "platform/folder.h"
#include "platform/processor_count.h"

namespace actualiza {
namespace {

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The names of the entries of the open folder `folder_fd` that `keep` takes, at most `limit` of
// them. The listing reads a descriptor of its own, opened from the held one, so that two
// listings never share a position.
template <typename Keep>
Result<std::vector<std::string>> ListDirectory(int folder_fd, size_t limit, Keep keep) {
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return ErrorFromErrno(e);
  }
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
// Descriptors a hold of an old file leaves for a group of copies without names and for the rest
// of the program: a hold only saves time, and past them the rename lets the old file go itself.
constexpr rlim_t kDescriptorsKeptFromHolds = 1024 + kDescriptorsKeptFree;
#endif

// A held folder's descriptor, shared by the folder and by the files made without a name in it,
// which take their names there.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle() { ::close(fd_); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

#ifdef O_TMPFILE
// Files without a name made ahead, on a thread of its own, in the folder where the last one was
// asked for: making one took a fifth of the run thread's time on a payload of small and medium
// files, and the system makes such a file without taking its folder's lock, beside the run's own
// work there. A file made ahead is the one CreateUnnamed would make: same folder, same mode, same
// process; one that is never asked for vanishes when it is closed, as any file without a name.
class UnnamedStock {
 public:
  // Never destroyed: its thread serves the program to its end.
  static UnnamedStock& Get() {
    static UnnamedStock* stock = new UnnamedStock();
    return *stock;
  }

  // A file made ahead in `folder`, or -1; from now on the thread keeps a few ready there. Not on
  // two processors or fewer, where the thread took the run's time (32,766 small files: 0.88 to
  // 0.94 s against 0.83 to 0.87 s on two).
  int Take(const std::shared_ptr<FolderHandle>& folder) {
    static const bool worth_it = UsableProcessors() > 2;
    if (!worth_it) return -1;
    std::vector<int> others;
    int fd = -1;
    {
      std::lock_guard<BriefLock> hold(lock_);
      if (folder_ == folder) {
        if (!ready_.empty()) {
          fd = ready_.back();
          ready_.pop_back();
        }
      } else {
        others.swap(ready_);
        folder_ = folder;
        refused_ = false;
      }
      if (!started_) Start();
    }
    for (int other : others) ::close(other);
    wanted_.notify_one();
    return fd;
  }

  // `folder` is let go: what was made in it is closed, and it is no longer held here.
  void Forget(const FolderHandle* folder) {
    std::vector<int> made;
    std::shared_ptr<FolderHandle> held;
    {
      std::lock_guard<BriefLock> hold(lock_);
      if (folder_.get() != folder) return;
      made.swap(ready_);
      held.swap(folder_);
    }
    for (int fd : made) ::close(fd);
  }

 private:
  static constexpr size_t kReady = 16;

  void Start() {
    try {
      std::thread([this] { Work(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: every file is made when it is asked for.
    }
  }

  void Work() {
    std::unique_lock<BriefLock> hold(lock_);
    for (;;) {
      wanted_.wait(hold, [&] { return folder_ != nullptr && !refused_ && ready_.size() < kReady; });
      const std::shared_ptr<FolderHandle> folder = folder_;
      hold.unlock();
      int fd = ::openat(folder->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
      // Never one of the last descriptors: those are the program's, and CreateUnnamed's own test
      // of the number would refuse the file anyway.
      if (fd >= 0 && static_cast<rlim_t>(fd) + kDescriptorsKeptFree + kReady >= OpenFileLimit()) {
        ::close(fd);
        fd = -1;
      }
      hold.lock();
      if (fd < 0) {
        refused_ = true;  // until another folder is asked for
      } else if (folder_ == folder) {
        ready_.push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }

  BriefLock lock_;
  std::condition_variable_any wanted_;
  std::shared_ptr<FolderHandle> folder_;
  std::vector<int> ready_;
  bool refused_ = false;
  bool started_ = false;
};
#endif

Error BadName() {
  Error error;
  error.kind = ErrorKind::kBadFileName;
  error.description = "El nombre no es el de un archivo de la carpeta";
  error.code = EINVAL;
  return error;
}

// The descriptor `fd` that an open just returned, kept only when it is an ordinary file: a
// folder fails with EISDIR, a FIFO or a device with ENXIO, and is closed. A failed open (a
// negative `fd`) fails with its errno.
Result<int> KeepIfOrdinary(int fd) {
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
  return fd;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // A file without a name, made in `folder`.
  PosixFile(int fd, std::shared_ptr<FolderHandle> folder) : fd_(fd), folder_(std::move(folder)) {}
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
    return WriteAll(data, [this](const std::byte* bytes, size_t count, size_t) {
      return ::write(fd_, bytes, count);
    });
  }

  Status WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    return WriteAll(data, [this, offset](const std::byte* bytes, size_t count, size_t done) {
      return ::pwrite(fd_, bytes, count, static_cast<off_t>(offset + done));
    });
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
  // the file is reached by its entry in /proc/self/fd. Either way the name is made in the held
  // folder itself, whatever stands at its path now.
  Status Link(const std::string& name) override {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    if (folder_ == nullptr) return MakeError(OwnError::kNotSupported);
    if (!IsFolderEntryName(name)) return BadName();
    static std::atomic<bool> direct{true};
    if (direct.load(std::memory_order_relaxed)) {
      if (::linkat(fd_, "", folder_->fd(), name.c_str(), AT_EMPTY_PATH) == 0) {
        folder_.reset();
        return OkStatus();
      }
      // Refused for want of the right: ENOENT, as if the empty path named nothing.
      if (errno != ENOENT) return ErrorFromErrno(errno);
      direct.store(false, std::memory_order_relaxed);
    }
    const std::string open_file = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, open_file.c_str(), folder_->fd(), name.c_str(), AT_SYMLINK_FOLLOW) !=
        0) {
      return ErrorFromErrno(errno);
    }
    folder_.reset();
    return OkStatus();
  }
#endif

 private:
  // Writes all of `data`, `write_some`(bytes, count, done) making one system call for the rest
  // after the `done` bytes already written, and repeating it when interrupted.
  template <typename WriteSome>
  Status WriteAll(std::span<const std::byte> data, WriteSome write_some) {
    if (fd_ < 0) return MakeError(OwnError::kNotOpen);
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write_some(data.data() + done, data.size() - done, done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      if (n == 0) return MakeError(OwnError::kShortWrite);
      done += static_cast<size_t>(n);
    }
    return OkStatus();
  }

  int fd_;
  // The folder a file without a name was made in, until it takes its name.
  std::shared_ptr<FolderHandle> folder_;
};

class PosixDirectoryLock final : public DirectoryLock {
 public:
  explicit PosixDirectoryLock(int fd) : fd_(fd) {}
  ~PosixDirectoryLock() override { ::close(fd_); }

 private:
  int fd_;
};

// Which mounted file system an open folder lies on: its device, and where the system tells it,
// the mount itself, so that a second mount of the same file system (a bind mount) is told apart.
struct MountOf {
  dev_t device = 0;
  uint64_t mount_id = 0;
  bool has_mount_id = false;
  bool operator==(const MountOf& other) const {
    if (device != other.device) return false;
    return !has_mount_id || !other.has_mount_id || mount_id == other.mount_id;
  }
};

Result<MountOf> MountOfFolder(int fd) {
  MountOf mount;
#if defined(STATX_MNT_ID)
  struct statx stx;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID,
              &stx) == 0) {
    mount.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    if ((stx.stx_mask & STATX_MNT_ID) != 0) {
      mount.mount_id = stx.stx_mnt_id;
      mount.has_mount_id = true;
    }
    return mount;
  }
#endif
  struct stat st;
  if (::fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  mount.device = st.st_dev;
  return mount;
}

// What is refused where a folder was to be opened: a link, or a mount point.
Error NotAFolderOfThis(int error_number) {
  Error error = ErrorFromErrno(error_number);
  error.kind = ErrorKind::kAccess;
  return error;
}

#if defined(__linux__) && defined(SYS_openat2)
struct OpenHow {
  uint64_t flags;
  uint64_t mode;
  uint64_t resolve;
};
constexpr uint64_t kResolveNoXdev = 0x01;
constexpr uint64_t kResolveNoMagiclinks = 0x02;
constexpr uint64_t kResolveNoSymlinks = 0x04;
constexpr uint64_t kResolveBeneath = 0x08;
#endif

// Why `name` of the open folder `parent_fd` was not opened as a folder with `error_number`: a
// link there is refused as a link, whatever the system said (ENOTDIR, for a link opened as a
// folder without being followed).
Error WhyNotOpened(int parent_fd, const char* name, int error_number) {
  struct stat st;
  if (error_number == ELOOP ||
      (error_number == ENOTDIR && ::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
       S_ISLNK(st.st_mode))) {
    return NotAFolderOfThis(ELOOP);
  }
  if (error_number == EXDEV) return NotAFolderOfThis(EXDEV);
  return ErrorFromErrno(error_number);
}

// Opens the folder `name` of the open folder `parent_fd`, never through a link and never onto
// another mount: the system does it in one call where its kernel can (openat2, told by the call
// itself at the first use), else the folder is opened without following a link and its mount is
// compared with its parent's.
Result<int> OpenChildFolder(int parent_fd, const MountOf& parent_mount, const std::string& name) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#if defined(__linux__) && defined(SYS_openat2)
  static std::atomic<bool> has_openat2{true};
  if (has_openat2.load(std::memory_order_relaxed)) {
    OpenHow how{static_cast<uint64_t>(flags), 0,
                kResolveBeneath | kResolveNoSymlinks | kResolveNoXdev | kResolveNoMagiclinks};
    const long fd = ::syscall(SYS_openat2, parent_fd, name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Not this kernel's (or refused by a filter that knows it not): the way without it.
    if (errno != ENOSYS && errno != EPERM) return WhyNotOpened(parent_fd, name.c_str(), errno);
    if (errno == ENOSYS) has_openat2.store(false, std::memory_order_relaxed);
  }
#endif
  const int fd = ::openat(parent_fd, name.c_str(), flags);
  if (fd < 0) return WhyNotOpened(parent_fd, name.c_str(), errno);
  Result<MountOf> mount = MountOfFolder(fd);
  if (!mount.ok() || !(*mount == parent_mount)) {
    ::close(fd);
    return mount.ok() ? NotAFolderOfThis(EXDEV) : mount.error();
  }
  return fd;
}

class PosixFolder final : public Folder {
 public:
  PosixFolder(int fd, MountOf mount, std::string display_path)
      : handle_(std::make_shared<FolderHandle>(fd)),
        mount_(mount),
        display_path_(std::move(display_path)) {}
#ifdef O_TMPFILE
  // The files made ahead here go with the folder.
  ~PosixFolder() override { UnnamedStock::Get().Forget(handle_.get()); }
#endif

  const std::string& display_path() const override { return display_path_; }

  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    Result<int> fd = OpenChildFolder(fd_(), mount_, name);
    if (!fd.ok()) return fd.error();
    return std::unique_ptr<Folder>(new PosixFolder(*fd, mount_, JoinPath(display_path_, name)));
  }

  Result<std::unique_ptr<Folder>> MakeFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    if (::mkdirat(fd_(), name.c_str(), 0755) != 0) return ErrorFromErrno(errno);
    return OpenFolder(name);
  }

  Status RemoveEmptyFolder(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    if (::unlinkat(fd_(), name.c_str(), AT_REMOVEDIR) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  // Ordinary files only, never through a link, and never waiting on a FIFO or a device.
  Result<std::unique_ptr<File>> OpenRead(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    Result<int> fd = OpenOrdinary(name, O_RDONLY);
    if (!fd.ok()) return fd.error();
    return std::unique_ptr<File>(new PosixFile(*fd));
  }

  Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    int fd =
        ::openat(fd_(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return ErrorFromErrno(errno);
    return std::unique_ptr<File>(new PosixFile(fd));
  }

#ifdef O_TMPFILE
  // Only where the process can see its open files under /proc, through which they take a name,
  // and only while descriptors are left for the rest of the program: the system hands out the
  // lowest free number, so a high one tells that few are left.
  Result<std::unique_ptr<File>> CreateUnnamed() override {
    static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
    if (!can_link) return MakeError(OwnError::kNotSupported);
    int fd = UnnamedStock::Get().Take(handle_);
    if (fd < 0) fd = ::openat(fd_(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return ErrorFromErrno(errno);
    if (static_cast<rlim_t>(fd) + kDescriptorsKeptFree >= OpenFileLimit()) {
      ::close(fd);
      return ErrorFromErrno(EMFILE);
    }
    return std::unique_ptr<File>(new PosixFile(fd, handle_));
  }
#endif

  Result<PathKind> Probe(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    struct stat st;
    if (::fstatat(fd_(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return PathKind::kNone;
      return ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      // A link is listed as what it points to; a dangling link as nothing. Only looked at.
      if (::fstatat(fd_(), name.c_str(), &st, 0) != 0) return PathKind::kNone;
    }
    if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
    if (IsHiddenName(name)) return PathKind::kNone;
    if (S_ISREG(st.st_mode)) return PathKind::kFile;
    return PathKind::kOther;
  }

  Result<EntryKind> ProbeEntry(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    struct stat st;
    if (::fstatat(fd_(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return EntryKind::kNone;
      return ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
    return S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
  }

  Result<std::vector<std::string>> ListNames() override {
    return ListDirectory(fd_(), SIZE_MAX, [](const dirent& entry) {
      const std::string_view name = entry.d_name;
      return name != "." && name != "..";
    });
  }

  Result<std::vector<std::string>> ListFiles(size_t limit) override {
    // Only what the listing itself says is an ordinary file: a link, or an entry of a file system
    // that does not tell kinds in its listing, is left to a look of its own.
    return ListDirectory(fd_(), limit, [](const dirent& entry) {
      return entry.d_type == DT_REG && entry.d_name[0] != '.';
    });
  }

  Status Remove(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    if (::unlinkat(fd_(), name.c_str(), 0) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (!IsFolderEntryName(from) || !IsFolderEntryName(to)) return BadName();
    if (::renameat(fd_(), from.c_str(), fd_(), to.c_str()) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

  Status ClearAttributes(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    Result<int> fd = OpenOrdinary(name, O_RDONLY);
    if (!fd.ok()) return fd.error();
    struct stat st;
    int rc = ::fstat(*fd, &st);
    if (rc == 0) rc = ::fchmod(*fd, (st.st_mode & 07777) | S_IWUSR);
    const int e = errno;
    ::close(*fd);
    if (rc != 0) return ErrorFromErrno(e);
    return OkStatus();
  }

  // The ordinary file opened for reading, as OpenRead opens it: never a link, a FIFO or a device.
  // An open file keeps the inode in being past its last name, so that its eviction is made at
  // the close; a descriptor of the entry alone (O_PATH) was measured to save nothing here.
  Result<std::unique_ptr<File>> HoldForRelease(const std::string& name) override {
    if (!IsFolderEntryName(name)) return BadName();
    Result<int> fd = OpenOrdinary(name, O_RDONLY);
    if (!fd.ok()) return fd.error();
#ifdef O_TMPFILE
    if (static_cast<rlim_t>(*fd) + kDescriptorsKeptFromHolds >= OpenFileLimit()) {
      ::close(*fd);
      return ErrorFromErrno(EMFILE);
    }
#endif
    return std::unique_ptr<File>(new PosixFile(*fd));
  }

  // The permission bits exactly as the installed file had them (a read-only file stays
  // read-only: replacing it again is a rename, which asks nothing of the file itself), and its
  // owner and group where the process may give them. Changed through the file's own descriptor,
  // opened without following a link, never by its path.
  Status CopyPermissions(const std::string& model, const std::string& name) override {
    if (!IsFolderEntryName(model) || !IsFolderEntryName(name)) return BadName();
    struct stat st;
    if (::fstatat(fd_(), model.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return OkStatus();
      return ErrorFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) return OkStatus();
    Result<int> fd = OpenOrdinary(name, O_RDONLY);
    if (!fd.ok()) return fd.error();
    // A file of the application's user must stay that user's. Before the permission bits, since
    // a change of owner may clear some of them.
    int rc = ::fchown(*fd, st.st_uid, st.st_gid);
    if (rc != 0 && errno == EPERM) rc = 0;
    // Only the permission bits: set-user and set-group bits never pass to a file from a package.
    if (rc == 0) rc = ::fchmod(*fd, st.st_mode & 0777);
    const int e = errno;
    ::close(*fd);
    if (rc != 0) return ErrorFromErrno(e);
    return OkStatus();
  }

  // An advisory lock on the folder itself: nothing to create, nothing to leave behind, and the
  // system drops it with the process.
  Result<std::unique_ptr<DirectoryLock>> Lock(const std::string&) override {
    int fd = ::openat(fd_(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return std::unique_ptr<DirectoryLock>();
      return ErrorFromErrno(e);
    }
    return std::unique_ptr<DirectoryLock>(new PosixDirectoryLock(fd));
  }

  Status Sync() override {
    if (::fsync(fd_()) != 0) return ErrorFromErrno(errno);
    return OkStatus();
  }

#ifdef __linux__
  // One flush of the folder's whole file system, however many files were written, named or not:
  // a wait for stable storage per file costs milliseconds each. Every held folder lies on the
  // file system of the folder it was opened from.
  Status SyncFiles(const std::vector<std::string>& names,
                   const std::vector<File*>& unnamed) override {
    if (names.empty() && unnamed.empty()) return Sync();
    if (::syncfs(fd_()) != 0) return ErrorFromErrno(errno);
    return Sync();
  }
#endif

  // The system's calls keep no state here: any of them may run on any thread.
  bool SyncsAlongsideOtherCalls() const override { return true; }

 private:
  int fd_() const { return handle_->fd(); }

  // Opens the ordinary file `name` with `access`, never through a link, never waiting: a FIFO
  // or a device fails with ENXIO, a folder with EISDIR.
  Result<int> OpenOrdinary(const std::string& name, int access) {
    return KeepIfOrdinary(
        ::openat(fd_(), name.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  }

  std::shared_ptr<FolderHandle> handle_;
  MountOf mount_;
  std::string display_path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  // The folder itself is never followed as a link; the folders above it are the person's
  // choice, and may be.
  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override {
    int fd =
        ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return WhyNotOpened(AT_FDCWD, path.empty() ? "." : path.c_str(), errno);
    Result<MountOf> mount = MountOfFolder(fd);
    if (!mount.ok()) {
      ::close(fd);
      return mount.error();
    }
    return std::unique_ptr<Folder>(new PosixFolder(fd, *mount, path));
  }

  // Opens ordinary files only, and never waits: a FIFO or a device (a link to /dev/zero, say)
  // could block the program or feed it without end. Those fail with ENXIO, directories with
  // EISDIR.
  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    Result<int> fd = KeepIfOrdinary(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return fd.error();
    return std::unique_ptr<File>(new PosixFile(*fd));
  }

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
    const size_t slash = path.find_last_of('/');
    if (IsHiddenName(slash == std::string::npos ? path : path.substr(slash + 1))) {
      return PathKind::kNone;
    }
    if (S_ISREG(st.st_mode)) return PathKind::kFile;
    return PathKind::kOther;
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
};

}  // namespace

void ReserveOpenFiles() {
#ifdef O_TMPFILE
  // The table grows to the highest descriptor asked for and never shrinks: taking the last one
  // and letting it go leaves it that large.
  const rlim_t limit = OpenFileLimit();
  if (limit < 2 || limit > (rlim_t{1} << 16)) return;
  const int highest = ::fcntl(0, F_DUPFD_CLOEXEC, static_cast<int>(limit - 1));
  if (highest >= 0) ::close(highest);
#endif
}

FileSystem& SystemFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace actualiza
