#include "platform/sha256.h"

#include <openssl/evp.h>

namespace actualiza {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->failed =
      state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Update(std::span<const std::byte> bytes) {
  if (state_->failed || bytes.empty()) return;
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) state_->failed = true;
}

Result<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (state_->failed ||
      EVP_DigestFinal_ex(state_->context, reinterpret_cast<unsigned char*>(digest.data()),
                         &length) != 1 ||
      length != digest.size()) {
    state_->failed = true;
    return MakeError(OwnError::kNotSupported);
  }
  state_->failed = true;  // a context is finished once
  return digest;
}

}  // namespace actualiza
