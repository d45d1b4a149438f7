// SHA-256 over data that arrives in pieces: files copied in chunks, frames and sectors as a
// parser meets them. OpenSSL does the work; its headers stay in the .cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::digest {

inline constexpr size_t kSHA256Size = 32;
using SHA256Digest = std::array<uint8_t, kSHA256Size>;

// The library could not set the digest up.
extern const Error ErrUnavailable;  // "sha256 unavailable"

class SHA256 {
 public:
  // Aborts when the library cannot set the digest up: for callers that have no error path.
  SHA256();
  // The same without aborting, for callers that report the failure.
  static Result<SHA256> New();
  ~SHA256();
  SHA256(SHA256&&) noexcept;
  SHA256& operator=(SHA256&&) noexcept;

  void Update(std::span<const uint8_t> data);
  void Update(std::string_view data);
  // The digest of everything given so far; the hasher then starts again empty.
  SHA256Digest Final();
  // Final as 64 lower-case hexadecimal digits.
  std::string FinalHex();

 private:
  struct state;
  explicit SHA256(std::unique_ptr<state> s);
  std::unique_ptr<state> state_;
};

SHA256Digest SHA256Of(std::span<const uint8_t> data);
std::string SHA256Hex(std::string_view data);
std::string HexDigest(const SHA256Digest& digest);
// The hex digest of a file's bytes; an error when it cannot be read whole.
Result<std::string> FileSHA256Hex(const std::string& path);
// The digest a picture is known by (its bytes' hex SHA-256), "" when the file cannot be read:
// every reader that finds a picture's link, or a picture already held, by what the picture is
// hashes through this one call.
std::string PictureDigest(const std::string& path);

}  // namespace pomex::digest
