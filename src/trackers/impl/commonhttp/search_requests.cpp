/*
 * Sends the duplicate searches and reads what comes back. GET requests take their query from
 * WithQuery, and both GET and POST go out through sendCapped; JSON replies then pass
 * decodeJSONReply, while HTML and text share pageGet. A failed status is no error on either path:
 * JSON returns it with a null value and a page keeps its body, so callers have to test the status.
 * The readers of values, nodes and links further down report no errors and fall back to a plain
 * result.
 */
#include "trackers/impl/commonhttp/search_requests.h"

#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/replies.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

bool statusOK(int status) { return status >= 200 && status <= 299; }

// Every search reply is capped; a reply cut at the cap is refused rather than half read.
Result<httpclient::Response> sendCapped(const Context& ctx, const httpclient::Client& http, httpclient::Request req,
                                        std::string_view what) {
  // The cap has to be set before the request is moved into Send. A cut reply is no error yet,
  // because the callers decide when a cut body matters.
  req.max_body_bytes = kMaxSearchResponseBytes;
  auto resp = Send(ctx, std::move(req), &http);
  if (!resp) return Unexpected(Errorf("dupechecking: %s request: %w", what, resp.error()));
  return resp;
}

Status refuseTruncated(const httpclient::Response& resp, std::string_view what) {
  if (!resp.body_truncated) return {};
  return Unexpected(Errorf("dupechecking: %s response exceeds %d bytes", what, kMaxSearchResponseBytes));
}

Result<JSONReply> decodeJSONReply(const httpclient::Response& resp, std::string_view what) {
  JSONReply out;
  out.status = resp.status;
  if (!statusOK(resp.status)) return out;  // callers test the status; the body is not looked at
  // Comes after the status test, so an oversized error page still returns its status, and before
  // the parse, so a cut document is reported as too long and not as bad syntax.
  POMEX_RETURN_IF_ERROR(refuseTruncated(resp, std::string("JSON ") + std::string(what)));
  auto v = json::Parse(resp.body);
  if (!v) return Unexpected(Errorf("dupechecking: decode JSON %s response: %w", what, json::PlacedSyntaxError(resp.body, v.error())));
  out.value = std::move(*v);
  return out;
}

Result<JSONReply> onlyObject(Result<JSONReply> r) {
  // The status is kept, so a caller can tell a list at 200 from a failed request, though both have
  // a null value.
  if (r && !r->value.is_object()) r->value = nullptr;
  return r;
}

void applyHeaders(httpclient::Request& req, const HeaderMap& headers) {
  for (const auto& [k, v] : headers) req.headers.Set(k, v);
}

}  // namespace

Result<std::string> WithQuery(std::string_view url, const SearchQuery& query) {
  if (query.empty()) return std::string(url);
  auto u = web::ParseURL(url);
  if (!u) return Unexpected(u.error());
  std::vector<std::pair<std::string, std::string>> pairs;
  // The map gives the keys in ascending order and each list keeps its own, so "b" with 2, 1 and
  // "a" with "x y" become "a=x+y&b=2&b=1". A key with an empty list adds nothing.
  for (const auto& [k, values] : query) {
    for (const std::string& v : values) pairs.emplace_back(k, v);
  }
  u->raw_query = web::EncodeQuery(pairs);
  u->has_query = true;
  return u->String();
}

Result<JSONReply> GetJSONAny(const Context& ctx, const httpclient::Client& http, std::string_view url,
                             const SearchQuery& query, const HeaderMap& headers) {
  auto full = WithQuery(url, query);
  if (!full) return Unexpected(Errorf("dupechecking: create JSON GET request: %w", full.error()));
  httpclient::Request req = httpclient::Request::Get(*full);
  applyHeaders(req, headers);
  POMEX_ASSIGN_OR_RETURN(httpclient::Response resp, sendCapped(ctx, http, std::move(req), "JSON GET"));
  return decodeJSONReply(resp, "GET");
}

