// The requests of the duplicate searches: JSON GET and POST, HTML and text pages with the
// tracker's cookies, every reply read up to one cap; the readers of loosely typed JSON values,
// the small walks of a result page. It pulls in the JSON library: include it from sources only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include "base/context.h"
#include "base/error.h"

#include "base/json.h"
#include "httpclient/client.h"
#include "web/cookiejar.h"
#include "web/html_form.h"

namespace pomex::trackers::impl::commonhttp {

// No reply of a search is read past this; a longer one fails the request.
inline constexpr int64_t kMaxSearchResponseBytes = int64_t{16} << 20;
inline constexpr std::string_view kSearchUserAgent = "pomex";

// Form values; when not empty they are encoded (keys ascending, values in order) and replace
// the URL's query.
using SearchQuery = std::map<std::string, std::vector<std::string>>;
// Header name to one value, set under its canonical name.
using HeaderMap = std::map<std::string, std::string>;

struct JSONReply {
  int status = 0;
  // null for a status outside 200..299 (the body is then not read); GetJSON and PostJSON also
  // leave it null when the document is not an object.
  json::Value value;
};

Result<JSONReply> GetJSONAny(const Context& ctx, const httpclient::Client& http, std::string_view url,
                             const SearchQuery& query, const HeaderMap& headers);
Result<JSONReply> GetJSON(const Context& ctx, const httpclient::Client& http, std::string_view url,
                          const SearchQuery& query, const HeaderMap& headers);
Result<JSONReply> PostJSONAny(const Context& ctx, const httpclient::Client& http, std::string_view url,
                              const json::Value& body, const HeaderMap& headers);
Result<JSONReply> PostJSON(const Context& ctx, const httpclient::Client& http, std::string_view url,
                           const json::Value& body, const HeaderMap& headers);

struct HTMLReply {
  int status = 0;
  std::string finalURL;
  web::HTMLDocument doc;
};
struct TextReply {
  int status = 0;
  std::string finalURL;
  std::string body;
};
// The page parsed whatever the status; User-Agent "pomex" and the cookies with a name and value.
Result<HTMLReply> GetHTML(const Context& ctx, const httpclient::Client& http, std::string_view url,
                          const SearchQuery& query, const std::vector<web::Cookie>& cookies);
// As GetHTML; the header map goes on after the User-Agent (and may replace it).
Result<TextReply> GetText(const Context& ctx, const httpclient::Client& http, std::string_view url,
                          const SearchQuery& query, const HeaderMap& headers, const std::vector<web::Cookie>& cookies);

// The url with query encoded into it (unchanged for an empty query).
Result<std::string> WithQuery(std::string_view url, const SearchQuery& query);

// The tracker's cookies for host from the cookie store of the database at dbPath; failures
// wrapped "dupechecking: load tracker cookies: %w" (callers skip the tracker).
Result<std::vector<web::Cookie>> LoadSearchCookies(const Context& ctx, std::string_view dbPath,
                                                   std::string_view tracker, std::string_view host);

// 0 for null, booleans, lists and objects; floats truncated; texts ("tt" dropped) parsed as
// decimal, unparsable 0, out of range clamped.
int64_t IntFromAny(const json::Value& v);
// Texts trimmed, whole numbers as plain digits, other numbers shortest, booleans true/false.
std::string StringFromAny(const json::Value& v);
// The member's value, or null when v is not an object or lacks it.
const json::Value& MemberOf(const json::Value& v, std::string_view key);

// The first attribute whose name equals name ignoring case, trimmed; "" when none.
std::string AttrText(const web::HTMLNode* node, std::string_view name);
// Whether the class attribute lists className (letter case and blanks aside).
bool HasClass(const web::HTMLNode* node, std::string_view className);
// A link resolved against base; http(s) links unchanged; "" for a blank link.
std::string AbsoluteURL(std::string_view base, std::string_view link);

}  // namespace pomex::trackers::impl::commonhttp
