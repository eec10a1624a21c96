#ifndef ACTUALIZA_PLATFORM_WIN_NT_CALLS_H_
#define ACTUALIZA_PLATFORM_WIN_NT_CALLS_H_

#include <windows.h>
#include <winternl.h>

namespace actualiza {

// The native calls that open and rename names relative to a held folder's handle, and flush a
// file's data alone. They are looked up in ntdll.dll, which every process has mapped from the
// system folder before any of its own code runs, so that the program's import table names no
// library beyond those it needs by name; a call the system lacks is null.
struct NtCalls {
  using CreateFileCall = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*,
                                      LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
  using SetInformationFileCall = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
  using FlushBuffersFileExCall = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, IO_STATUS_BLOCK*);
  using StatusToErrorCall = ULONG(NTAPI*)(LONG);
  using QueryDirectoryFileCall = LONG(NTAPI*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*,
                                              ULONG, ULONG, BOOLEAN, UNICODE_STRING*, BOOLEAN);

  CreateFileCall create_file = nullptr;
  SetInformationFileCall set_information = nullptr;
  FlushBuffersFileExCall flush_ex = nullptr;
  StatusToErrorCall to_error = nullptr;
  QueryDirectoryFileCall query_directory = nullptr;

  // The system error code that `status`, a failed native call's outcome, stands for.
  DWORD ErrorOf(LONG status) const;
};

const NtCalls& Nt();

// Native status values the program tells apart.
inline constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);
inline constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);
inline constexpr LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000D);
inline constexpr LONG kStatusNotSupported = static_cast<LONG>(0xC00000BB);

// Information classes of NtSetInformationFile.
inline constexpr ULONG kFileRenameInformation = 10;
inline constexpr ULONG kFileDispositionInformation = 13;
inline constexpr ULONG kFileDispositionInformationEx = 64;
inline constexpr ULONG kFileRenameInformationEx = 65;

// The listing class whose entries carry the file's number and short name.
inline constexpr ULONG kFileIdBothDirectoryInformation = 37;

// Flags of the extended rename.
inline constexpr ULONG kRenameReplaceIfExists = 0x01;
inline constexpr ULONG kRenamePosixSemantics = 0x02;
inline constexpr ULONG kRenameIgnoreReadOnly = 0x40;

// Whether a failed native call says that the system or the file system has no such class or
// flag, so that an older form of the call is to be tried.
inline bool IsUnsupportedStatus(LONG status) {
  return status == kStatusNotImplemented || status == kStatusInvalidInfoClass ||
         status == kStatusInvalidParameter || status == kStatusNotSupported;
}

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_NT_CALLS_H_
