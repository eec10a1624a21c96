// Held folders on Windows. Every folder is a handle opened without following a reparse point at
// its own name and without sharing deletion, so that while it is held nobody can rename it,
// remove it or put a junction in its place; every name inside it is opened, created, renamed and
// removed by a native call relative to that handle (OBJECT_ATTRIBUTES.RootDirectory), one part
// at a time, never by a path. A relative name is looked up in the held folder itself: no part of
// a path before it is read again, so what stands at the folder's old path meanwhile is never
// reached.
#include "platform/folder.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/win/disk_file.h"
#include "platform/win/flush_calls.h"
#include "platform/win/nt_calls.h"
#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"
#include "platform/win/win_folder.h"

namespace actualiza {
namespace {

// What a held folder's handle may do: list and traverse it, and read its attributes. Creating
// and removing names in it needs no more: those are checked against the folder's access rules
// for the caller, not against the handle.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Others may read the folder and add to it, but never open it for deletion, which a rename or a
// removal of the folder needs; so neither can happen while the folder is held.
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Others may read a file of ours alongside, and rename or remove it, but not write to it.
constexpr ULONG kShareReadDelete = FILE_SHARE_READ | FILE_SHARE_DELETE;

// Options and dispositions of the native create call.
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kSynchronousIo = 0x00000020;
constexpr ULONG kNonDirectoryFile = 0x00000040;
constexpr ULONG kDeleteOnClose = 0x00001000;
constexpr ULONG kOpenReparsePoint = 0x00200000;
constexpr ULONG kOpenExisting = 1;  // FILE_OPEN
constexpr ULONG kCreateNew = 2;     // FILE_CREATE
constexpr ULONG kOpenAlways = 3;    // FILE_OPEN_IF

constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// What every refusal of an entry fails with, and all that IsRefusedFolder recognises: a link (a
// reparse point that stands for another name, or an entry that its listing shows to be one or
// to be another file than the one opened), and a folder on another volume (a mount point).
constexpr DWORD kRefusedAsALink = ERROR_CANT_RESOLVE_FILENAME;
constexpr DWORD kRefusedAsAMount = ERROR_NOT_SAME_DEVICE;

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~UniqueHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

Error BadName(DWORD code = ERROR_INVALID_NAME) {
  Error error = ErrorFromSystemCode(code);
  error.kind = ErrorKind::kBadFileName;
  return error;
}

Error AccessError(DWORD code) {
  Error error = ErrorFromSystemCode(code);
  error.kind = ErrorKind::kAccess;
  return error;
}

// The wide form of an entry name, or the refusal of a name that is not one.
Result<std::wstring> EntryName(const std::string& name) {
  if (!IsWindowsEntryName(name)) {
    std::optional<std::wstring> wide = Utf8ToWide(name);
    if (wide && wide->size() > kMaxNamePartUnits && IsFolderEntryName(name)) {
      return BadName(ERROR_FILENAME_EXCED_RANGE);
    }
    return BadName();
  }
  return *Utf8ToWide(name);
}

// Opens `name` in the folder `folder` by the native call; the handle is synchronous. Letter case
// is ignored in the name, as the system's path calls ignore it.
Result<HANDLE> OpenIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG attributes,
                      ULONG share, ULONG disposition, ULONG options) {
  const NtCalls& nt = Nt();
  if (nt.create_file == nullptr) return ErrorFromSystemCode(ERROR_CALL_NOT_IMPLEMENTED);
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status_block{};
  HANDLE handle = nullptr;
  const LONG status =
      nt.create_file(&handle, access | SYNCHRONIZE, &object, &status_block, nullptr, attributes,
                     share, disposition, options | kSynchronousIo, nullptr, 0);
  if (status < 0) return ErrorFromSystemCode(nt.ErrorOf(status));
  return handle;
}

// The attributes and reparse tag of an open file; false, with the last error set, on failure.
bool AttributesOf(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO& info) {
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info)) != FALSE;
}

