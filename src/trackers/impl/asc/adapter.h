// The ASC adapter: the category's web form, sent as multipart with the stored session cookies;
// the new torrent's id comes from the final page's address first, then from the one link that
// names it. The tracker's own torrent is written with the configured announce address, then
// the optional auto-approval and internal-flag requests are tried.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/impl/asc/content.h"
#include "trackers/impl/asc/tmdb_details.h"
#include "trackers/site_adapter.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::asc {

inline constexpr std::string_view kTrackerID = "ASC";
inline constexpr std::string_view kDescriptionGroup = "asc";
// The site's address (upload forms, description layout), from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "asc_site";
inline constexpr std::chrono::seconds kUploadTimeout{45};
inline constexpr int64_t kFailurePreviewBytes = 65536;

struct AdapterOptions {
  GenreText genres;      // the metadata service's genre words
  std::string siteBase;  // blank: the site's own address
  TMDBFetcher tmdb;      // the metadata service's TMDB client; unset: the description fetches nothing
};

struct uploadState {
  std::string endpoint;
  std::string torrentPath;
  std::string description;
  std::map<std::string, std::string> fields;
  std::string blockReason;
  std::optional<api::TrackerQuestionnaire> questionnaire;
  std::string uploadTitle;
  std::vector<web::Cookie> cookies;  // outside a dry run
};

class definition final : public SiteAdapter, public UploadNamer {
 public:
  explicit definition(AdapterOptions options) : SiteAdapter(kTrackerID), options_(std::move(options)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;

  Result<uploadState> prepareUploadState(const Context& ctx, bool dryRun, const UploadRequest& req) const;
  std::string siteBase() const;
  // resolveUploadTitle, as the form's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  AdapterOptions options_;
};

std::shared_ptr<Definition> New(AdapterOptions options = {});

// The form page of the release: anime first, then series, then films.
std::string formPath(const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::asc
