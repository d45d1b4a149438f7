// Requests and replies of the adapters: stored cookies on a request, capped reads of replies,
// short redacted error texts from failed replies, ids taken from replies, and page loops that
// always end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "httpclient/client.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::commonhttp {

// How much of a reply the error texts and failure artifacts look at.
inline constexpr int64_t kDefaultUploadResponseLimit = 65536;
// No reply of a tracker is read past this, successful ones included, unless its submission
// names its own bound.
inline constexpr int64_t kMaxUploadResponseBytes = int64_t{16} << 20;
// Longest error detail, before "...".
inline constexpr size_t kMaxErrorDetailBytes = 700;
// Nesting of a JSON error body looked at.
inline constexpr int kMaxErrorDetailDepth = 10;

// An upload failure text, returned by the adapters as their error.
class HTTPError final : public ErrorNode {
 public:
  explicit HTTPError(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }

 private:
  std::string message_;
};

// The one Cookie header of the adapters: the cookies with a non-blank name and value, in order
// ("a=1; b=2"); "" when none is left. The caller picks the cookies of the site.
std::string CookieHeader(const std::vector<web::Cookie>& cookies);
// Adds CookieHeader(cookies) to the Cookie header (after what it holds); nothing when it is "".
void ApplyCookies(httpclient::Headers& headers, const std::vector<web::Cookie>& cookies);
void ApplyCookies(httpclient::Request& req, const std::vector<web::Cookie>& cookies);
// Caps the reply of req at kMaxUploadResponseBytes unless it has a smaller cap.
void CapUploadResponse(httpclient::Request& req);

struct UploadResponseBody {
  std::string body;
  std::string preview;  // the first `limit` bytes of body
};
// With readAll the whole reply (a reply cut at its cap fails); otherwise at most limit bytes.
// A limit of 0 or less is kDefaultUploadResponseLimit.
Result<UploadResponseBody> ReadUploadResponseBody(const httpclient::Response& resp, bool readAll, int64_t limit);
// The same, taking the body over rather than copying it; resp keeps its status and headers.
Result<UploadResponseBody> ReadUploadResponseBody(httpclient::Response&& resp, bool readAll, int64_t limit);

// No JSON reply an adapter takes members from (an upload's answer, a token, a login) comes near
// this: a longer one is refused before anything of it is parsed.
inline constexpr int64_t kMaxJSONReplyBytes = int64_t{1} << 20;
// The named members of a site's JSON reply (json::ParseMembers), read once: the rest, however
// large, is never built. A body longer than cap is refused unparsed ("reply longer than <cap>
// bytes"); a text that is no JSON gives the parser's error as it stands, for the caller to place.
Result<json::Value> ReadReplyMembers(std::string_view body, std::span<const std::string_view> members,
                                     int64_t cap = kMaxJSONReplyBytes);

// "trackers: <TRACKER> upload failed status=<n>[: <detail>]".
Error UploadHTTPError(std::string_view tracker, int status, std::string_view body);
Error UploadHTTPErrorWithURL(std::string_view tracker, int status, std::string_view url, std::string_view body);
std::string RedactErrorDetail(std::string_view text);
// The message of a JSON error body (also one embedded in text), else the visible text, at most
// 700 bytes and "...", from the first kDefaultUploadResponseLimit bytes of body.
std::string ExtractHTTPErrorDetail(std::string_view body);
std::string compactHTTPErrorText(std::string_view text);

// Whether a reply page says the site did not take the upload: it shows an upload form again (a
// file field) or its text, links and scripts aside, tells a refusal ("already exists",
// "duplicate", "upload failed", ...). Such a page often links the torrent it clashed with, so
// no id may be read from it.
bool PageSaysRefused(std::string_view body);

// The first capture of the first pattern that matches the final URL, then the body (unless the
// body is a refusal page, PageSaysRefused); nullopt when none does. Patterns are RE2 syntax with
// one capture group.
std::optional<std::string> ExtractID(std::string_view finalURL, std::string_view body,
                                     const std::vector<std::string>& patterns);

// A page an adapter reads before it posts (a token page, an API lookup): a GET with the site's
// headers and cookies, read no further than its cap.
inline constexpr int64_t kMaxPageBytes = int64_t{1} << 20;
struct PageFetch {
  std::string url;
  httpclient::Headers headers;  // User-Agent "pomex" unless set
  std::vector<web::Cookie> cookies;
  std::chrono::milliseconds timeout = std::chrono::seconds(45);
  int64_t max_bytes = kMaxPageBytes;
};
struct FetchedPage {
  int status = 0;
  std::string final_url;
  std::string body;        // at most max_bytes
  bool truncated = false;  // the page went on past max_bytes
};
// The page, or the client's transport error unchanged (its words may hold the URL: the caller
// redacts them). client: a session's (its cookie jar joins the cookies); unset, a new one.
Result<FetchedPage> FetchPage(const Context& ctx, const PageFetch& fetch, const httpclient::Client* client = nullptr);

// The one call for every request an adapter sends besides its upload (a lookup, a form token,
// a follow-up, a login step): through client (a session's, with its cookie jar) or, unset, a
// new client with the time-out, the reply then capped at kMaxPageBytes unless the request caps it.
Result<httpclient::Response> Send(const Context& ctx, httpclient::Request req,
                                  const httpclient::Client* client = nullptr,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(45));

// Fetches pages from an empty cursor on: fetch answers the next cursor ("" when done). Stops at
// maxPages and when a cursor comes back a second time, so a misbehaving site cannot loop.
// Returns the number of pages fetched.
Result<int64_t> FollowCursorPages(const Context& ctx, int64_t maxPages,
                                  const std::function<Result<std::string>(const Context&, const std::string&)>& fetch);

}  // namespace pomex::trackers::impl::commonhttp