// A reparse point that stands for another name: a junction, a mount point, a symbolic link.
// Other reparse points (compression, deduplication, files kept in the cloud) are the file
// itself, stored another way.
bool IsLink(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(info.ReparseTag);
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

// Removes the name of the open `handle`, opened with DELETE access. A read-only file goes too, as
// a name does on other systems: the call is told so where it can be, and where it refuses such a
// file all the same the file loses its read-only attribute first, which comes back when the call
// still fails. `attributes` are the file's, where the handle may write them (else 0).
Status SetDisposition(HANDLE handle, DWORD attributes = 0) {
  const NtCalls& nt = Nt();
  if (nt.set_information == nullptr) return ErrorFromSystemCode(ERROR_CALL_NOT_IMPLEMENTED);
  // With the system's newer semantics the name goes at once, even while others hold the file
  // open, as on other systems; the older form removes it when the last handle closes.
  auto remove = [&](bool newer) {
    IO_STATUS_BLOCK status_block{};
    if (newer) {
      ULONG flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
      return nt.set_information(handle, &status_block, &flags, sizeof(flags),
                                kFileDispositionInformationEx);
    }
    BOOLEAN yes = TRUE;
    return nt.set_information(handle, &status_block, &yes, sizeof(yes),
                              kFileDispositionInformation);
  };
  LONG status = remove(true);
  const bool newer = !IsUnsupportedStatus(status);
  if (!newer) status = remove(false);
  if (status < 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetAttributes(handle, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    status = remove(newer);
    if (status < 0) SetAttributes(handle, attributes);
  }
  if (status < 0) return ErrorFromSystemCode(nt.ErrorOf(status));
  return OkStatus();
}

bool IsListedFile(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

// An entry as a listing of its folder shows it.
struct ListedEntry {
  DWORD attributes = 0;
  // A reparse point's tag, which a listing gives in the place of the size of its extended
  // attributes.
  ULONG tag = 0;
  // The file's number; 0 or all ones where the file system has no numbers of 64 bits.
  uint64_t number = 0;
};

// A link as a listing shows it: a reparse point that stands for another name, or one whose tag
// the listing does not tell (no tag is 0).
bool IsListedLink(const ListedEntry& entry) {
  return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (entry.tag == 0 || IsReparseTagNameSurrogate(entry.tag));
}

// The entry `name` of the folder `parent` as a listing of it shows the entry itself, never what
// a link there leads to; nothing when nothing stands there. The name holds no pattern's
// characters (EntryName refuses them), so it matches itself alone, in any letter case, or the
// short name of one file.
Result<std::optional<ListedEntry>> FindListed(HANDLE parent, const std::wstring& name) {
  const NtCalls& nt = Nt();
  if (nt.query_directory == nullptr) return ErrorFromSystemCode(ERROR_CALL_NOT_IMPLEMENTED);
  // A handle of its own, so that the name is the pattern of a listing that starts afresh.
  auto reopened = OpenIn(parent, std::wstring(), FILE_LIST_DIRECTORY, 0, kShareAll, kOpenExisting,
                         kDirectoryFile);
  if (!reopened.ok()) return reopened.error();
  UniqueHandle listing(*reopened);
  std::vector<LONGLONG> buffer(4096 / sizeof(LONGLONG));
  UNICODE_STRING pattern;
  pattern.Buffer = const_cast<wchar_t*>(name.data());
  pattern.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  pattern.MaximumLength = pattern.Length;
  IO_STATUS_BLOCK status_block{};
  const LONG status =
      nt.query_directory(listing.get(), nullptr, nullptr, nullptr, &status_block, buffer.data(),
                         static_cast<ULONG>(buffer.size() * sizeof(LONGLONG)),
                         kFileIdBothDirectoryInformation, TRUE, &pattern, TRUE);
  if (status < 0) {
    const DWORD code = nt.ErrorOf(status);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) {
      return std::optional<ListedEntry>();
    }
    return ErrorFromSystemCode(code);
  }
  const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data());
  ListedEntry listed;
  listed.attributes = entry->FileAttributes;
  listed.tag = entry->EaSize;
  listed.number = static_cast<uint64_t>(entry->FileId.QuadPart);
  return std::optional<ListedEntry>(listed);
}

// Whether the volume that holds the open `file` numbers its files as its listings do: NTFS gives
// both the file's 64-bit reference. Elsewhere (ReFS with numbers of 128 bits, FAT with numbers
// made from where the entry lies) the two need not agree, and are not compared.
bool NumbersAgree(HANDLE file) {
  wchar_t name[MAX_PATH + 1] = {};
  return ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                         MAX_PATH + 1) &&
         std::wstring_view(name) == L"NTFS";
}

