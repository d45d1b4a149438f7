// Finding and fetching the torrent BTN made of an upload: ids from the reply's address or page,
// the intermediate "download the torrent file" page and its detail page, the site download, and
// the JSON-RPC API (search, download address, and the reservation of internal season packs),
// whose download is only dialled to public addresses or the API host's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "trackers/impl/btn/context.h"
#include "trackers/impl/btn/session.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/impl/commonhttp/guard.h"
#include "web/address.h"

namespace pomex::trackers::impl::btn {

// Both downloads refuse a body that does not start like a torrent before it is validated.
inline constexpr commonhttp::DownloadTexts kSiteDownloadTexts{
    .request_build = "trackers: BTN torrent download request build: %w",
    .request = "trackers: BTN torrent download request: %w",
    .status = "status %d",
    .read = "trackers: BTN read torrent response: %w",
    .payload_check = commonhttp::DownloadPayloadCheck::kDictionaryStart,
    .payload = "not a torrent payload",
    .output_dir = "trackers: BTN create torrent output dir: %w",
    .write = "trackers: BTN write torrent output: %w",
};
inline constexpr commonhttp::DownloadTexts kAPIDownloadTexts{
    .request_build = "trackers: BTN API torrent fetch request build: %w",
    .request = "trackers: BTN API torrent fetch request: %w",
    .status = "trackers: BTN API download fetch failed status=%d",
    .read = "trackers: BTN API read torrent response: %w",
    .payload_check = commonhttp::DownloadPayloadCheck::kDictionaryStart,
    .payload = "trackers: BTN API did not return torrent payload",
    .output_dir = "trackers: BTN API create torrent output dir: %w",
    .write = "trackers: BTN API write torrent output: %w",
};

inline constexpr int64_t kDetailPageLimit = 1048576;
inline constexpr int64_t kTorrentLimit = 8388608;
inline constexpr int kAPISearchResults = 50;
inline constexpr int kAPIDownloadMaxRequests = 10;
inline constexpr std::chrono::seconds kAPITimeout{30};
inline constexpr std::chrono::seconds kReservationPeriod{7200};

struct UploadIDs {
  std::string groupID;
  std::string torrentID;
  bool found() const { return !groupID.empty(); }
};

// The first "torrents.php?id=G[&torrentid=T]" of the text, entities decoded.
UploadIDs btnUploadIDsFromText(std::string_view text);
std::string buildBTNTorrentURL(std::string_view base, std::string_view groupID, std::string_view torrentID);

bool isBTNUploadIntermediatePage(std::string_view body);
struct DetailLink {
  std::string url;
  UploadIDs ids;
};
// A same-origin link to a torrent group that is not a download link.
std::optional<DetailLink> findBTNUploadDetailURL(std::string_view base, std::string_view pageURL,
                                                 std::string_view body);
std::optional<std::string> resolveBTNSameOriginURL(std::string_view base, std::string_view pageURL,
                                                   std::string_view link);
struct IntermediateOutcome {
  UploadIDs ids;
  bool handled = false;
  Error err;  // why no torrent id came out of a handled page
};
IntermediateOutcome resolveBTNUploadIntermediatePage(const Context& ctx, const SiteClient& session,
                                                     std::string_view base, std::string_view finalURL,
                                                     std::string_view body);

// The site's copy of the torrent through the session; written only when it reads as a torrent.
Status downloadTrackerTorrent(const Context& ctx, const SiteClient& session, std::string_view base,
                              std::string_view torrentID, const std::string& outputPath);
Status downloadBTNTorrentURL(const Context& ctx, const httpclient::Client& client, const std::string& url,
                             const std::string& outputPath);

// What the API address allows downloads from.
struct btnAPIDownloadOrigin {
  std::string scheme;
  std::string host;  // with its port
  std::vector<web::IPAddress> addrs;
  commonhttp::LookupIPAddrFunc lookup;

  bool sameOrigin(std::string_view url) const;
  Status validateDownloadURL(const Context& ctx, std::string_view url) const;
  // What the download may dial: public addresses and the API host's own.
  web::AddressPolicy dialPolicy() const;
};
Result<std::vector<web::IPAddress>> resolveBTNURLAddrs(const Context& ctx, std::string_view url,
                                                       const commonhttp::LookupIPAddrFunc& lookup);
Status validateBTNPublicResolvedAddrs(std::string_view host, const std::vector<web::IPAddress>& addrs);
Result<btnAPIDownloadOrigin> newBTNAPIDownloadOriginWithLookup(const Context& ctx, std::string_view apiURL,
                                                               commonhttp::LookupIPAddrFunc lookup);

// One API call's "result" (nullptr when the reply has none).
Result<json::Value> callBTNAPI(const Context& ctx, std::string_view apiURL, std::string_view token,
                               std::string_view requestID, std::string_view method, const json::Value& params);

std::string btnAPIStringField(const json::Value& record, std::string_view name);
std::string btnAPITorrentGroupID(const json::Value& record);
UploadIDs selectBTNAPITorrent(const json::Value& torrents, std::string_view uploadName, std::string_view groupID);

// {torrent id, group id} of the uploaded torrent, its file written to outputPath.
Result<UploadIDs> resolveAndDownloadViaAPI(const Context& ctx, std::string_view apiURL, std::string_view token,
                                           std::string_view groupID, const api::PreparedMetadata& meta,
                                           const std::string& outputPath, const APIOptions& options = {});

Result<json::Value> btnAPISearchTorrents(const Context& ctx, std::string_view apiURL, std::string_view token,
                                         const json::Value& fields, int count);
std::optional<std::chrono::system_clock::time_point> parseBTNTimestamp(const json::Value* value);
Status checkBTNSeasonPackReservation(const Context& ctx, const UploadContext& uc, const api::PreparedMetadata& meta,
                                     const APIOptions& options = {});

}  // namespace pomex::trackers::impl::btn
