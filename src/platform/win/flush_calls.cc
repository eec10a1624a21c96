#include "platform/win/flush_calls.h"

#include <winternl.h>

#include <atomic>
#include <bit>

namespace actualiza {
namespace {

// Asks the file system to write a file's cached data without its metadata and without a flush of
// the device's cache (the driver interface's FLUSH_FLAGS_FILE_DATA_ONLY).
constexpr ULONG kFlushFileDataOnly = 0x00000001;

using NtFlushBuffersFileExCall = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, IO_STATUS_BLOCK*);
using RtlNtStatusToDosErrorCall = ULONG(NTAPI*)(LONG);

// The data-only flush is looked up at run time: older systems (and Wine) have no such call, and
// the installer imports nothing from ntdll.dll.
struct NtCalls {
  NtFlushBuffersFileExCall flush = nullptr;
  RtlNtStatusToDosErrorCall to_error = nullptr;

  NtCalls() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return;
    FARPROC flush_proc = ::GetProcAddress(ntdll, "NtFlushBuffersFileEx");
    FARPROC error_proc = ::GetProcAddress(ntdll, "RtlNtStatusToDosError");
    if (flush_proc == nullptr || error_proc == nullptr) return;
    flush = std::bit_cast<NtFlushBuffersFileExCall>(flush_proc);
    to_error = std::bit_cast<RtlNtStatusToDosErrorCall>(error_proc);
  }
};

const NtCalls& Nt() {
  static const NtCalls calls;
  return calls;
}

class SystemCalls final : public FlushCalls {
 public:
  bool HasDataOnlyFlush() override { return Nt().flush != nullptr; }

  bool FlushDataOnly(HANDLE file) override {
    const NtCalls& nt = Nt();
    if (nt.flush == nullptr) {
      ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return false;
    }
    IO_STATUS_BLOCK status_block{};
    const LONG status = nt.flush(file, kFlushFileDataOnly, nullptr, 0, &status_block);
    if (status >= 0) return true;
    ::SetLastError(nt.to_error(status));
    return false;
  }

  bool FlushFully(HANDLE file) override { return ::FlushFileBuffers(file) != FALSE; }

  bool Move(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    return ::MoveFileExW(from, to, flags) != FALSE;
  }
};

std::atomic<FlushCalls*> replaced{nullptr};

}  // namespace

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
