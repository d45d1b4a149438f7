/*
 * Wraps libargon2 and OpenSSL for key derivation, random bytes, AES-256-GCM and SHA-256, and adds
 * its own base64 codec. Library failures come back as Result errors carrying the library's text
 * where there is one. SealGCM appends the tag to the ciphertext and OpenGCM expects that layout,
 * while the nonce is kept by the caller. Argon2id hands the library its own pair of memory
 * callbacks, which must agree on the size of the area. The functions share no changing state of
 * their own, only OpenSSL's error queue.
 */
#include "authmaterial/crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/mman.h>

#include <memory>

#include "base/format.h"
#include "base/hex.h"

namespace pomex::authmaterial {
namespace {

constexpr std::string_view kStdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes the oldest queued error, usually nearest the cause, and then empties the queue so that
// leftovers are not reported for a later failure.
std::string OpenSSLErrorText() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof(buf));
  ERR_clear_error();
  return buf;
}

// Lets the cipher context be freed on each return path of SealGCM and OpenGCM, error paths
// included.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Argon2's work area (tens of MiB) is mapped for each derivation and unmapped after: from
// malloc, a worker thread's arena would keep it resident for the rest of the run. It is aligned
// to and asked for in huge pages: the derivation reads it at random, and with 4 KiB pages the page
// faults and TLB misses cost as much as the hashing itself.
int mapArgon2Memory(uint8_t** memory, size_t bytes) {
  const size_t area = argon2WorkArea(bytes);
  // One huge page more than needed leaves room to move the start up to a boundary and still fit
  // the whole area behind it.
  const size_t mapped = area + kHugePageBytes;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // This code makes argon2_ctx give up, and Argon2id passes it on as an ordinary error.
  if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  auto* base = static_cast<uint8_t*>(p);
  const uintptr_t at = reinterpret_cast<uintptr_t>(base);
  // If the mapping starts a quarter of a huge page past a boundary, the start moves up by three
  // quarters. The outer modulo turns a full page into 0 when the mapping is aligned already.
  uint8_t* aligned = base + ((kHugePageBytes - at % kHugePageBytes) % kHugePageBytes);
  // Give back the slack on either side, so that the area alone is mapped and freed.
  if (aligned > base) munmap(base, static_cast<size_t>(aligned - base));
  if (uint8_t* end = aligned + area; end < base + mapped) munmap(end, static_cast<size_t>(base + mapped - end));
  (void)madvise(aligned, area, MADV_HUGEPAGE);  // a hint: without huge pages it still works
  *memory = aligned;
  return ARGON2_OK;
}

// Works out the size again from the same byte count, so argon2WorkArea must give the same answer
// as at mapping time. The slack is gone by then and must not be counted.
void unmapArgon2Memory(uint8_t* memory, size_t bytes) {
  if (memory) munmap(memory, argon2WorkArea(bytes));
}

}  // namespace

Result<Bytes> Argon2id(std::string_view password, std::string_view salt, uint32_t passes,
                       uint32_t memory_kib, uint32_t lanes, size_t out_len, std::string_view secret,
                       std::string_view associated) {
  Bytes out(out_len);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(out.size());
  // The library's struct takes non-const pointers, hence the casts. It borrows the caller's memory
  // for the one call, and with the default flags it does not wipe the password or the secret.
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<uint32_t>(password.size());
  ctx.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt.data()));
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.secret = reinterpret_cast<uint8_t*>(const_cast<char*>(secret.data()));
  ctx.secretlen = static_cast<uint32_t>(secret.size());
  ctx.ad = reinterpret_cast<uint8_t*>(const_cast<char*>(associated.data()));
  ctx.adlen = static_cast<uint32_t>(associated.size());
  ctx.t_cost = passes;
  ctx.m_cost = memory_kib;
  ctx.lanes = lanes;
  // The number of lanes is part of the result, the number of threads is not; it only sets how many
  // lanes are filled at once.
  ctx.threads = lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  ctx.allocate_cbk = mapArgon2Memory;
  ctx.free_cbk = unmapArgon2Memory;
  // Unfit parameters are also reported here, for instance a salt shorter than 8 bytes.
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) return Unexpected(Errorf("argon2id: %s", argon2_error_message(rc)));
  return out;
}

// Changing one of these constants gives a different key for the same password and salt, so what
// was sealed under the old key would no longer open.
Result<Bytes> DeriveKey(std::string_view password, std::string_view salt) {
  return Argon2id(password, salt, kArgon2Passes, kArgon2MemoryKiB, kArgon2Lanes, kArgon2KeyBytes);
}

Result<Bytes> RandomBytes(size_t count) {
  // A count of zero gives an empty result without calling OpenSSL.
  Bytes out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    return Unexpected(errors::New(OpenSSLErrorText()));
  }
  return out;
}

const Error ErrInvalidAESKeySize = errors::New("crypto/aes: invalid key size");

