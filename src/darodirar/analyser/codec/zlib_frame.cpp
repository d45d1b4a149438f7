#include "darodirar/analyser/codec/zlib_frame.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace pomex::darodirar::analyser {

std::vector<uint8_t> inflateFramePrefix(std::span<const uint8_t> data, int64_t max_out) {
  std::vector<uint8_t> out;
  if (data.empty() || max_out <= 0) return out;
  constexpr int64_t kChunk = std::numeric_limits<uInt>::max();
  out.resize(static_cast<size_t>(std::min(max_out, kChunk)));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), static_cast<size_t>(kChunk)));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call fills the buffer or ends at the end (or damage) of the input.
  (void)inflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

std::optional<std::vector<uint8_t>> inflateWhole(std::span<const uint8_t> data, int64_t max_out) {
  constexpr int64_t kChunk = std::numeric_limits<uInt>::max();
  if (data.empty() || max_out < 0 || max_out >= kChunk || data.size() > static_cast<size_t>(kChunk)) return std::nullopt;
  // One byte past the limit tells a stream that ends there from one that goes on.
  std::vector<uint8_t> out(static_cast<size_t>(max_out) + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END || out.size() > static_cast<size_t>(max_out)) return std::nullopt;
  return out;
}

}  // namespace pomex::darodirar::analyser
