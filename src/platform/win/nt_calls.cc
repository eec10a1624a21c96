#include "platform/win/nt_calls.h"

#include <bit>

namespace actualiza {
namespace {

template <typename Call>
Call Find(HMODULE module, const char* name) {
  return std::bit_cast<Call>(::GetProcAddress(module, name));
}

}  // namespace

DWORD NtCalls::ErrorOf(LONG status) const {
  if (to_error == nullptr) return ERROR_GEN_FAILURE;
  const ULONG code = to_error(status);
  return code != 0 ? code : ERROR_GEN_FAILURE;
}

const NtCalls& Nt() {
  static const NtCalls calls = [] {
    NtCalls found;
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return found;
    found.create_file = Find<NtCalls::CreateFileCall>(ntdll, "NtCreateFile");
    found.set_information = Find<NtCalls::SetInformationFileCall>(ntdll, "NtSetInformationFile");
    found.flush_ex = Find<NtCalls::FlushBuffersFileExCall>(ntdll, "NtFlushBuffersFileEx");
    found.to_error = Find<NtCalls::StatusToErrorCall>(ntdll, "RtlNtStatusToDosError");
    found.query_directory = Find<NtCalls::QueryDirectoryFileCall>(ntdll, "NtQueryDirectoryFile");
    return found;
  }();
  return calls;
}

}  // namespace actualiza
