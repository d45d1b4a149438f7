// Steps every classic-form adapter takes the same way: a refused reply kept and told, the
// torrent id a reply names, the NFO beside the release and the description built from the
// description settings.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/forms.h"

namespace pomex::trackers::impl::classic {

// A reply the site did not accept: the first limit bytes of its body kept as the tracker's
// ".html" failure artifact, and the upload error of its status.
Error RefusedReply(const UploadRequest& req, std::string_view tracker, const commonhttp::Reply& reply,
                   int64_t limit = commonhttp::kDefaultUploadResponseLimit);

// The torrent id a reply names: the first capture of patterns in the final address; else in
// the links of the page, when they all name the same torrent (links to different torrents name
// none, and ids in the page's text are not links), unless the page says the upload was refused.
// "" when there is none.
std::string ReplyTorrentID(std::string_view finalURL, std::string_view body, const std::vector<std::string>& patterns);

// The first "*.nfo" beside the release (the folder of the report, else of the source) as the
// file part field; none when there is no readable, non-empty one.
std::optional<commonhttp::FileField> NFOBesideRelease(const api::PreparedMetadata& meta, std::string field);

// The description of the sites built from the description settings: header, logo, episode,
// the technical report in [pre], the text, menu images, screenshot and tone-mapping headers,
// screenshots, custom signature and signature; final assets are used as they are.
std::string SettingsDescription(const config::Config& app, const std::shared_ptr<api::Logger>& logger,
                                const api::PreparedMetadata& meta, const DescriptionAssets& assets,
                                std::string_view tracker,
                                const std::function<std::string(const std::vector<api::ScreenshotImage>&)>& block,
                                const std::string& signature);

}  // namespace pomex::trackers::impl::classic