// Confirms that `opened`, just opened at `name` in `parent`, is what the listing shows there: no
// link, and, where `numbered` says the numbers agree, the same file. Where the system opens the
// entry itself (FILE_OPEN_REPARSE_POINT) this only confirms what the handle told; it guards where
// an open follows a link all the same (Wine follows the host's symbolic links, and shows them as
// reparse points only in listings). A link swapped in after the open, or an entry swapped back
// in for one, makes the numbers differ.
Status ConfirmEntry(HANDLE parent, const std::wstring& name, HANDLE opened, bool numbered) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(opened, &info)) return LastSystemError();
  const uint64_t number = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  auto listed = FindListed(parent, name);
  if (!listed.ok()) return listed.error();
  if (!*listed) return AccessError(ERROR_FILE_NOT_FOUND);
  if (IsListedLink(**listed)) return AccessError(kRefusedAsALink);
  const uint64_t listed_number = (*listed)->number;
  if (numbered && number != 0 && listed_number != 0 && listed_number != ~uint64_t{0} &&
      listed_number != number) {
    return AccessError(kRefusedAsALink);
  }
  return OkStatus();
}

class WinFolderLock final : public DirectoryLock {
 public:
  explicit WinFolderLock(HANDLE handle) : handle_(handle) {}

 private:
  UniqueHandle handle_;
};

class WinFolder final : public Folder {
 public:
  WinFolder(HANDLE handle, std::string display_path, DWORD volume_serial, bool numbered)
      : handle_(handle),
        display_path_(std::move(display_path)),
        volume_serial_(volume_serial),
        numbered_(numbered) {}

