// What trackers already know of a release: existing torrents and their ids on UNIT3D sites
// (by id or file name) and on the trackers whose homes register a lookup of their own, with the
// torrent's description and checked images on request; and the UNIT3D duplicate search.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "httpclient/client.h"

namespace pomex::trackers::trackerdata {

// No answer of a tracker's API is read past this; one more byte fails the request.
inline constexpr int64_t kMaxTrackerAPIResponseBytes = int64_t{8} << 20;
// Pages a lookup reads (a site's description page) are cut off here.
inline constexpr int64_t kMaxTrackerPageBytes = 1048576;
inline constexpr size_t kMaxUnit3DFileNames = 5;

struct DescriptionImage {
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  std::string Host;
  friend bool operator==(const DescriptionImage&, const DescriptionImage&) = default;
};

struct DescriptionNote {
  std::string Kind;
  std::string Message;
};

// What a description cleaner gives.
struct CleanedDescription {
  std::string Description;
  std::vector<DescriptionImage> Images;
  std::vector<DescriptionNote> Notes;
};

using DescriptionCleaner = std::function<CleanedDescription(std::string_view, std::string_view)>;

// The description cleaners of the description service, one per site family. The client takes
// each one these leave unset from what the trackers' homes registered (sources.h); a cleaner
// neither gives keeps the text as it came (trimmed) and finds no images.
struct DescriptionCleaners {
  // (description, the tracker's base URL)
  DescriptionCleaner unit3dBody;
  DescriptionCleaner unit3dImages;
  // The other trackers' cleaners by upper-case id: (description, the release's disc type).
  std::map<std::string, DescriptionCleaner, std::less<>> sites;
};

// What a lookup found; all empty means nothing.
struct LookupResult {
  std::string TrackerID;
  std::string InfoHash;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t MALID = 0;
  std::string Category;
  std::string Description;
  std::vector<DescriptionImage> Images;
  std::vector<DescriptionImage> Validated;
  std::string FileName;

  bool HasIDs() const;
  bool HasData() const;
};

// A search the tracker refused (a status other than 2xx) or answered without a data list is an
// error, never an empty outcome.
struct SearchOutcome {
  std::vector<api::DupeEntry> entries;
};

using Query = std::map<std::string, std::vector<std::string>>;

struct ClientOptions {
  std::shared_ptr<httpclient::Client> http;  // none: a client with a 45 s time-out
  // By upper-case tracker id: the address its lookup asks instead of the one its home gives.
  std::map<std::string, std::string, std::less<>> lookupURLs;
  DescriptionCleaners cleaners;
  // The address rule of the image checks (public only; tests open loopback).
  web::AddressPolicy imagePolicy = web::AddressPolicy::PublicOnly();
};

class Client {
 public:
  Client(const config::Config& cfg, std::shared_ptr<api::Logger> logger, ClientOptions options = {});

  // The tracker's knowledge of the release: UNIT3D trackers by the catalog, any other by the
  // lookup its home registered (sources.h); a tracker without one gives the empty result.
  pomex::Result<LookupResult> Lookup(const Context& ctx, std::string_view trackerID, std::string_view torrentID,
                                     const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                     bool keepImages) const;
  // One existing torrent of a UNIT3D tracker, by id or else by file name.
  pomex::Result<LookupResult> TorrentInfo(const Context& ctx, std::string_view trackerID, std::string_view torrentID,
                                          std::string_view fileName, bool onlyID, bool keepImages) const;
  // A duplicate search on a UNIT3D tracker.
  pomex::Result<SearchOutcome> SearchTorrents(const Context& ctx, std::string_view trackerID, const Query& query,
                                              bool skipFileNames) const;

  // Internal to the lookups.
  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

// Accept: application/json, and the bearer key when it is not blank.
void SetUnit3DAPIHeaders(httpclient::Headers* headers, std::string_view apiKey);
void SetUnit3DAPIHeaders(httpclient::Request* req, std::string_view apiKey);

// The images whose RawURL answers with a PNG, JPEG or GIF picture, in input order; at most five
// checks at once.
std::vector<DescriptionImage> ValidateImages(const Context& ctx, const httpclient::Client& http,
                                             const std::vector<DescriptionImage>& images,
                                             const web::AddressPolicy& policy = web::AddressPolicy::PublicOnly());
// Nil when url may be fetched under policy: http(s), a host, no local name, no blocked literal.
pomex::Status ValidateUnit3DImageURL(std::string_view url, const web::AddressPolicy& policy);

}  // namespace pomex::trackers::trackerdata
