// Cost of the MPEG video parser on a picture whose slice data arrives in transport-stream
// sized pieces: the cost per byte stays flat however long the payload stays open.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "darodirar/analyser/codec/mpeg_video_parser.h"

namespace {

constexpr size_t kPiece = 184;

std::vector<uint8_t> openSlice(size_t bytes) {
  std::vector<uint8_t> data = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81, 0,    0, 1, 0x00,
                               0, 0x0F, 0xFF, 0xF8, 0,    0,    1,    0x01};
  data.resize(data.size() + bytes, 0x5A);
  return data;
}

void BM_MPEG2OpenSliceInPieces(benchmark::State& state) {
  const auto data = openSlice(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    pomex::darodirar::analyser::mpeg2VideoParser p;
    for (size_t at = 0; at < data.size(); at += kPiece) {
      p.consume(std::span<const uint8_t>(data).subspan(at, std::min(kPiece, data.size() - at)));
    }
    benchmark::DoNotOptimize(p.finalize().Width);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_MPEG2OpenSliceInPieces)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