  // Takes `opened`, a folder just opened without following a reparse point at its name, when it
  // is a folder, not a link, and on the volume `volume_serial` when one is given.
  // `parent` and `name`, when given, are where it was opened: its entry there must be this
  // very folder, and not a link.
  static Result<std::unique_ptr<Folder>> Hold(HANDLE opened, std::string display_path,
                                              const DWORD* volume_serial, HANDLE parent = nullptr,
                                              const std::wstring* name = nullptr) {
    UniqueHandle handle(opened);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!AttributesOf(handle.get(), tag)) return LastSystemError();
    if (IsLink(tag)) return AccessError(kRefusedAsALink);
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return AccessError(ERROR_DIRECTORY);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) return LastSystemError();
    if (volume_serial != nullptr && info.dwVolumeSerialNumber != *volume_serial) {
      return AccessError(kRefusedAsAMount);
    }
    const bool numbered = NumbersAgree(handle.get());
    if (parent != nullptr) {
      if (Status listed = ConfirmEntry(parent, *name, handle.get(), numbered); !listed.ok()) {
        return listed.error();
      }
    }
    return std::unique_ptr<Folder>(new WinFolder(handle.release(), std::move(display_path),
                                                 info.dwVolumeSerialNumber, numbered));
  }

  const std::string& display_path() const override { return display_path_; }

  Result<std::unique_ptr<Folder>> OpenFolder(const std::string& name) override {
    return OpenOrMake(name, kOpenExisting);
  }

  Result<std::unique_ptr<Folder>> MakeFolder(const std::string& name) override {
    return OpenOrMake(name, kCreateNew);
  }

  Status RemoveEmptyFolder(const std::string& name) override {
    auto wide = EntryName(name);
    if (!wide.ok()) return wide.error();
    auto opened = OpenIn(handle_.get(), *wide, DELETE | FILE_READ_ATTRIBUTES, 0, kShareAll,
                         kOpenExisting, kDirectoryFile | kOpenReparsePoint);
    if (!opened.ok()) return opened.error();
    UniqueHandle folder(*opened);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!AttributesOf(folder.get(), tag)) return LastSystemError();
    if (IsLink(tag)) return AccessError(kRefusedAsALink);
    if (Status listed = ConfirmEntry(handle_.get(), *wide, folder.get(), numbered_); !listed.ok()) {
      return listed;
    }
    return SetDisposition(folder.get());
  }

  Result<std::unique_ptr<File>> OpenRead(const std::string& name) override {
    auto wide = EntryName(name);
    if (!wide.ok()) return wide.error();
    auto opened = OpenIn(handle_.get(), *wide, GENERIC_READ, 0, kShareReadDelete, kOpenExisting,
                         kNonDirectoryFile | kOpenReparsePoint);
    if (!opened.ok()) return opened.error();
    UniqueHandle file(*opened);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!AttributesOf(file.get(), tag)) return LastSystemError();
    if (IsLink(tag)) return AccessError(kRefusedAsALink);
    if (Status listed = ConfirmEntry(handle_.get(), *wide, file.get(), numbered_); !listed.ok()) {
      return listed.error();
    }
    return DiskFile(file.release());
  }

  Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
    auto wide = EntryName(name);
    if (!wide.ok()) return wide.error();
    // A new name only: anything that stands there, a link included, makes the call fail.
    auto opened = OpenIn(handle_.get(), *wide, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL,
                         kShareReadDelete, kCreateNew, kNonDirectoryFile | kOpenReparsePoint);
    if (!opened.ok()) return opened.error();
    return DiskFile(*opened);
  }

  // As a listing shows the entry, as the path's own probes do.
  Result<PathKind> Probe(const std::string& name) override {
    auto listed = Look(name);
    if (!listed.ok()) return listed.error();
    if (!*listed) return PathKind::kNone;
    const DWORD attributes = (*listed)->attributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kDirectory;
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return PathKind::kNone;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
    return PathKind::kFile;
  }

  // Any reparse point is reported as a link, whatever it points to.
  Result<EntryKind> ProbeEntry(const std::string& name) override {
    auto listed = Look(name);
    if (!listed.ok()) return listed.error();
    if (!*listed) return EntryKind::kNone;
    const DWORD attributes = (*listed)->attributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kDirectory : EntryKind::kOther;
  }

  // Each file's short name too, which opens it as well as its own.
  Result<std::vector<std::string>> ListNames() override {
    std::vector<std::string> names;
    Status listed = List([&](const FILE_ID_BOTH_DIR_INFO& entry, std::wstring_view name) {
      if (name == L"." || name == L"..") return true;
      names.push_back(WideToUtf8(name));
      if (entry.ShortNameLength > 0) {
        names.push_back(WideToUtf8(std::wstring_view(
            entry.ShortName, static_cast<size_t>(entry.ShortNameLength) / sizeof(wchar_t))));
      }
      return true;
    });
    if (!listed.ok()) return listed.error();
    return names;
  }

  Result<std::vector<std::string>> ListFiles(size_t limit) override {
    std::vector<std::string> names;
    Status listed = List([&](const FILE_ID_BOTH_DIR_INFO& entry, std::wstring_view name) {
      if (names.size() >= limit) return false;
      if (IsListedFile(entry.FileAttributes)) names.push_back(WideToUtf8(name));
      return true;
    });
    if (!listed.ok()) return listed.error();
    return names;
  }

  Status Remove(const std::string& name) override {
    auto wide = EntryName(name);
    if (!wide.ok()) return wide.error();
    // The name itself goes, a link included, never what a link points to.
    auto opened = OpenForAttributes(*wide, DELETE, kNonDirectoryFile);
    if (!opened.ok()) return opened.error();
    UniqueHandle file(*opened);
    if (Status listed = ConfirmEntry(handle_.get(), *wide, file.get(), numbered_); !listed.ok()) {
      return listed;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return SetDisposition(file.get(), AttributesOf(file.get(), tag) ? tag.FileAttributes : 0);
  }

  // Where the system cannot replace a read-only file by a rename, such a file loses its
  // read-only attribute and the rename is tried once more, as an installed file loses its
  // attributes before it is replaced; when that try fails too, the attribute is put back.
  Status Rename(const std::string& from, const std::string& to) override {
    auto wide_from = EntryName(from);
    if (!wide_from.ok()) return wide_from.error();
    auto wide_to = EntryName(to);
    if (!wide_to.ok()) return wide_to.error();
    auto opened = OpenIn(handle_.get(), *wide_from, DELETE | FILE_READ_ATTRIBUTES, 0, kShareAll,
                         kOpenExisting, kOpenReparsePoint);
    if (!opened.ok()) return opened.error();
    UniqueHandle file(*opened);
    if (Status listed = ConfirmEntry(handle_.get(), *wide_from, file.get(), numbered_);
        !listed.ok()) {
      return listed;
    }
    FlushCalls& calls = CurrentFlushCalls();
    if (calls.Rename(file.get(), handle_.get(), *wide_to)) return OkStatus();
    const DWORD failure = ::GetLastError();
    if (failure != ERROR_ACCESS_DENIED) return ErrorFromSystemCode(failure);
    auto target = OpenForAttributes(*wide_to, 0, kNonDirectoryFile);
    if (!target.ok()) return ErrorFromSystemCode(failure);
    UniqueHandle replaced(*target);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!ConfirmEntry(handle_.get(), *wide_to, replaced.get(), numbered_).ok() ||
        !AttributesOf(replaced.get(), tag) || (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetAttributes(replaced.get(), tag.FileAttributes & ~FILE_ATTRIBUTE_READONLY)) {
      return ErrorFromSystemCode(failure);
    }
    if (calls.Rename(file.get(), handle_.get(), *wide_to)) return OkStatus();
    const DWORD second_failure = ::GetLastError();
    SetAttributes(replaced.get(), tag.FileAttributes);
    return ErrorFromSystemCode(second_failure);
  }

  Status ClearAttributes(const std::string& name) override {
    auto wide = EntryName(name);
    if (!wide.ok()) return wide.error();
    // A link's own attributes, never those of what it points to.
    auto opened = OpenForAttributes(*wide, 0, 0);
    if (!opened.ok()) return opened.error();
    UniqueHandle file(*opened);
    if (Status listed = ConfirmEntry(handle_.get(), *wide, file.get(), numbered_); !listed.ok()) {
      return listed;
    }
    if (!SetAttributes(file.get(), FILE_ATTRIBUTE_NORMAL)) return LastSystemError();
    return OkStatus();
  }

  // Files here carry no permission bits: what the model was allowed to be is its read-only
  // attribute, which its new version takes. Such a file is still replaced by Rename and removed
  // by Remove, and SyncFiles still flushes it.
  Status CopyPermissions(const std::string& model, const std::string& name) override {
    auto wide_model = EntryName(model);
    if (!wide_model.ok()) return wide_model.error();
    auto wide_name = EntryName(name);
    if (!wide_name.ok()) return wide_name.error();
    // The model as its listing shows it, never what a link there leads to.
    auto listed = FindListed(handle_.get(), *wide_model);
    if (!listed.ok()) return listed.error();
    if (!*listed ||
        ((*listed)->attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                  FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) !=
            FILE_ATTRIBUTE_READONLY) {
      return OkStatus();
    }
    auto opened = OpenForAttributes(*wide_name, 0, kNonDirectoryFile);
    if (!opened.ok()) return opened.error();
    UniqueHandle file(*opened);
    if (Status listed_name = ConfirmEntry(handle_.get(), *wide_name, file.get(), numbered_);
        !listed_name.ok()) {
      return listed_name;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!AttributesOf(file.get(), tag)) return LastSystemError();
    if (!SetAttributes(file.get(), tag.FileAttributes | FILE_ATTRIBUTE_READONLY)) {
      return LastSystemError();
    }
    return OkStatus();
  }

  // A file that no one else may open, deleted when its last handle closes, which the system
  // does when the process ends.
  Result<std::unique_ptr<DirectoryLock>> Lock(const std::string& lock_name) override {
    auto wide = EntryName(lock_name);
    if (!wide.ok()) return wide.error();
    auto opened =
        OpenIn(handle_.get(), *wide, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_ATTRIBUTE_HIDDEN,
               0, kOpenAlways, kNonDirectoryFile | kDeleteOnClose | kOpenReparsePoint);
    if (!opened.ok()) {
      if (opened.error().code == ERROR_SHARING_VIOLATION) {
        return std::unique_ptr<DirectoryLock>();
      }
      return opened.error();
    }
    return std::unique_ptr<DirectoryLock>(new WinFolderLock(*opened));
  }

  // Entries cannot be flushed through a folder's handle: the volume's journal holds them, and
  // one full flush of a small hidden file made for it here, which goes when it is closed,
  // commits it. Its creation is logged after every change made before, so that committing it
  // commits them all. A full flush reaches the device only through a handle that may write; a
  // handle to the volume itself would need an administrator.
  Status Sync() override {
    static std::atomic<unsigned> made{0};
    for (int tries = 0;; ++tries) {
      const std::wstring name = L"~sincroniza-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                std::to_wstring(made.fetch_add(1)) + L".tmp";
      auto opened = OpenIn(handle_.get(), name, GENERIC_WRITE | DELETE, FILE_ATTRIBUTE_HIDDEN, 0,
                           kCreateNew, kNonDirectoryFile | kDeleteOnClose | kOpenReparsePoint);
      if (!opened.ok()) {
        if (IsAlreadyExists(opened.error()) && tries < 16) continue;
        return opened.error();
      }
      UniqueHandle scratch(*opened);
      // One byte, so that the flush finds data of its own to write whatever the file system
      // skips.
      const char byte = 0;
      DWORD written = 0;
      if (!::WriteFile(scratch.get(), &byte, 1, &written, nullptr) ||
          !CurrentFlushCalls().FlushFully(scratch.get())) {
        return LastSystemError();
      }
      return OkStatus();
    }
  }

  // Each file written out as GroupFlush does, then one full flush for the group unless every
  // file got one of its own; open files are flushed through their own handles.
  Status SyncFiles(const std::vector<std::string>& names,
                   const std::vector<File*>& unnamed) override {
    for (File* file : unnamed) {
      if (Status synced = file->Sync(); !synced.ok()) return synced;
    }
    GroupFlush group;
    for (const std::string& name : names) {
      auto wide = EntryName(name);
      if (!wide.ok()) return wide.error();
      if (Status written = WriteOut(*wide, group); !written.ok()) return written;
    }
    if (group.each_fully() && !names.empty()) return OkStatus();
    return Sync();
  }

  // The system's calls keep no state here but the listing's place, which only listings use.
  bool SyncsAlongsideOtherCalls() const override { return true; }

 private:
  Result<std::unique_ptr<Folder>> OpenOrMake(const std::string& name, ULONG disposition) {
    auto wide = EntryName(name);
    if (!wide.ok()) return wide.error();
    auto opened = OpenIn(handle_.get(), *wide, kFolderAccess, FILE_ATTRIBUTE_NORMAL, kFolderShare,
                         disposition, kDirectoryFile | kOpenReparsePoint);
    if (!opened.ok()) return opened.error();
    return Hold(*opened, JoinPath(display_path_, name), &volume_serial_, handle_.get(), &*wide);
  }

  // Opens the existing `name` here as itself, never what a link there leads to, for `access`
  // with `options`, and to read and write its attributes. Wine, run by a user other than root,
  // refuses attribute access to a read-only file (it opens the host's file for writing then), yet
  // lets a handle without that access change the attributes: where the access is denied, the
  // handle is opened without it, and a change of attributes that the system refuses fails when
  // it is made.
  Result<HANDLE> OpenForAttributes(const std::wstring& name, ACCESS_MASK access, ULONG options) {
    auto opened = OpenIn(handle_.get(), name, access | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         0, kShareAll, kOpenExisting, options | kOpenReparsePoint);
    if (opened.ok() || opened.error().code != ERROR_ACCESS_DENIED) return opened;
    return OpenIn(handle_.get(), name, access | FILE_READ_ATTRIBUTES, 0, kShareAll, kOpenExisting,
                  options | kOpenReparsePoint);
  }

  // Writes out the file `name` as GroupFlush does. Its data is flushed only through a handle that
  // may write, which a read-only file (a copy that took its installed file's attribute) does not
  // give: such a file loses its attribute for the flush, and takes it back after. Nothing is
  // written.
  Status WriteOut(const std::wstring& name, GroupFlush& group) {
    auto opened = OpenIn(handle_.get(), name, GENERIC_WRITE, 0, kShareAll, kOpenExisting,
                         kNonDirectoryFile | kOpenReparsePoint);
    if (opened.ok()) {
      UniqueHandle file(*opened);
      if (!group.WriteOut(file.get())) return LastSystemError();
      return OkStatus();
    }
    if (opened.error().code != ERROR_ACCESS_DENIED) return opened.error();
    auto attributes_opened = OpenForAttributes(name, 0, kNonDirectoryFile);
    if (!attributes_opened.ok()) return opened.error();
    UniqueHandle attributes_handle(*attributes_opened);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!ConfirmEntry(handle_.get(), name, attributes_handle.get(), numbered_).ok() ||
        !AttributesOf(attributes_handle.get(), tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        !SetAttributes(attributes_handle.get(), tag.FileAttributes & ~FILE_ATTRIBUTE_READONLY)) {
      return opened.error();
    }
    Status written = OkStatus();
    auto writable = OpenIn(handle_.get(), name, GENERIC_WRITE, 0, kShareAll, kOpenExisting,
                           kNonDirectoryFile | kOpenReparsePoint);
    if (!writable.ok()) {
      written = writable.error();
    } else {
      UniqueHandle file(*writable);
      if (!group.WriteOut(file.get())) written = LastSystemError();
    }
    if (!SetAttributes(attributes_handle.get(), tag.FileAttributes) && written.ok()) {
      written = LastSystemError();
    }
    return written;
  }

  Result<std::optional<ListedEntry>> Look(const std::string& name) {
    auto wide = EntryName(name);
    if (!wide.ok()) return wide.error();
    return FindListed(handle_.get(), *wide);
  }

  // Hands every entry of the folder to `take` with its name, many entries to a call, from the
  // start of the folder, until `take` returns false or the listing ends.
  template <typename Take>
  Status List(Take take) {
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
    FILE_INFO_BY_HANDLE_CLASS level = FileIdBothDirectoryRestartInfo;
    for (;;) {
      if (!::GetFileInformationByHandleEx(handle_.get(), level, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_NO_MORE_FILES) return OkStatus();
        return ErrorFromSystemCode(code);
      }
      level = FileIdBothDirectoryInfo;
      const auto* at = reinterpret_cast<const std::byte*>(buffer.data());
      for (;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (!take(*entry, name)) return OkStatus();
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
  }

  UniqueHandle handle_;
  const std::string display_path_;
  DWORD volume_serial_;
  // Whether its files' numbers are compared with its listing's (NumbersAgree).
  bool numbered_;
};

bool IsDeviceName(std::wstring_view name) {
  // What the system's path calls take for a device: the part before the first dot (and before
  // spaces that end it), compared ignoring case.
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; };
  auto is = [&](std::wstring_view word) {
    if (base.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (upper(base[i]) != word[i]) return false;
    }
    return true;
  };
  if (is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL") || is(L"CONIN$") || is(L"CONOUT$")) {
    return true;
  }
  if (base.size() != 4) return false;
  const wchar_t last = base[3];
  const bool numbered =
      (last >= L'0' && last <= L'9') || last == L'\u00b9' || last == L'\u00b2' || last == L'\u00b3';
  if (!numbered) return false;
  const std::wstring_view head = base.substr(0, 3);
  auto head_is = [&](std::wstring_view word) {
    for (size_t i = 0; i < 3; ++i) {
      if (upper(head[i]) != word[i]) return false;
    }
    return true;
  };
  return head_is(L"COM") || head_is(L"LPT");
}

}  // namespace

