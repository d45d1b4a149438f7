// The read plan of one program-stream file: below full parse speed a large file is read in a
// head and a tail window whose length follows the multiplex rate of its first packs; otherwise,
// and when the windows hold nothing, the whole file.
#pragma once

#include <cstdint>
#include <memory>

#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser::mpegps {

inline constexpr int64_t kPSProbeBytes = 64 * 1024;
inline constexpr int64_t kPSDefaultWindow = 8 << 20;
inline constexpr int64_t kPSMinWindow = 2 << 20;
inline constexpr int64_t kPSMaxWindow = 16 << 20;
// DVD-Video's highest mux rate, bits per second: no VOB carries its bytes faster.
inline constexpr double kPSDVDMaxMuxRate = 10'080'000;

struct mpegPSOptions {
  bool dvdIFO = false;
  bool vob = false;
  bool captionRescan = false;
  bool captionHeaderRescan = false;
  bool menuVOB = false;
  double parseSpeed = 0;
  bool sampled = false;  // filled by the entries: only windows were parsed
  int64_t scannedBytes = 0;
};

// The window length for a file, from the mux rates in its first 64 KiB (2 MiB to 16 MiB).
int64_t mpegPSBoundedWindow(mediaFile& file, int64_t size);

// A source over [offset, end) of the file by positional reads.
psByteSource psFileRange(mediaFile& file, int64_t offset, int64_t end);

struct psWindowedParse {
  std::unique_ptr<psStreamParser> parser;
  mpegPSOptions options;  // with sampled and scannedBytes filled
  bool found = false;
};

// Runs a parser over the windows the options and size call for.
psWindowedParse parseMPEGPSWindows(mediaFile& file, int64_t size, mpegPSOptions options);

}  // namespace pomex::darodirar::analyser::mpegps