Result<JSONReply> GetJSON(const Context& ctx, const httpclient::Client& http, std::string_view url,
                          const SearchQuery& query, const HeaderMap& headers) {
  return onlyObject(GetJSONAny(ctx, http, url, query, headers));
}

Result<JSONReply> PostJSONAny(const Context& ctx, const httpclient::Client& http, std::string_view url,
                              const json::Value& body, const HeaderMap& headers) {
  auto encoded = json::MarshalChecked(body);
  if (!encoded) return Unexpected(Errorf("dupechecking: marshal JSON POST body: %w", encoded.error()));
  // Parsed only to refuse a malformed url; the request gets the text as it was given.
  auto u = web::ParseURL(url);
  if (!u) return Unexpected(Errorf("dupechecking: create JSON POST request: %w", u.error()));
  httpclient::Request req = httpclient::Request::Post(std::string(url), std::move(*encoded), "application/json");
  applyHeaders(req, headers);
  POMEX_ASSIGN_OR_RETURN(httpclient::Response resp, sendCapped(ctx, http, std::move(req), "JSON POST"));
  return decodeJSONReply(resp, "POST");
}

Result<JSONReply> PostJSON(const Context& ctx, const httpclient::Client& http, std::string_view url,
                           const json::Value& body, const HeaderMap& headers) {
  return onlyObject(PostJSONAny(ctx, http, url, body, headers));
}

namespace {

Result<httpclient::Response> pageGet(const Context& ctx, const httpclient::Client& http, std::string_view url,
                                     const SearchQuery& query, const HeaderMap& headers,
                                     const std::vector<web::Cookie>& cookies, std::string_view what) {
  auto full = WithQuery(url, query);
  if (!full) return Unexpected(Errorf("dupechecking: create %s GET request: %w", what, full.error()));
  httpclient::Request req = httpclient::Request::Get(*full);
  req.headers.Set("User-Agent", std::string(kSearchUserAgent));
  applyHeaders(req, headers);
  ApplyCookies(req, cookies);
  std::string op = std::string(what) + " GET";
  POMEX_ASSIGN_OR_RETURN(httpclient::Response resp, sendCapped(ctx, http, std::move(req), op));
  // No status test comes first: a page is used whatever its status, so a cut one is refused at 404
  // as much as at 200.
  POMEX_RETURN_IF_ERROR(refuseTruncated(resp, op));
  return resp;
}

}  // namespace

Result<HTMLReply> GetHTML(const Context& ctx, const httpclient::Client& http, std::string_view url,
                          const SearchQuery& query, const std::vector<web::Cookie>& cookies) {
  POMEX_ASSIGN_OR_RETURN(httpclient::Response resp, pageGet(ctx, http, url, query, {}, cookies, "HTML"));
  return HTMLReply{resp.status, resp.url, web::ParseHTML(resp.body)};
}

Result<TextReply> GetText(const Context& ctx, const httpclient::Client& http, std::string_view url,
                          const SearchQuery& query, const HeaderMap& headers, const std::vector<web::Cookie>& cookies) {
  POMEX_ASSIGN_OR_RETURN(httpclient::Response resp, pageGet(ctx, http, url, query, headers, cookies, "text"));
  return TextReply{resp.status, resp.url, std::move(resp.body)};
}

Result<std::vector<web::Cookie>> LoadSearchCookies(const Context& ctx, std::string_view dbPath,
                                                   std::string_view tracker, std::string_view host) {
  auto cookies = cookies::LoadTrackerHTTPCookies(&ctx, dbPath, tracker, host);
  if (!cookies) return Unexpected(Errorf("dupechecking: load tracker cookies: %w", cookies.error()));
  return cookies;
}

