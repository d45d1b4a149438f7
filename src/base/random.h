// Secure random bytes and the random ids built from them, from the kernel's source.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace pomex::random {

// Fills out from the kernel's random source; fails only when that source does.
Status Fill(std::span<uint8_t> out);
// n random bytes as lower-case hex text (2n digits).
Result<std::string> Hex(size_t n);
// A random 64-bit value below 2^64-1 (the one excluded value is redrawn).
Result<uint64_t> Uint64();
// "<unix nanoseconds>-<random value in hex>", or the nanoseconds alone when the random source
// fails: ids of jobs and streams that stay apart even without randomness.
std::string TimeID();

}  // namespace pomex::random
