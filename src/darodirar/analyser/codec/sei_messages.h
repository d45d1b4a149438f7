// The sei_message() loop of H.264 and HEVC SEI RBSPs: payloadType and payloadSize coded as
// runs of 0xFF plus a last byte. The loop ends quietly where a header or payload does not fit,
// which is also where the rbsp trailing bits end it.
#pragma once

#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

// Calls visit(payloadType, payload) for each message until it returns false; returns false
// when the visitor stopped the walk.
template <class Visitor>
bool forEachSEIMessage(std::span<const uint8_t> rbsp, Visitor&& visit) {
  size_t off = 0;
  auto readCoded = [&](uint64_t& out) {
    out = 0;
    while (off < rbsp.size() && rbsp[off] == 0xFF) {
      out += 255;
      ++off;
    }
    if (off >= rbsp.size()) return false;
    out += rbsp[off++];
    return true;
  };
  while (off < rbsp.size()) {
    uint64_t type = 0;
    uint64_t size = 0;
    if (!readCoded(type) || !readCoded(size) || size > rbsp.size() - off) return true;
    const auto payload = rbsp.subspan(off, static_cast<size_t>(size));
    off += static_cast<size_t>(size);
    if (!visit(type, payload)) return false;
  }
  return true;
}

}  // namespace pomex::darodirar::analyser
