// Turns one file or folder into a BitTorrent v1 .torrent file.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "halyn/torrent/options.h"

namespace pomex::halyn::torrent {

// The project page named in the "created by" text.
inline constexpr std::string_view kProjectURL = "https://github.com/pomex-dev/halyn";
// Mode of folders made for OutputDir and of the written .torrent.
inline constexpr unsigned kOutputDirMode = 0755;
inline constexpr unsigned kTorrentFileMode = 0644;
// Bytes of randomness in the "entropy" entry.
inline constexpr size_t kEntropyBytes = 32;

// Walks, hashes, builds and writes the torrent.
Result<TorrentInfo> Create(CreateOptions options);
// Everything but writing the file.
Result<Torrent> CreateTorrent(const CreateOptions& options);
// The "created by" text for a version.
std::string CreatedByText(std::string_view version);
// 64 lower-case hexadecimal digits from a secure random source.
Result<std::string> generateRandomString();

}  // namespace pomex::halyn::torrent
