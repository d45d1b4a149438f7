// Choosing the piece exponent: explicit, from a target piece count, or from the content size,
// within the limits of the first tracker URL's row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "halyn/torrent/options.h"

namespace pomex::halyn::torrent {

// "%d KiB" below 1 MiB, else "%d MiB".
std::string formatPieceSize(unsigned exp);

unsigned calculatePieceLength(int64_t total_size, std::optional<unsigned> max_exp,
                              const std::vector<std::string>& tracker_urls, bool verbose);
unsigned calculatePieceLengthFromTarget(int64_t total_size, uint64_t target_count, std::optional<unsigned> max_exp,
                                        const std::vector<std::string>& tracker_urls, bool verbose);

// The tracker row's MaxPieceExp when it has one, else 27.
unsigned allowedMaxPieceExp(const std::vector<std::string>& tracker_urls);

// The option checks and the choice of CreateTorrent.
Result<unsigned> choosePieceExp(const CreateOptions& options, int64_t total_size);

// The size limit of the .torrent for these options (0: none), and the ceiling of the loop that
// raises the exponent to meet it.
uint64_t torrentSizeLimit(const CreateOptions& options);
unsigned sizeLimitCeiling(const CreateOptions& options);

}  // namespace pomex::halyn::torrent
