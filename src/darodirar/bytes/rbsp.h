// Emulation-prevention removal: H.264 and HEVC NAL units escape 00 00 0x with a 0x03 after the
// two zero bytes; the raw byte sequence payload (RBSP) is the unit without those 0x03 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pomex::darodirar::bytes {

struct EmulationPreventionOptions {
  // Conforming units never hold three zero bytes in a row, so readers differ over 00 00 00 03:
  // by default its 0x03 is removed like any other after two zeros; set this to keep it, removing
  // a 0x03 only after exactly two zero bytes.
  bool only_after_exactly_two_zeros = false;
  // When set, receives the offset in the input of every removed byte, in order.
  std::vector<size_t>* removed = nullptr;
};

// The RBSP of data (pass the unit without its NAL header). A removed 0x03 ends the zero run, so
// the byte after it is always kept: 00 00 03 03 gives 00 00 03.
std::vector<uint8_t> RemoveEmulationPrevention(std::span<const uint8_t> data,
                                               const EmulationPreventionOptions& options = {});
// The same into out (replacing its content), so a caller parsing many units reuses one buffer.
void RemoveEmulationPreventionInto(std::span<const uint8_t> data, std::vector<uint8_t>& out,
                                   const EmulationPreventionOptions& options = {});

}  // namespace pomex::darodirar::bytes