// The caller must not use a nonce twice with the same key, as that breaks GCM's secrecy and its
// authentication. The result is longer than the plain text by exactly the tag.
Result<Bytes> SealGCM(const Bytes& key, const Bytes& nonce, std::string_view plain) {
  if (key.size() != kAESKeyBytes) return Unexpected(ErrInvalidAESKeySize);
  if (nonce.size() != kGCMNonceBytes) return Unexpected(errors::New("crypto/cipher: incorrect nonce length given to GCM"));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Unexpected(errors::New(OpenSSLErrorText()));
  Bytes out(plain.size() + kGCMTagBytes);
  int len = 0;
  // OpenSSL reads key and nonce through bare pointers by the cipher's own lengths, so the size
  // checks above have to come first.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return Unexpected(errors::New(OpenSSLErrorText()));
  }
  // An empty text skips this step, leaves len at 0 and yields a result made of the tag alone.
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return Unexpected(errors::New(OpenSSLErrorText()));
  }
  int fin = 0;
  // Writes no further bytes in GCM but completes the tag, so it must run before the tag is
  // fetched.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &fin) != 1) return Unexpected(errors::New(OpenSSLErrorText()));
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGCMTagBytes), out.data() + plain.size()) != 1) {
    return Unexpected(errors::New(OpenSSLErrorText()));
  }
  return out;
}

Result<std::string> OpenGCM(const Bytes& key, const Bytes& nonce, const Bytes& sealed) {
  if (key.size() != kAESKeyBytes) return Unexpected(ErrInvalidAESKeySize);
  if (nonce.size() != kGCMNonceBytes) return Unexpected(errors::New("crypto/cipher: incorrect nonce length given to GCM"));
  // Input too short to hold a tag gets the same message as a failed check, and the test keeps the
  // subtraction below from wrapping around.
  if (sealed.size() < kGCMTagBytes) return Unexpected(errors::New("cipher: message authentication failed"));
  const size_t n = sealed.size() - kGCMTagBytes;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Unexpected(errors::New(OpenSSLErrorText()));
  std::string out(n, '\0');
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return Unexpected(errors::New(OpenSSLErrorText()));
  }
  if (n > 0 && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(out.data()), &len, sealed.data(),
                                 static_cast<int>(n)) != 1) {
    return Unexpected(errors::New(OpenSSLErrorText()));
  }
  // A copy, because the control call takes a non-const pointer. The tag has to be set before the
  // final step, which compares it.
  Bytes tag(sealed.begin() + static_cast<std::ptrdiff_t>(n), sealed.end());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGCMTagBytes), tag.data()) != 1) {
    return Unexpected(errors::New(OpenSSLErrorText()));
  }
  int fin = 0;
  // This is where the tag is verified; until then out holds unproven plain text, which is why it
  // is wiped on failure. The queue is cleared so that a wrong key does not surface as the cause of
  // some later error.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(out.data()) + len, &fin) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(out.data(), out.size());
    return Unexpected(errors::New("cipher: message authentication failed"));
  }
  return out;
}

std::string SHA256Hex(std::string_view data) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
  return HexEncode(Bytes(digest, digest + SHA256_DIGEST_LENGTH));
}

std::string HexEncode(const Bytes& data) { return hex::Encode(data); }

std::string Base64Encode(std::string_view data, bool url, bool pad) {
  const std::string_view alphabet = url ? kURLAlphabet : kStdAlphabet;
  std::string out;
  // Rounds up to whole groups of four, the padded length: 4 bytes reserve 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The casts matter where char is signed: a byte above 127 would be sign-extended and spill
    // ones into its neighbours' bits.
    uint32_t v = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                 static_cast<uint8_t>(data[i + 2]);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    // One byte left over fills two characters, two bytes fill three, the missing low bits being
    // zero. The single byte 77 gives indexes 19 and 16, so "TQ", or "TQ==" with padding.
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(data[i + 1]) << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::string Base64Encode(const Bytes& data, bool url, bool pad) { return Base64Encode(AsText(data), url, pad); }

Result<Bytes> Base64Decode(std::string_view text, bool url, bool pad) {
  const std::string_view alphabet = url ? kURLAlphabet : kStdAlphabet;
  auto illegal = [](size_t at) { return Unexpected(Errorf("illegal base64 data at input byte %d", static_cast<int64_t>(at))); };
  size_t body = text.size();
  if (pad) {
    // Points at the start of the incomplete group: a length of 10 is reported at byte 8.
    if (text.size() % 4 != 0) return illegal(text.size() / 4 * 4);
    size_t npad = 0;
    // Strips two signs at most; a third stays in the body and is refused by the alphabet lookup.
    while (npad < 2 && body > 0 && text[body - 1] == '=') {
      --body;
      ++npad;
    }
    if ((npad == 1 && body % 4 != 3) || (npad == 2 && body % 4 != 2)) return illegal(body);
  }
  // A single character in the last group carries 6 bits, too few for a byte.
  if (body % 4 == 1) return illegal(body - 1);
  Bytes out;
  out.reserve(body / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < body; ++i) {
    size_t pos = alphabet.find(text[i]);
    if (pos == std::string_view::npos) return illegal(i);
    // Old bits drop off the top of acc without harm, as no more than 12 are ever waiting. "TQ"
    // gives 19 * 64 + 16 = 1232; shifted right by 4 that is 77, and the 4 bits left are zero. "TR"
    // would leave a 1 and be refused.
    acc = (acc << 6) | static_cast<uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
    }
  }
  // Leftover bits must be zero, as strict decoders demand.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return illegal(body - 1);
  return out;
}

// OPENSSL_cleanse is used because a plain memset on a buffer about to be freed may be optimised
// away. The buffer keeps its size.
void ZeroBytes(Bytes& buffer) {
  if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
}

// The view borrows the bytes, so it must not outlive b or be used after b is resized.
std::string_view AsText(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace pomex::authmaterial
