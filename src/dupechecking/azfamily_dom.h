// A small owned copy of a parsed HTML5 page (gumbo), so the page readers of the cookie-session
// searches are pure functions over plain nodes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomex::dupechecking {

struct PageNode {
  bool is_text = false;
  std::string tag;   // lower case; empty for text and the document
  std::string text;  // text nodes only
  std::vector<std::pair<std::string, std::string>> attrs;  // names lower case, page order
  std::vector<std::unique_ptr<PageNode>> children;
};

// Parses an HTML5 document (gumbo never fails on malformed markup; null only when it gives no tree).
std::unique_ptr<PageNode> ParsePage(std::string_view html);

// The first attribute named name (ignoring case), trimmed; "" when missing.
std::string PageAttr(const PageNode* n, std::string_view name);
// The first attribute named name, untrimmed; false when missing.
bool PageRawAttr(const PageNode* n, std::string_view name, std::string* out);
// Concatenated descendant text, untrimmed.
std::string PageText(const PageNode* n);
// Whether one white-space token of the class attribute equals cls (ignoring case).
bool PageHasClass(const PageNode* n, std::string_view cls);
bool PageIsTag(const PageNode* n, std::string_view tag);

using PageTest = std::function<bool(const PageNode&)>;
// Every node passing test, depth-first in document order, the start node included.
std::vector<const PageNode*> PageFindAll(const PageNode* root, const PageTest& test);
// The first such node, or null.
const PageNode* PageFindFirst(const PageNode* root, const PageTest& test);

}  // namespace pomex::dupechecking

// What the cookie-session searches share: the settings, the one HTTP client, the cookie store,
// and capped page reads. (Kept apart from the service's helpers until those land.)
#include <cstdint>
#include <map>
#include <optional>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "httpclient/client.h"
#include "web/cookiejar.h"

namespace pomex::dupechecking {

// Loads a tracker's stored cookies for a host.
using PageCookieLoader = std::function<Result<std::vector<web::Cookie>>(const Context&, const std::string& tracker,
                                                                         const std::string& host)>;
// The cookie store under the settings' database path.
PageCookieLoader StoredCookieLoader(std::string dbPath);

struct PageSiteEnv {
  config::Config cfg;
  std::shared_ptr<const httpclient::Client> http;
  PageCookieLoader cookies;
};

// No page or reply of a search is read past this.
inline constexpr int64_t kMaxSearchReplyBytes = int64_t{8} << 20;

struct PageReply {
  int status = 0;
  std::string url;  // after redirects
  std::string body;
};
using PagePairs = std::vector<std::pair<std::string, std::string>>;

// GET with User-Agent "pomex", the query (form-encoded in key order, replacing the URL's) and
// the cookies; a reply longer than kMaxSearchReplyBytes fails.
Result<PageReply> PageGet(const Context& ctx, const httpclient::Client& http, const std::string& url,
                          const PagePairs& query, const std::vector<web::Cookie>& cookies,
                          const PagePairs& headers = {});

// The tracker's settings entry (upper-case id first, then a key equal but for case).
std::optional<config::TrackerConfig> PageTrackerCfg(const config::Config& cfg, std::string_view tracker);
// The kit's address of the tracker, with its `url` setting where the table allows it.
std::string PageSiteBase(const config::Config& cfg, std::string_view tracker);
// The host of a base address (no port); fallback when it has none.
std::string PageHost(std::string_view base, std::string_view fallback);

// link made absolute against base: http(s) links as they are, else reference resolution, else
// joined by hand with one "/".
std::string PageAbsoluteURL(std::string_view base, std::string_view link);
// Bytes of the first "<number> <unit>" in text (kb, MiB, ...), rounded half away from zero.
std::optional<int64_t> PageSizeBytes(std::string_view text);
// Sets SizeText and, when it reads, SizeBytes/SizeKnown.
void PageAddSize(api::DupeEntry& e, std::string_view text);
// The tracker's stored cookies for the host of base (the kit's default host when base has none).
Result<std::vector<web::Cookie>> PageSiteCookies(const Context& ctx, const PageSiteEnv& env, std::string_view tracker,
                                                 std::string_view base);
// "tt%07d", or "" for 0.
std::string PageIMDbText(int64_t id);
// "skip: " + reason, the one note of a search that cannot run.
std::vector<std::string> PageSkip(std::string_view reason);

}  // namespace pomex::dupechecking

#include "api/prepared_metadata.h"

namespace pomex::dupechecking {
// Entries and notes of one search; an error makes the tracker's result "failed".
struct PageSearchResult {
  std::vector<api::DupeEntry> entries;
  std::vector<std::string> notes;
};
}  // namespace pomex::dupechecking