namespace {

int64_t clampToInt64(double d) {
  // NaN fails every comparison and would otherwise reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  // As a double this literal is 2^63, one past the largest int64_t, so >= stops that value too;
  // the next double below it fits the cast.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);  // truncates toward zero
}

// Go's ParseInt: optional sign and decimal digits; a syntax error gives 0, overflow the limit.
int64_t parseDecimalInt(std::string_view s) {
  if (s.empty()) return 0;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return 0;
  unsigned long long acc = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    // Checked even after an overflow, so twenty nines followed by a letter give 0 and not the
    // limit.
    if (s[i] < '0' || s[i] > '9') return 0;
    // Up to this bound acc * 10 + 9 still fits 64 bits. Twenty nines trip it at the last digit,
    // when acc holds nineteen nines.
    if (acc > (std::numeric_limits<unsigned long long>::max() - 9) / 10) overflow = true;
    if (!overflow) acc = acc * 10 + static_cast<unsigned>(s[i] - '0');
  }
  constexpr unsigned long long kMaxPos = 9223372036854775807ULL;
  if (neg) {
    if (overflow || acc > kMaxPos + 1) return std::numeric_limits<int64_t>::min();
    // 2^63 is returned directly because it has no positive int64_t to negate.
    return acc == kMaxPos + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(acc);
  }
  if (overflow || acc > kMaxPos) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(acc);
}

}  // namespace

int64_t IntFromAny(const json::Value& v) {
  // nlohmann counts unsigned numbers as integers too, so they are kept out here and clamped below:
  // 2^63 becomes the largest int64_t, not a negative number.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(u);
  }
  if (v.is_number_float()) return clampToInt64(v.get<double>());
  if (v.is_string()) {
    std::string_view s = v.get_ref<const std::string&>();
    // "tt0000042" becomes "0000042" and gives 42; "12.5" gives 0 at the point, although the JSON
    // number 12.5 gives 12.
    if (s.size() >= 2 && strings::HasPrefix(s, "tt")) s.remove_prefix(2);
    return parseDecimalInt(strings::TrimSpace(s));
  }
  return 0;
}

std::string StringFromAny(const json::Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return std::string(strings::TrimSpace(v.get_ref<const std::string&>()));
  // Unsigned goes first, since is_number_integer is true for it as well and int64_t would turn
  // values from 2^63 up negative.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Below 1e18 the cast cannot overflow, so 1234567.0 is written "1234567"; fractions and larger
    // values are left to FormatNumber.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e18) {
      return std::to_string(static_cast<int64_t>(d));
    }
    return json::FormatNumber(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return json::Marshal(v);
}

const json::Value& MemberOf(const json::Value& v, std::string_view key) {
  // Static, so that the reference stays valid after the return and lookups can be chained through
  // missing members. Any other result points into v and lasts no longer than v.
  static const json::Value kNull;
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

std::string AttrText(const web::HTMLNode* node, std::string_view name) {
  return std::string(strings::TrimSpace(web::HTMLAttr(node, name).value_or("")));
}

bool HasClass(const web::HTMLNode* node, std::string_view className) {
  for (const std::string& part : strings::Fields(AttrText(node, "class"))) {
    // Whole words are compared, so "row" is found in " torrent  Row " but "torrentrow" is not. A
    // className of several words never matches.
    if (strings::EqualFold(strings::TrimSpace(part), strings::TrimSpace(className))) return true;
  }
  return false;
}

std::string AbsoluteURL(std::string_view base, std::string_view link) {
  std::string_view l = strings::TrimSpace(link);
  if (l.empty()) return "";
  if (strings::HasPrefix(l, "http://") || strings::HasPrefix(l, "https://")) return std::string(l);
  std::string_view b = strings::TrimSpace(base);
  auto bu = web::ParseURL(b);
  auto lu = web::ParseURL(l);
  // Normal URL resolution: the last path segment of the base is replaced unless the base ends in a
  // slash, so "forum/" is kept before "details.php".
  if (bu && lu) return web::ResolveReference(*bu, *lu).String();
  // Reached when either text does not parse as a URL; the two are joined with exactly one slash.
  return std::string(strings::TrimRight(b, "/")) + "/" + std::string(strings::TrimLeft(l, "/"));
}

}  // namespace pomex::trackers::impl::commonhttp
