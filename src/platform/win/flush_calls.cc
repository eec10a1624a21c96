#include "platform/win/flush_calls.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwctype>
#include <memory>

#include "platform/win/nt_calls.h"

namespace actualiza {
namespace {

// Asks the file system to write a file's cached data without its metadata and without a flush of
// the device's cache (the driver interface's FLUSH_FLAGS_FILE_DATA_ONLY).
constexpr ULONG kFlushFileDataOnly = 0x00000001;

// The rename information that the native call takes: the flags (or, in its first form, a byte
// that asks to replace), the folder that the name is relative to, and the name.
struct RenameInformation {
  ULONG flags;
  HANDLE root_directory;
  ULONG name_bytes;
  WCHAR name[1];
};

// Renames with the information class `info_class`; the native status.
LONG SetRename(HANDLE file, HANDLE folder, std::wstring_view to, ULONG info_class, ULONG flags) {
  const size_t bytes = offsetof(RenameInformation, name) + to.size() * sizeof(wchar_t);
  auto buffer = std::make_unique<std::max_align_t[]>(bytes / sizeof(std::max_align_t) + 1);
  auto* info = reinterpret_cast<RenameInformation*>(buffer.get());
  info->flags = flags;
  info->root_directory = folder;
  info->name_bytes = static_cast<ULONG>(to.size() * sizeof(wchar_t));
  std::memcpy(info->name, to.data(), to.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK status_block{};
  return Nt().set_information(file, &status_block, info, static_cast<ULONG>(bytes), info_class);
}

class SystemCalls final : public FlushCalls {
 public:
  bool HasDataOnlyFlush() override { return Nt().flush_ex != nullptr; }

  bool FlushDataOnly(HANDLE file) override {
    const NtCalls& nt = Nt();
    if (nt.flush_ex == nullptr) {
      ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return false;
    }
    IO_STATUS_BLOCK status_block{};
    const LONG status = nt.flush_ex(file, kFlushFileDataOnly, nullptr, 0, &status_block);
    if (status >= 0) return true;
    ::SetLastError(nt.ErrorOf(status));
    return false;
  }

  bool FlushFully(HANDLE file) override { return ::FlushFileBuffers(file) != FALSE; }

  // The extended form replaces a file that others hold open or that is read-only, as a rename
  // on other systems does; where the system or the file system lacks it (before Windows 10
  // 1709, FAT), the first form replaces what it can, with the same root folder.
  bool Rename(HANDLE file, HANDLE folder, std::wstring_view to) override {
    const NtCalls& nt = Nt();
    if (nt.set_information == nullptr) {
      ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return false;
    }
    LONG status =
        SetRename(file, folder, to, kFileRenameInformationEx,
                  kRenameReplaceIfExists | kRenamePosixSemantics | kRenameIgnoreReadOnly);
    if (IsUnsupportedStatus(status)) {
      status = SetRename(file, folder, to, kFileRenameInformation, TRUE);
    }
    if (status >= 0) return true;
    ::SetLastError(nt.ErrorOf(status));
    return false;
  }

  std::wstring FileSystemName(HANDLE file) override {
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                         MAX_PATH + 1)) {
      return std::wstring();
    }
    return name;
  }
};

std::atomic<FlushCalls*> replaced{nullptr};

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool JournalsMetadata(std::wstring_view name) {
  return EqualIgnoringCase(name, L"NTFS") || EqualIgnoringCase(name, L"ReFS");
}

// A file system that can flush data alone may still refuse it for a file (not every one can):
// that file gets a full flush.
bool GroupFlush::WriteOut(HANDLE file) {
  FlushCalls& calls = CurrentFlushCalls();
  if (!batched_) {
    batched_ = calls.HasDataOnlyFlush() && JournalsMetadata(calls.FileSystemName(file));
  }
  if (*batched_ && calls.FlushDataOnly(file)) {
    each_fully_ = false;
    return true;
  }
  return calls.FlushFully(file);
}

FlushCalls& SystemFlushCalls() {
  static SystemCalls calls;
  return calls;
}

FlushCalls& CurrentFlushCalls() {
  FlushCalls* calls = replaced.load();
  return calls != nullptr ? *calls : SystemFlushCalls();
}

ScopedFlushCalls::ScopedFlushCalls(FlushCalls& calls) : previous_(replaced.exchange(&calls)) {}

ScopedFlushCalls::~ScopedFlushCalls() { replaced.store(previous_); }

}  // namespace actualiza
