#include "darodirar/analyser/container/mpegps/raw_video.h"

#include <algorithm>
#include <vector>

#include "darodirar/analyser/container/mpegps/ps_parser.h"

namespace pomex::darodirar::analyser::mpegps {

rawMPEGVideoScan parseMPEGVideoStream(mediaFile& file, int64_t size, mpeg2VideoParser& parser, int64_t cap) {
  rawMPEGVideoScan out;
  const int64_t limit = size > 0 ? std::min(size, cap) : cap;
  std::vector<uint8_t> buf(kPSReadChunk);
  uint32_t window = 0;
  int64_t at = 0;
  while (at < limit) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(limit - at, static_cast<int64_t>(buf.size())));
    Result<size_t> n = file.ReadAt(static_cast<uint64_t>(at), std::span(buf).first(want));
    if (!n) return {};
    if (*n == 0) break;
    const std::span<const uint8_t> chunk = std::span(buf).first(*n);
    size_t from = 0;
    if (at == 0) {
      if (chunk.size() < 4 || chunk[0] != 0 || chunk[1] != 0 || chunk[2] != 1 || chunk[3] != 0xB3) return {};
      window = 0x000001B3;
      from = 4;
    }
    parser.consume(chunk);
    for (size_t i = from; i < chunk.size(); ++i) {
      window = window << 8 | chunk[i];
      if (window == 0x00000100) ++out.pictures;
    }
    at += static_cast<int64_t>(*n);
  }
  if (at < 4) return {};
  out.bytesRead = at;
  out.complete = size > 0 ? at >= size : at < cap;
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser::mpegps
