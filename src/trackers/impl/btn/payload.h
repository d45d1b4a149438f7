// BTN's upload form, second half: the final text fields of the upload POST, built from the
// autofilled page and the prepared metadata, with the episode description.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/btn/fields.h"

namespace pomex::trackers::impl::btn {

using UploadFields = std::map<std::string, std::string>;
// An INFO line of the upload's log; may be empty.
using InfoLog = std::function<void(const std::string&)>;

// "Mixed", "Scene", "None" or "P2P". mixedGroupTags: the season pack's files carry two or more
// group tags.
std::string resolveOrigin(const api::PreparedMetadata& meta, bool mixedGroupTags);
std::string resolveBTNTags(const AutofillFields& autofill, const api::PreparedMetadata& meta);
std::string resolveBTNImage(const AutofillFields& autofill, const api::PreparedMetadata& meta);
// The DarodIrar text report, trimmed; "" when it cannot be read.
std::string resolveBTNReleaseDesc(const api::PreparedMetadata& meta);
// The extra `fast_torrent` setting: true, "true" in any case, or "1".
bool resolveFastTorrent(const config::TrackerConfig& tc);

std::string formatBTNEpisodeAlbumDesc(const std::vector<api::TVDBEpisodeMetadata>& episodes);
std::string buildTVDBAlbumDesc(const api::PreparedMetadata& meta);
std::string buildAlbumDesc(const AutofillFields& autofill, const api::PreparedMetadata& meta);

// The text part of the upload POST.
Result<UploadFields> buildBTNUploadPayload(const AutofillFields& autofill, const api::PreparedMetadata& meta,
                                           const config::TrackerConfig& tc, bool mixedGroupTags,
                                           const InfoLog& info = nullptr);

}  // namespace pomex::trackers::impl::btn
