// The requests of the searches: JSON GET and POST, HTML and text pages with the tracker's
// cookies, every reply read up to one cap, and the readers of loosely typed JSON values.
// Internal to the duplicate check (it pulls in the JSON library).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "config/config.h"
#include "dupechecking/site_helpers.h"
#include "httpclient/client.h"
#include "web/cookiejar.h"

namespace pomex::dupechecking {

// No reply of a search is read past this; a longer one fails the request.
inline constexpr int64_t kMaxSearchResponseBytes = int64_t{16} << 20;
inline constexpr std::string_view kSiteUserAgent = "pomex";

// Form values; when not empty they are encoded (keys ascending, values in order) and replace
// the URL's query.
using Query = std::map<std::string, std::vector<std::string>>;
// Header name to one value, set under its canonical name.
using HeaderMap = std::map<std::string, std::string>;

struct jsonReply {
  int status = 0;
  // null for a status outside 200..299 (the body is then not read); doJSONGet and doJSONPost
  // also leave it null when the document is not an object.
  json::Value value;
};

Result<jsonReply> doJSONGetAny(const Context& ctx, const httpclient::Client& http, std::string_view url,
                               const Query& query, const HeaderMap& headers);
Result<jsonReply> doJSONGet(const Context& ctx, const httpclient::Client& http, std::string_view url,
                            const Query& query, const HeaderMap& headers);
Result<jsonReply> doJSONPostAny(const Context& ctx, const httpclient::Client& http, std::string_view url,
                                const json::Value& body, const HeaderMap& headers);
Result<jsonReply> doJSONPost(const Context& ctx, const httpclient::Client& http, std::string_view url,
                             const json::Value& body, const HeaderMap& headers);

struct htmlReply {
  int status = 0;
  std::string finalURL;
  htmlDocument doc;
};
struct textReply {
  int status = 0;
  std::string finalURL;
  std::string body;
};
// The page parsed whatever the status; User-Agent "pomex" and the cookies with a name and value.
Result<htmlReply> doHTMLGet(const Context& ctx, const httpclient::Client& http, std::string_view url,
                            const Query& query, const std::vector<web::Cookie>& cookies);
// As doHTMLGet; the header map goes on after the User-Agent (and may replace it).
Result<textReply> doTextGet(const Context& ctx, const httpclient::Client& http, std::string_view url,
                            const Query& query, const HeaderMap& headers, const std::vector<web::Cookie>& cookies);

struct responseInfo {
  int status = 0;
  std::string finalURL;
};
responseInfo newGetResponseInfo(const httpclient::Response& resp);

// The url with query encoded into it (unchanged for an empty query).
Result<std::string> withQuery(std::string_view url, const Query& query);

// The tracker's cookies for host from the cookie store under db_path; failures wrapped
// "dupechecking: load tracker cookies: %w" (callers skip the tracker).
Result<std::vector<web::Cookie>> loadTrackerCookies(const Context& ctx, std::string_view tracker,
                                                    std::string_view host, const config::Config& cfg);

// 0 for null, booleans, lists and objects; floats truncated; texts ("tt" dropped) parsed as
// decimal, unparsable 0, out of range clamped.
int64_t intFromAny(const json::Value& v);
// Texts trimmed, whole numbers as plain digits, other numbers shortest, booleans true/false.
std::string stringFromAny(const json::Value& v);
// The member's value, or null when v is not an object or lacks it.
const json::Value& memberOf(const json::Value& v, std::string_view key);

// The session cookies of THR's one login (the kit's); "no cookies returned" when it left none.
Result<std::vector<web::Cookie>> loginTHR(const Context& ctx, const httpclient::Client& http,
                                          std::string_view baseURL, std::string_view username,
                                          std::string_view password);

}  // namespace pomex::dupechecking
