// SHA-256 of a byte string as 64 lower-case hexadecimal digits: the identity of a first frame
// that the known-file corrections compare.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

std::string matroskaSHA256Hex(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
