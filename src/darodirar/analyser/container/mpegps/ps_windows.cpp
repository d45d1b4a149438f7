/*
 * Chooses which bytes of a program-stream file are parsed and runs the parser over them. The mux
 * rate of the packs near the start sets a window length, and a file longer than two windows has
 * only its head and tail read. When that finds nothing, a fresh parser goes over the whole file.
 */
#include "darodirar/analyser/container/mpegps/ps_windows.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace pomex::darodirar::analyser::mpegps {

namespace {

// Four seconds at a mux rate counted in units of 50 bytes per second.
constexpr int64_t kPSWindowPerMuxUnit = 200;

// The 22-bit rate lies in bytes 10 to 12 of an MPEG-2 pack (top bits 01) and bytes 9 to 11 of an
// MPEG-1 pack (top bits 0010), with the marker bits masked or divided away. A pack cut short by
// the end of the probe gives 0.
int64_t packMuxRate(std::span<const uint8_t> b, size_t i) {
  const size_t avail = b.size() - i;
  if (avail >= 13 && (b[i + 4] >> 6) == 1) return int64_t(b[i + 10]) * 16384 + int64_t(b[i + 11]) * 64 + b[i + 12] / 4;
  if (avail >= 12 && (b[i + 4] >> 4) == 2)
    return int64_t(b[i + 9] & 0x7F) * 32768 + int64_t(b[i + 10]) * 128 + b[i + 11] / 2;
  return 0;
}

}  // namespace

int64_t mpegPSBoundedWindow(mediaFile& file, int64_t size) {
  if (size < 1) return kPSDefaultWindow;
  std::vector<uint8_t> head(static_cast<size_t>(std::min(size, kPSProbeBytes)));
  Result<size_t> got = file.ReadAt(0, head);
  head.resize(got ? std::min(*got, head.size()) : 0);
  int64_t window = kPSDefaultWindow;
  bool system = false;
  for (size_t i = 0; i + 4 <= head.size(); ++i) {
    if (head[i] != 0 || head[i + 1] != 0 || head[i + 2] != 1) continue;
    if (head[i + 3] == 0xBB) {
      // Lowers a window set by an earlier pack; the flag holds later packs to the same limit.
      window = std::min(window, kPSDefaultWindow);
      system = true;
    } else if (head[i + 3] == 0xBA) {
      if (const int64_t rate = packMuxRate(head, i); rate > 0) {
        // The last pack with a rate wins: 25200 gives 5,040,000 bytes, while 3528 gives 705,600
        // and is raised to 2 MiB.
        window = std::clamp(rate * kPSWindowPerMuxUnit, kPSMinWindow, kPSMaxWindow);
        if (system) window = std::min(window, kPSDefaultWindow);
      }
    }
  }
  return window;
}

psByteSource psFileRange(mediaFile& file, int64_t offset, int64_t end) {
  // Holds file by reference, so the file must outlive the source. Both ends, of the window and of
  // the file, are reported as errors.
  return [&file, at = offset, end](std::span<uint8_t> out) mutable -> Result<size_t> {
    if (at >= end) return Unexpected(errors::New("end of window"));
    const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(out.size())));
    Result<size_t> n = file.ReadAt(static_cast<uint64_t>(at), out.first(want));
    if (!n) return n;
    if (*n == 0) return Unexpected(errors::New("end of file"));
    at += static_cast<int64_t>(*n);
    return n;
  };
}

psWindowedParse parseMPEGPSWindows(mediaFile& file, int64_t size, mpegPSOptions options) {
  psWindowedParse out;
  const double speed = options.parseSpeed == 0 ? 1 : options.parseSpeed;
  const bool quick = speed < 1 && !options.dvdIFO && !options.vob;
  if (speed < 1 && size > 0) {
    auto parser = std::make_unique<psStreamParser>(quick);
    const int64_t w = options.vob ? kPSDefaultWindow : mpegPSBoundedWindow(file, size);
    mpegPSOptions used = options;
    bool found = false;
    if (size > 2 * w) {
      found = parser->parseReader(psFileRange(file, 0, w));
      // The argument is the length of the unread gap between the two windows.
      parser->beginSection(size - 2 * w, options.vob ? kPSDVDMaxMuxRate : 0);
      // The call stands before found, or a hit in the head would short-circuit the tail parse
      // away.
      found = parser->parseReader(psFileRange(file, size - w, size)) || found;
      used.sampled = true;
      used.scannedBytes = 2 * w;
    } else {
      used.sampled = false;
      used.scannedBytes = 0;
      found = parser->parseReader(psFileRange(file, 0, size));
    }
    // A VOB's titles may each start their clock again; one that did so between the windows
    // leaves its length unknown, so the file is read through.
    if (found && !(options.vob && parser->restartUnread())) return {std::move(parser), used, true};
  }
  // The whole file, also when the windows held nothing.
  auto parser = std::make_unique<psStreamParser>(quick);
  // An unknown size reads on until the file returns no bytes.
  if (parser->parseReader(psFileRange(file, 0, size > 0 ? size : INT64_MAX))) {
    out.parser = std::move(parser);
    out.options = options;
    out.found = true;
  }
  return out;
}

}  // namespace pomex::darodirar::analyser::mpegps
