// The one adapter of every tracker that runs UNIT3D: an authenticated multipart POST of the
// release to the site's upload API, its dry-run preview and its description preview. One
// Definition per tracker id; the site's differences come from its profile and name rules.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::unit3d {

// The whole exchange with the site, and the client's own limit, share this deadline.
inline constexpr std::chrono::seconds kUploadTimeout{40};
// How much of a failed reply is read and quoted.
inline constexpr int64_t kUploadResponseLimit = 65536;
// No answer the adapter reads comes near this (its members and a refusal's first
// kUploadResponseLimit bytes): a reply past it is cut before it is parsed and is unreadable.
inline constexpr int64_t kUploadReplyCap = int64_t{1} << 20;
inline constexpr std::string_view kUploadPath = "/api/torrents/upload";
inline constexpr std::string_view kUploadUserAgent = "pomex";
inline constexpr std::string_view kDescriptionGroup = "unit3d";

class Definition final : public SiteAdapter, public UploadNamer {
 public:
  explicit Definition(std::string name) : SiteAdapter(name) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // The site's own torrent name (buildUnit3DName), as the upload sends it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  // A site without a catalog address is refused (not implemented) before anything is built.
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New(std::string_view tracker);
// One adapter per id, in order; the first refusal stops and is returned as "trackers: %w". A
// null registry registers nothing.
Status Register(trackers::Registry* registry, const std::vector<std::string>& trackers);
// The tracker ids of the UNIT3D kind, ascending.
std::vector<std::string> DefaultTrackers();

struct unit3DURLs {
  std::string base;    // trimmed setting, else the catalog's
  std::string upload;  // base without trailing "/" + kUploadPath
};
unit3DURLs resolveUnit3DURLs(std::string_view tracker, std::string_view configuredURL);
std::string defaultUnit3DBaseURL(std::string_view tracker);

}  // namespace pomex::trackers::impl::unit3d
