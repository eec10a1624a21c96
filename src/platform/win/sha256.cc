#include "platform/sha256.h"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>

#include "platform/win/system_library.h"

namespace actualiza {
namespace {

// The calls of the system's cryptographic library, loaded from the system folder once (the
// program does not import it: it is not among the libraries the system always takes from there).
struct Cng {
  using OpenAlgorithmProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
  using CreateHash = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG,
                                       PUCHAR, ULONG, ULONG);
  using HashData = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using FinishHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using DestroyHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
  using CloseAlgorithmProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);

  OpenAlgorithmProvider open_algorithm_provider =
      SystemCall<OpenAlgorithmProvider>(L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
  CreateHash create_hash = SystemCall<CreateHash>(L"bcrypt.dll", "BCryptCreateHash");
  HashData hash_data = SystemCall<HashData>(L"bcrypt.dll", "BCryptHashData");
  FinishHash finish_hash = SystemCall<FinishHash>(L"bcrypt.dll", "BCryptFinishHash");
  DestroyHash destroy_hash = SystemCall<DestroyHash>(L"bcrypt.dll", "BCryptDestroyHash");
  CloseAlgorithmProvider close_algorithm_provider =
      SystemCall<CloseAlgorithmProvider>(L"bcrypt.dll", "BCryptCloseAlgorithmProvider");

  bool complete() const {
    return open_algorithm_provider != nullptr && create_hash != nullptr &&
           hash_data != nullptr && finish_hash != nullptr && destroy_hash != nullptr &&
           close_algorithm_provider != nullptr;
  }
};

const Cng& Calls() {
  static const Cng calls;
  return calls;
}

}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The hash object is allocated by the system when no buffer is given (Windows 7 and later).
  const Cng& cng = Calls();
  state_->failed =
      !cng.complete() ||
      !BCRYPT_SUCCESS(cng.open_algorithm_provider(&state_->provider, BCRYPT_SHA256_ALGORITHM,
                                                  nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          cng.create_hash(state_->provider, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) Calls().destroy_hash(state_->hash);
  if (state_->provider != nullptr) Calls().close_algorithm_provider(state_->provider, 0);
}

void Sha256::Update(std::span<const std::byte> bytes) {
  // BCryptHashData takes at most 4 GiB at a time.
  while (!state_->failed && !bytes.empty()) {
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
    PUCHAR data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    if (!BCRYPT_SUCCESS(Calls().hash_data(state_->hash, data, piece, 0))) state_->failed = true;
    bytes = bytes.subspan(piece);
  }
}

Result<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  if (state_->failed ||
      !BCRYPT_SUCCESS(Calls().finish_hash(state_->hash, reinterpret_cast<PUCHAR>(digest.data()),
                                          static_cast<ULONG>(digest.size()), 0))) {
    state_->failed = true;
    return MakeError(OwnError::kNotSupported);
  }
  state_->failed = true;  // a hash is finished once
  return digest;
}

}  // namespace actualiza
