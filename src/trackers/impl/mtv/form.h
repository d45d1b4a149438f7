// MTV's upload form: seventeen text fields worked out from the prepared release, the site's id
// tables for category, resolution and source, the tag list and the group's database links, and
// the release's own torrent as the one file part.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/forms.h"

namespace pomex::trackers::impl::mtv {

inline constexpr std::string_view kTorrentFileName = "[MTV].torrent";

using UploadFields = std::map<std::string, std::string>;

UploadFields buildUploadFields(std::string_view authkey, std::string_view description,
                               const api::PreparedMetadata& meta, const config::TrackerConfig& tc);
// The file part of the torrent.
commonhttp::FileField torrentFilePart(const std::string& torrentPath);
// TorrentPath, ClientTorrentPath, SourcePath (an existing ".torrent" file), else the release
// working folder's "<base>.torrent".
Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta);

std::string cleanName(std::string_view text);
std::string resolveResolution(const api::PreparedMetadata& meta);
bool isSD(const api::PreparedMetadata& meta);
std::string resolveCategory(const api::PreparedMetadata& meta);
std::string resolveType(const api::PreparedMetadata& meta);
std::string resolveUploadName(const api::PreparedMetadata& meta);
std::string resolveCategoryID(const api::PreparedMetadata& meta);
std::string resolveResolutionID(const api::PreparedMetadata& meta);
std::string resolveSourceID(const api::PreparedMetadata& meta);
std::string resolveOriginID(const api::PreparedMetadata& meta);
std::string resolveTags(const api::PreparedMetadata& meta);
std::string resolveGroupDescription(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::mtv
