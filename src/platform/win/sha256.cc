#include "platform/sha256.h"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>

namespace actualiza {

struct Sha256::State {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The hash object is allocated by the system when no buffer is given (Windows 7 and later).
  state_->failed =
      !BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&state_->provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptCreateHash(state_->provider, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->provider != nullptr) BCryptCloseAlgorithmProvider(state_->provider, 0);
}

void Sha256::Update(std::span<const std::byte> bytes) {
  // BCryptHashData takes at most 4 GiB at a time.
  while (!state_->failed && !bytes.empty()) {
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
    PUCHAR data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, data, piece, 0))) state_->failed = true;
    bytes = bytes.subspan(piece);
  }
}

Result<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  if (state_->failed ||
      !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(digest.data()),
                                       static_cast<ULONG>(digest.size()), 0))) {
    state_->failed = true;
    return MakeError(OwnError::kNotSupported);
  }
  state_->failed = true;  // a hash is finished once
  return digest;
}

}  // namespace actualiza
