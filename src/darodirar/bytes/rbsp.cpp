#include "darodirar/bytes/rbsp.h"

#include <cstring>

namespace pomex::darodirar::bytes {

void RemoveEmulationPreventionInto(std::span<const uint8_t> data, std::vector<uint8_t>& out,
                                   const EmulationPreventionOptions& options) {
  out.clear();
  if (options.removed) options.removed->clear();
  out.reserve(data.size());
  const uint8_t* p = data.data();
  const size_t n = data.size();
  // Looking back over a third zero tells exactly two from more.
  const size_t need = options.only_after_exactly_two_zeros ? 3 : 2;
  size_t copied = 0;  // input bytes before this are in out (or dropped)
  size_t floor = 0;   // a removed 0x03 ends the zero run: bytes before this never count
  size_t i = 2;       // a removable 0x03 has two bytes before it
  while (i < n) {
    const void* hit = std::memchr(p + i, 0x03, n - i);
    if (!hit) break;
    const size_t j = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
    size_t zeros = 0;
    while (zeros < need && j - zeros > floor && p[j - zeros - 1] == 0) ++zeros;
    if (zeros == 2) {
      out.insert(out.end(), p + copied, p + j);
      copied = j + 1;
      floor = j + 1;
      if (options.removed) options.removed->push_back(j);
    }
    i = j + 1;
  }
  out.insert(out.end(), p + copied, p + n);
}

std::vector<uint8_t> RemoveEmulationPrevention(std::span<const uint8_t> data,
                                               const EmulationPreventionOptions& options) {
  std::vector<uint8_t> out;
  RemoveEmulationPreventionInto(data, out, options);
  return out;
}

}  // namespace pomex::darodirar::bytes
