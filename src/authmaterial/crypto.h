// The primitives every encrypted store of ours shares: Argon2id, AES-256-GCM, SHA-256, the secure
// random source and Base64. Callers add their own error texts around these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::authmaterial {

using Bytes = std::vector<uint8_t>;

// The one set of Argon2id parameters every key and hash uses.
inline constexpr uint32_t kArgon2Passes = 2;
inline constexpr uint32_t kArgon2MemoryKiB = 19456;
inline constexpr uint32_t kArgon2Lanes = 1;
inline constexpr size_t kArgon2KeyBytes = 32;
inline constexpr uint32_t kArgon2Version = 0x13;
// A derivation's work area is kept in whole huge pages.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t argon2WorkArea(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }
// The memory one derivation with the shared parameters holds while it runs.
inline constexpr size_t kArgon2WorkAreaBytes = argon2WorkArea(size_t{kArgon2MemoryKiB} * 1024);

inline constexpr size_t kAESKeyBytes = 32;
inline constexpr size_t kGCMNonceBytes = 12;
inline constexpr size_t kGCMTagBytes = 16;

// Argon2id (version 0x13) of password and salt with the given cost, no secret and no data.
Result<Bytes> Argon2id(std::string_view password, std::string_view salt, uint32_t passes,
                       uint32_t memory_kib, uint32_t lanes, size_t out_len,
                       std::string_view secret = {}, std::string_view associated = {});
// Argon2id with the shared parameters and a 32-byte output.
Result<Bytes> DeriveKey(std::string_view password, std::string_view salt);

// count bytes of the secure random source.
Result<Bytes> RandomBytes(size_t count);

// The AES cipher's refusal of a key that is not 32 bytes long.
extern const Error ErrInvalidAESKeySize;  // "crypto/aes: invalid key size"

// AES-256-GCM with a 12-byte nonce, no associated data: the ciphertext followed by the 16-byte tag.
Result<Bytes> SealGCM(const Bytes& key, const Bytes& nonce, std::string_view plain);
// Opens ciphertext||tag; fails on a wrong key or tampered data.
Result<std::string> OpenGCM(const Bytes& key, const Bytes& nonce, const Bytes& sealed);

// Lower-case hex SHA-256.
std::string SHA256Hex(std::string_view data);

// RFC 4648 Base64: standard (+/) or URL (-_) alphabet, padded or not.
std::string Base64Encode(std::string_view data, bool url = false, bool pad = true);
std::string Base64Encode(const Bytes& data, bool url = false, bool pad = true);
// Decodes strictly: the alphabet and the padding must be exactly right.
Result<Bytes> Base64Decode(std::string_view text, bool url = false, bool pad = true);

std::string HexEncode(const Bytes& data);

// Overwrites the buffer with zeros in a way the compiler keeps.
void ZeroBytes(Bytes& buffer);

std::string_view AsText(const Bytes& b);

}  // namespace pomex::authmaterial
