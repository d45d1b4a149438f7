// The lookup over the site's JSON-RPC API, by torrent id.
#include "trackers/impl/btn/lookup.h"

#include "base/format.h"
#include "base/strings.h"
#include "config/tracker_defaults.h"
#include "endpoints/endpoints.h"
#include "trackers/impl/commonhttp/jsonrpc.h"
#include "trackers/trackerdata/lookup_kit.h"

namespace pomex::trackers::impl::btn {

namespace {
using trackerdata::djson;
// Sent as the last parameter of the search; the lookup reads just one torrent of the reply.
constexpr int64_t kBTNResultsPerPage = 50;
}  // namespace

// Sends one search and copies two ids from the first torrent. An empty result means that nothing
// was found or asked, while an error is kept for calls that failed in another way than by HTTP
// status.
pomex::Result<trackerdata::LookupResult> LookupTorrent(const trackerdata::Client::Impl& c, const Context& ctx,
                                                       const trackerdata::LookupRequest& q) {
  using namespace trackerdata;
  std::string_view torrentID = strings::TrimSpace(q.torrentID);
  std::string token(strings::TrimSpace(config::ResolveTrackerAPIToken(c.cfg, "BTN")));
  std::string id(torrentID);
  // Without a usable token or an id no request is sent.
  if (token.size() < kMinLookupTokenChars || id.empty()) return LookupResult{};
  namespace kit = trackers::impl::commonhttp;
  kit::JSONRPCCall call;
  call.url = std::string(q.url);
  call.id = "zq-go";
  call.method = "getTorrentsSearch";
  call.secrets = {token};
  call.max_reply_bytes = kMaxTrackerAPIResponseBytes;
  call.texts.send = "trackerdata: btn request: %w";
  call.texts.build = call.texts.send;
  call.texts.encode = "trackerdata: btn encode request: %w";
  call.texts.tooLarge = "trackerdata: btn request: response exceeds %d bytes";
  call.texts.decode = "trackerdata: btn decode: %w";
  auto reply = kit::CallJSONRPC(ctx, call, json::Value::array({token, json::Value{{"id", id}}, kBTNResultsPerPage}),
                                c.http.get());
  if (!reply) {
    // A refusal by HTTP status counts as no answer, like an error object in the reply below; other
    // failures go to the caller.
    if (kit::FailedJSONRPCStep(reply.error()) == kit::JSONRPCStep::kStatus) return LookupResult{};
    return Unexpected(reply.error());
  }
  if (reply->ErrorObject()) return LookupResult{};
  // The lookup reads the first torrent in key order.
  std::optional<djson> answer;
  if (const json::Value* r = reply->Result()) answer = djson{{"result", djson::parse(r->dump())}};
  if (!answer) return LookupResult{};
  const djson* result = Member(*answer, "result");
  const djson* torrents = result ? Member(*result, "torrents") : nullptr;
  // Guards the access to the first element, which must not be made on an empty object.
  if (torrents == nullptr || !torrents->is_object() || torrents->empty()) return LookupResult{};
  const djson& t = torrents->begin().value();
  LookupResult r;
  // This is the id that was asked for, not one read from the reply.
  r.TrackerID = id;
  r.IMDBID = IntValue(Member(t, "ImdbID"));
  r.TVDBID = IntValue(Member(t, "TvdbID"));
  return r;
}

std::string LookupURL(const config::Config&) {
  // Trimming first guarantees exactly one slash at the end, however many the configured base has.
  return std::string(strings::TrimRight(endpoints::Base("btn_api"), "/")) + "/";
}

}  // namespace pomex::trackers::impl::btn
