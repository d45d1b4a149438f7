// A release's working folder tmp/<release>/ under the data root, and the names of the Blu-ray
// summary files inside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "base/error.h"

namespace pomex::paths {

inline constexpr std::string_view kTmpFolderName = "tmp";
// The base name of a release that has no name of its own.
inline constexpr std::string_view kFallbackReleaseName = "content";

// Inside a working folder: the release path the folder belongs to, one line.
inline constexpr std::string_view kReleaseOwnerFile = ".release-path";
inline constexpr size_t kMaxReleaseOwnerBytes = 64 * 1024;
// Inside a working folder: the text and JSON media-analysis reports of the release's video.
inline constexpr std::string_view kMediaTextReportName = "darodirar.txt";
inline constexpr std::string_view kMediaJSONReportName = "DarodIrar.json";

struct ReleaseTempFolder {
  std::string Path;  // <tmp root>/<base>
  std::string Base;
};

// The release working folder under tmp_root (the data root's tmp folder), created with mode
// 0700. Only the parsed release of meta is read. The folder records the release path it
// belongs to: a release of the same name from another path gets <base>~<16 hex digits> of its
// own instead of another release's screenshots and torrent. A folder without a record (made
// before folders had one) is taken by the first release path that asks for it.
Result<ReleaseTempFolder> ReleaseTempDir(std::string_view tmp_root, std::string_view source_path,
                                         const api::PreparedMetadata& meta);

// The path ReleaseTempDir would give, with nothing created or recorded.
Result<std::string> ReleaseTempPath(std::string_view tmp_root, std::string_view source_path,
                                    const api::PreparedMetadata& meta);

// The release path as a folder records it: absolute and cleaned; "" for a blank path.
std::string ReleaseOwnerKey(std::string_view source_path);

// The folder's base name: the source path's last element with every character other than ASCII
// letters, digits, "-", "." and "_" turned into "_"; for a root, "." or "..", a name built from
// the parsed release, or "content".
std::string ReleaseTempBase(std::string_view source_path, const api::PreparedMetadata& meta);

// The canonical playlist file name ("00800.MPLS").
std::string BDMVPlaylistKey(std::string_view playlist);
// BD_SUMMARY_<key>.txt, BD_SUMMARY_EXT_<key>.txt, BD_SUMMARY_FULL_<key>.txt; "" without a key.
std::string BDMVSummaryFilename(std::string_view playlist);
std::string BDMVExtSummaryFilename(std::string_view playlist);
std::string BDMVFullSummaryFilename(std::string_view playlist);
// The same names inside dir; "" without a key.
std::string BDMVSummaryPath(std::string_view dir, std::string_view playlist);
std::string BDMVExtSummaryPath(std::string_view dir, std::string_view playlist);
std::string BDMVFullSummaryPath(std::string_view dir, std::string_view playlist);

// The File of the first selected playlist, or "".
std::string PrimaryBDMVPlaylist(const api::PreparedMetadata& meta);
// The basic summary of the primary playlist inside the release working folder (created); "" and
// no error when no playlist is selected.
Result<std::string> PrimaryBDMVSummaryPath(std::string_view tmp_root, const api::PreparedMetadata& meta);

namespace internal {
std::string releaseBaseName(const api::ReleaseInfo& release);
std::string sanitizeName(std::string_view name);
}  // namespace internal

}  // namespace pomex::paths
