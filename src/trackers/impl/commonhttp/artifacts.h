// Files the adapters write and read: the redacted failure artifact of a reply that could not be
// understood, a downloaded torrent saved only once it reads as one, optional files and the first
// file matching a pattern (an NFO).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/error.h"

namespace pomex::trackers::impl::commonhttp {

// Optional files read whole are never larger than this.
inline constexpr size_t kMaxOptionalFileBytes = size_t{64} << 20;
inline constexpr size_t kMaxTorrentDownloadBytes = size_t{64} << 20;
// The name part of a refused upload's artifact: "[TRACKER]upload_failure.html".
inline constexpr std::string_view kFailureArtifactName = "upload_failure";

// The tracker's upload copy in the release working folder, which every dry run and upload of
// the tracker writes afresh:
// "[<tracker id lower-cased, "/", "\" and blanks as "-"; "tracker" when blank>].<base>.torrent".
std::string TrackerTorrentFileName(std::string_view tracker, std::string_view base);
// "<base>.<tracker id, as above>.torrent": the torrent the site returned for an accepted upload
// (or the copy written for it with the site's page in its comment). Nothing before an upload
// writes this name, so no later dry run or upload of the release replaces it.
std::string ReturnedTorrentFileName(std::string_view tracker, std::string_view base);

// "[TRACKER]<name><ext>" in the release working folder with the redacted body (0600 in a 0700
// folder). Empty path and no error without a database or source path.
Result<std::string> WriteFailureArtifact(std::string_view dbPath, std::string_view tracker, std::string_view name,
                                         std::string_view body, const api::PreparedMetadata& meta,
                                         std::string_view ext);
// The whole file, or "" when the path is blank or the file cannot be read.
std::string ReadOptionalFile(std::string_view path);
// The content and path of the first regular file matching dir/pattern, patterns in order and
// matches in name order.
Result<std::pair<std::string, std::string>> ReadFirstMatching(std::string_view dir,
                                                             const std::vector<std::string>& patterns);
// The release's own torrent as the session-login sites send it: the first of TorrentPath,
// ClientTorrentPath and SourcePath (trimmed) that ends in ".torrent" (any case) and is a file,
// else "<working name>.torrent" in the release working folder when it exists; nullopt otherwise.
std::optional<std::string> FindReleaseTorrent(std::string_view dbPath, const api::PreparedMetadata& meta);
// The info hash (lower-case hex) of data when it is a bencoded dictionary with an "info"
// dictionary; else "invalid torrent: ...".
Result<std::string> TorrentInfoHash(std::string_view data);
// Writes data to path (0600, atomically) only when it is a bencoded dictionary with an "info"
// dictionary, so an error page served as a torrent never replaces one; returns the info hash
// (lower-case hex).
// Errors read "trackers: %w" over those of SaveTorrentBytes.
Result<std::string> SaveValidatedTorrent(const std::string& path, std::string_view data);
// The same with the errors unprefixed: "invalid torrent: ...", "save torrent: %w".
Result<std::string> SaveTorrentBytes(const std::string& path, std::string_view data);

}  // namespace pomex::trackers::impl::commonhttp
