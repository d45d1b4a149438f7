// Whether a .torrent file may stand for a release: its name and its (path, length) set against
// what the release's source is expected to produce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/error.h"
#include "halyn/torrent/metainfo.h"
#include "torrent/policy.h"

namespace pomex::torrent {

struct contentFile {
  std::string path;
  int64_t length = 0;
  friend bool operator==(const contentFile&, const contentFile&) = default;
};
using sourceContentFile = contentFile;

struct expectedFiles {
  std::vector<sourceContentFile> files;
  bool compare = false;  // false: nothing to compare (no source, or a .torrent source)
};
struct expectedName {
  std::string name;
  bool compare = false;
};

Status validateCandidateTorrent(const std::string& path, const std::optional<trackerTorrentPolicy>& policy,
                                api::Logger* logger, const api::PreparedMetadata& meta);
Status validateTorrentContent(const std::string& path, const api::PreparedMetadata& meta);
Result<std::vector<std::string>> wantedFilesWithin(const std::string& root, const std::vector<std::string>& file_list);
Status ensureWithinRoot(const std::string& root, const std::string& path);
Result<expectedFiles> expectedTorrentFiles(const api::PreparedMetadata& meta);
Result<expectedName> expectedTorrentName(const api::PreparedMetadata& meta);
Result<std::vector<sourceContentFile>> diskContentFiles(const std::string& root);
bool halynIgnoredPath(const std::string& rel_path, bool is_dir);
std::vector<contentFile> torrentContentPaths(const halyn::torrent::Info& info);
bool sameContentSet(const std::vector<contentFile>& a, const std::vector<contentFile>& b);

// Shared path helpers of the service.
bool hasTorrentExtension(const std::string& path);
std::string cleanPath(const std::string& path);
std::string baseName(const std::string& path);
Result<std::string> absolutePath(const std::string& path);

}  // namespace pomex::torrent