bool IsRefusedFolder(const Error& error) {
  return error.code == static_cast<int>(kRefusedAsALink) ||
         error.code == static_cast<int>(kRefusedAsAMount);
}

bool IsWindowsEntryName(const std::string& name) {
  if (!IsFolderEntryName(name)) return false;
  std::optional<std::wstring> wide = Utf8ToWide(name);
  if (!wide || wide->size() > kMaxNamePartUnits) return false;
  for (wchar_t c : *wide) {
    if (c < 0x20 || std::wstring_view(L":*?\"<>|/\\").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  if (wide->back() == L'.' || wide->back() == L' ') return false;
  return !IsDeviceName(*wide);
}

Result<std::unique_ptr<Folder>> OpenWinFolder(const std::wstring& path,
                                              const std::string& display_path) {
  // The folder itself, never what a reparse point at its name points to; held as every folder is.
  HANDLE handle = ::CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
  // Its entry in its parent folder, where the path has one that may be listed (a drive or a
  // share has none), must be the folder opened, as every folder's is.
  std::wstring_view trimmed(path);
  while (trimmed.size() > 1 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) {
    trimmed.remove_suffix(1);
  }
  const size_t cut = trimmed.find_last_of(L"\\/");
  const std::wstring name(trimmed.substr(cut == std::wstring_view::npos ? 0 : cut + 1));
  std::wstring parent_path = cut == std::wstring_view::npos
                                 ? std::wstring(L".")
                                 : std::wstring(trimmed.substr(0, cut + 1));
  HANDLE parent = INVALID_HANDLE_VALUE;
  if (IsWindowsEntryName(WideToUtf8(name))) {
    parent = ::CreateFileW(parent_path.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (parent == INVALID_HANDLE_VALUE) return WinFolder::Hold(handle, display_path, nullptr);
  UniqueHandle held_parent(parent);
  return WinFolder::Hold(handle, display_path, nullptr, held_parent.get(), &name);
}

}  // namespace actualiza
