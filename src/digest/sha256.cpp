/*
 * Computes SHA-256 through OpenSSL's EVP interface, for bytes in memory and for files read in
 * chunks. The hasher class owns one context that is ready for input from construction on; the free
 * functions feed it and turn the result into lowercase hex. Picture digests go through the cached
 * file route instead of hashing on every call.
 */
#include "digest/sha256.h"

#include "digest/file_digests.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/format.h"

namespace pomex::digest {

const Error ErrUnavailable = errors::New("sha256 unavailable");

struct SHA256::state {
  EVP_MD_CTX* ctx = nullptr;
  // Freeing a null context does nothing, so a state whose allocation failed can be destroyed too.
  ~state() { EVP_MD_CTX_free(ctx); }
};

namespace {

// SHA-256 is always built into OpenSSL's default provider: failing to set it up means the
// library is broken, and no digest could be trusted.
bool initSHA256(EVP_MD_CTX* ctx) { return ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1; }

void mustInit(EVP_MD_CTX* ctx) {
  if (!initSHA256(ctx)) std::abort();
}

}  // namespace

// Aborts when the context cannot be set up, since a constructor has no Result to return; New()
// reports the same failure as ErrUnavailable.
SHA256::SHA256() : state_(std::make_unique<state>()) {
  state_->ctx = EVP_MD_CTX_new();
  mustInit(state_->ctx);
}

SHA256::SHA256(std::unique_ptr<state> s) : state_(std::move(s)) {}

Result<SHA256> SHA256::New() {
  auto s = std::make_unique<state>();
  s->ctx = EVP_MD_CTX_new();
  if (!initSHA256(s->ctx)) return Unexpected(ErrUnavailable);
  return SHA256(std::move(s));
}

// Defaulted here, where state is a complete type, as unique_ptr needs in order to delete it.
SHA256::~SHA256() = default;
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::Update(std::span<const uint8_t> data) {
  if (!data.empty()) EVP_DigestUpdate(state_->ctx, data.data(), data.size());
}

void SHA256::Update(std::string_view data) {
  Update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

SHA256Digest SHA256::Final() {
  SHA256Digest out{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx, out.data(), &n);
  // Finalizing ends the context's use, so it is set up again and the next Update starts a new
  // message.
  mustInit(state_->ctx);
  return out;
}

std::string SHA256::FinalHex() { return HexDigest(Final()); }

SHA256Digest SHA256Of(std::span<const uint8_t> data) {
  SHA256 h;
  h.Update(data);
  return h.Final();
}

std::string SHA256Hex(std::string_view data) {
  SHA256 h;
  h.Update(data);
  return h.FinalHex();
}

std::string HexDigest(const SHA256Digest& digest) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    // High half first: 0xA7 gives "a7".
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
  return out;
}

Result<std::string> FileSHA256Hex(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Unexpected(errors::New(Sprintf("digest %s: cannot open", path)));
  SHA256 h;
  std::array<uint8_t, 64 * 1024> buf;
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) h.Update(std::span<const uint8_t>(buf.data(), n));
  // fread returns 0 both at the end and on an error; the flag tells them apart and must be read
  // before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Unexpected(errors::New(Sprintf("digest %s: read failed", path)));
  return h.FinalHex();
}

// A file that cannot be read gives "", the same as an empty path, so callers cannot tell the two
// apart.
std::string PictureDigest(const std::string& path) {
  if (path.empty()) return "";
  return KnownFileSHA256Hex(path).value_or("");
}

}  // namespace pomex::digest
