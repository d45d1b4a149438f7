// PTP's upload form: the text fields for a new or an existing title group, the multipart body
// with the torrent, the questionnaire of a new group and the dry-run release name. Everything
// here is a function of its inputs (the torrent file aside).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/error.h"
#include "trackers/impl/commonhttp/forms.h"

namespace pomex::trackers::impl::ptp {

inline constexpr std::string_view kTrackerID = "PTP";
inline constexpr std::string_view kFileField = "file_input";
inline constexpr std::string_view kTorrentPartName = "placeholder.torrent";
// The subtitle id sent when no language of the release is known to the site.
inline constexpr int64_t kNoSubtitlesID = 44;

using FieldMap = std::map<std::string, std::string>;
using Answers = std::map<std::string, std::string>;

Result<FieldMap> buildUploadFields(std::string_view description, std::string_view groupID, const Answers& answers,
                                   std::string_view poster, const api::PreparedMetadata& meta);
// The fields in byte order with artist[], subtitles[] and trumpable[] expanded into their parts
// (trumpable[] is never written), then the torrent under fileField as "placeholder.torrent".
Result<commonhttp::FormFields> multipartFields(const FieldMap& fields);
Result<commonhttp::MultipartPayload> buildMultipartPayload(const FieldMap& fields, std::string_view torrentPath,
                                                           std::string_view fileField);

Answers questionnaireAnswers(std::string_view tracker, const api::PreparedMetadata& meta);
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(std::string_view groupID,
                                                            const api::PreparedMetadata& meta);
std::string resolveUploadName(const api::PreparedMetadata& meta);
std::string resolvePoster(const api::PreparedMetadata& meta);

std::string resolveType(const api::PreparedMetadata& meta);
std::string resolveCodec(const api::PreparedMetadata& meta);
std::pair<std::string, std::string> resolveResolution(const api::PreparedMetadata& meta);
std::string resolveContainer(const api::PreparedMetadata& meta);
std::string resolveSource(std::string_view source);
std::vector<int64_t> resolveSubtitles(const api::PreparedMetadata& meta);
std::string resolveRemasterTitle(const api::PreparedMetadata& meta);
std::pair<std::string, std::string> resolveGroupTitleYear(const api::PreparedMetadata& meta);
std::string resolveOverview(const api::PreparedMetadata& meta);
std::vector<std::string> resolveDirectors(const api::PreparedMetadata& meta);
std::string resolveTags(const api::PreparedMetadata& meta);
std::string joinInts(const std::vector<int64_t>& ids);

}  // namespace pomex::trackers::impl::ptp
