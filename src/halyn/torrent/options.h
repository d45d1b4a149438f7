// What one torrent creation needs, and what it gives back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "halyn/torrent/metainfo.h"

namespace pomex::halyn::torrent {

// Receives hashing progress: completed pieces, total pieces, hash rate in MiB per second.
using ProgressCallback = std::function<void(int64_t completed, int64_t total, double rate_mib)>;

// Piece exponents accepted at all.
inline constexpr unsigned kMinMaxPieceExp = 14;
inline constexpr unsigned kMinPieceExp = 16;
inline constexpr unsigned kMaxPieceExp = 27;
// Cap of the automatic choice when neither a tracker nor the options give one.
inline constexpr unsigned kDefaultPieceExpCap = 24;

struct CreateOptions {
  std::optional<unsigned> PieceLengthExp;
  std::optional<unsigned> MaxPieceLength;
  std::optional<uint64_t> TargetPieceCount;
  // Largest encoded .torrent in bytes; when absent, the limit of the first tracker URL's row.
  // Callers that pass no tracker URL but know a limit (a tracker policy) set it here.
  std::optional<uint64_t> MaxTorrentSize;
  std::string Path;
  std::string Name;
  std::vector<std::string> TrackerURLs;
  std::string Comment;
  std::string Source;
  std::string Version;
  std::string OutputPath;
  std::string OutputDir;
  std::vector<std::string> WebSeeds;
  std::vector<std::string> ExcludePatterns;
  std::vector<std::string> IncludePatterns;
  int Workers = 0;
  bool IsPrivate = false;
  bool NoDate = false;
  bool NoCreator = false;
  bool Verbose = false;
  bool Entropy = false;
  bool Quiet = false;
  bool InfoOnly = false;
  bool SkipPrefix = false;
  bool FailOnSeasonPackWarning = false;
  ProgressCallback Progress;
};

struct TorrentInfo {
  MetaInfo Meta;
  std::string Path;
  std::string InfoHash;
  std::string Announce;
  int64_t Size = 0;  // "length" of a single-file torrent; 0 for a folder torrent
  int64_t Files = 0;  // entries of "files"; 0 for a single-file torrent
};

// A built torrent: the metainfo with its raw info bytes.
class Torrent {
 public:
  explicit Torrent(MetaInfo meta) : meta_(std::move(meta)) {}
  const MetaInfo& Meta() const { return meta_; }
  MetaInfo& Meta() { return meta_; }
  // The decoded info dictionary; a decoding failure yields what was decoded.
  Info GetInfo() const;

 private:
  MetaInfo meta_;
};

}  // namespace pomex::halyn::torrent
