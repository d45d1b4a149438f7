// SHA-1 of every piece of the content, on worker threads, with progress sampled by a monitor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "halyn/torrent/display.h"
#include "halyn/torrent/file_entry.h"

namespace pomex::halyn::torrent {

inline constexpr std::chrono::milliseconds kProgressInterval{200};
inline constexpr size_t kPieceHashSize = 20;

// Wrapped when a file ends before a read got its first byte.
extern const Error ErrEOF;  // "EOF"

struct PieceLayout {
  int64_t totalSize = 0;
  int64_t lastPieceLength = 0;
  std::vector<size_t> pieceStartFiles;
};

PieceLayout buildPieceLayout(const std::vector<fileEntry>& files, int64_t piece_len, int64_t num_pieces);

// Read size and worker count for a workload.
struct WorkloadPlan {
  int64_t readSize = 0;
  int workers = 0;
};
// Logical processors available to this process.
int availableProcessors();
WorkloadPlan planWorkload(const std::vector<fileEntry>& files, int64_t num_pieces, int processors);
// How many pieces a worker takes at a time.
int64_t hashChunkPieces(int64_t piece_len, int64_t num_pieces, int workers);

struct hashScratch;

class pieceHasher {
 public:
  pieceHasher(std::vector<fileEntry> files, int64_t piece_len, int64_t num_pieces, Displayer* display,
              bool fail_on_season_pack_warning);

  Status hashPieces(int workers);
  WorkloadPlan optimizeForWorkload() const;
  // Hashes pieces [first, end) with a buffer of its own.
  Status hashPieceRange(int64_t first, int64_t end, std::atomic<int64_t>& completed);
  size_t startFileForPiece(int64_t piece) const;

  // Digest of piece p (20 bytes).
  std::string_view piece(int64_t p) const {
    return std::string_view(pieceHashStorage_).substr(static_cast<size_t>(p) * kPieceHashSize, kPieceHashSize);
  }
  const std::string& pieceHashStorage() const { return pieceHashStorage_; }
  int64_t lastPieceLength() const { return lastPieceLength_; }
  int64_t totalSize() const { return totalSize_; }

 private:
  Status hashPieceRange(int64_t first, int64_t end, std::atomic<int64_t>& completed, hashScratch& scratch);

  Displayer* display_;
  std::string pieceHashStorage_;
  std::vector<fileEntry> files_;
  int64_t pieceLen_;
  int64_t numPieces_;
  int64_t readSize_ = 0;
  int64_t totalSize_ = 0;
  int64_t lastPieceLength_ = 0;
  std::vector<size_t> pieceStartFiles_;
  std::chrono::steady_clock::time_point startTime_;
  std::atomic<int64_t> bytesProcessed_{0};
  bool failOnSeasonPackWarning_;
};

std::unique_ptr<pieceHasher> NewPieceHasher(std::vector<fileEntry> files, int64_t piece_len, int64_t num_pieces,
                                            Displayer* display, bool fail_on_season_pack_warning);

}  // namespace pomex::halyn::torrent
