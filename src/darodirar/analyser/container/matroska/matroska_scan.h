// The Cluster scan: a forward EBML reader over the Segment payload, per-track block statistics
// and the first bytes of frames handed to the frame sink. A sampling scan stops once the
// probes are satisfied and every timed track has a first time, or at a block budget.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/container/matroska/probe_results.h"

namespace pomex::darodirar::analyser {

class frameSink;
class mediaFile;

// The Cluster scan's read buffer. A scan that reads on fills it in ever longer reads up to this,
// so that it runs at the speed the page cache hands bytes over; after a skip past the buffer the
// next read is short again (kMatroskaScanFirstReadBytes), so that skipped frames are not read.
inline constexpr size_t kMatroskaScanBufferBytes = 1 << 20;
inline constexpr size_t kMatroskaScanFirstReadBytes = 8192;

// Buffered forward reader over [base, base + size) of the file; skips past the buffer cost no
// reads. The bytes of the file from offset 0 that the caller already holds (prefix) are served
// from memory, never read again.
class ebmlReader {
 public:
  ebmlReader(mediaFile* file, int64_t base, int64_t size, size_t buffer_size, std::span<const uint8_t> prefix = {});

  int64_t Position() const { return pos_; }
  Result<uint8_t> ReadByte();
  // Exactly n bytes, valid until the next read; a claim past the range fails before anything is
  // allocated, and a long read grows its buffer only as the bytes arrive.
  Result<std::span<const uint8_t>> ReadN(int64_t n);
  Status Skip(int64_t n);
  struct vint {
    uint64_t value = 0;
    int length = 0;
  };
  Result<vint> ReadVintID();
  Result<vint> ReadVintSize();  // all ones: value -1 as unknown size (kUnknownSize)
  static constexpr uint64_t kUnknownSize = ~uint64_t{0};

 private:
  Status fill();
  size_t buffered() const { return bufEnd_ - bufStart_; }
  mediaFile* file_;
  int64_t base_;
  int64_t size_;
  int64_t pos_ = 0;
  std::vector<uint8_t> buf_;
  size_t readSize_;  // the next fill's length, up to buf_.size()
  std::span<const uint8_t> prefix_;
  const uint8_t* data_ = nullptr;  // buf_ or a part of prefix_
  size_t bufStart_ = 0;            // first unread byte of data_
  size_t bufEnd_ = 0;
  std::vector<uint8_t> large_;
};

int matroskaVintLength(uint8_t first);

struct matroskaElementHeader {
  uint64_t id = 0;
  int64_t size = 0;
};
Result<matroskaElementHeader> readMatroskaElementHeader(ebmlReader& reader, int64_t parent_size,
                                                        int64_t parent_start);

struct matroskaScanOptions {
  bool full = false;
  bool countBytes = false;
  double parseSpeed = 0;
  int trackCount = 0;
  std::optional<std::set<uint64_t>> timedTracks = std::nullopt;
  std::span<const uint8_t> prefix = {};  // the file's first bytes, already in memory
  std::set<uint64_t> zlibTracks = {};    // tracks whose frames are zlib-compressed
};

struct matroskaScanResult {
  matroskaTrackStatsMap stats;
  bool ok = false;
};
// Hands the blocks' frames to the sink, whose probes are keyed by track number.
matroskaScanResult scanMatroskaClusters(mediaFile& file, int64_t offset, int64_t size, uint64_t timestamp_scale,
                                        frameSink& sink, const matroskaScanOptions& options);
// The same over probe records held by the caller.
matroskaScanResult scanMatroskaClusters(mediaFile& file, int64_t offset, int64_t size, uint64_t timestamp_scale,
                                        matroskaAudioProbeMap& audio, matroskaVideoProbeMap& video,
                                        const matroskaScanOptions& options);

// One frame to a track's audio probe, as the sink hands it on.
void probeMatroskaAudio(matroskaAudioProbeMap& probes, uint64_t track, std::span<const uint8_t> data, int unused,
                        int64_t frame_size, bool laced);

}  // namespace pomex::darodirar::analyser
