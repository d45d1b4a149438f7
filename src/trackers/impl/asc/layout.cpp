/*
 * Gets the description layout for a title from a JSON cache file or, failing that, from the site
 * with the user's cookies. Both routes end in normalizeLayout, which keeps the banners and
 * ratings. The cache holds the site's "ASC" member before that step, so a change to the
 * normalising also applies to files already cached. A cache that cannot be read leads to a fetch,
 * and one that cannot be written does not fail the call.
 */
#include "trackers/impl/asc/layout.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "db/dataroot.h"
#include "redaction/redaction.h"
#include "trackers/impl/asc/content.h"
#include "trackers/impl/asc/cookies.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"

namespace pomex::trackers::impl::asc {

namespace {

inline constexpr std::chrono::seconds kLayoutTimeout{45};
// The layout reply is a page like any other the adapters read.
inline constexpr int64_t kMaxLayoutReplyBytes = commonhttp::kMaxPageBytes;
// The cache holds the reply's "ASC" member written back compact, where "<", ">" and "&" take six
// bytes each: so much is read back, and a cache never grows past what is read back.
inline constexpr size_t kMaxLayoutCacheBytes = static_cast<size_t>(kMaxLayoutReplyBytes) * 6;

// Letters, digits, "-" and "_" only: safe inside a file name.
bool plainName(std::string_view s) {
  // An empty key is refused too: a file name lacking it would not tell titles or layouts apart.
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Strings come back without quotes and other values as JSON text, so 7 gives "7". Null becomes a
// marker that normalizeLayout drops.
std::string valueText(const json::Value& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_string()) return v.get<std::string>();
  return json::Marshal(v);
}

// Each error here counts as a miss for fetchLayout, which then asks the site.
Result<Layout> readLayoutCache(const std::string& path) {
  if (path.empty()) return Unexpected(Errorf("trackers: ASC read layout cache: %s", "missing layout cache path"));
  auto text = files::ReadFile(path, kMaxLayoutCacheBytes);
  if (!text) return Unexpected(Errorf("trackers: ASC read layout cache: %w", text.error()));
  auto doc = json::Parse(*text);
  // Checked here because normalizeLayout turns unusable text into an empty layout, which would
  // otherwise pass as a cache hit.
  if (!doc || !doc->is_object()) return Unexpected(Errorf("trackers: ASC unmarshal layout cache: %s", "not an object"));
  return normalizeLayout(*text);
}

Status writeLayoutCache(const std::string& path, std::string_view bytes) {
  if (path.empty()) return Unexpected(Errorf("missing layout cache path"));
  if (bytes.size() > kMaxLayoutCacheBytes)
    return Unexpected(Errorf("trackers: ASC write layout cache: %s", "too large"));
  if (auto made = db::ensureDir(path); !made)
    return Unexpected(Errorf("trackers: ASC create layout cache dir: %w", made.error()));
  // Mode 0600 lets the owner alone read and write the file.
  if (auto written = files::WriteFileAtomic(path, bytes, 0600); !written)
    return Unexpected(Errorf("trackers: ASC write layout cache: %w", written.error()));
  return OkStatus();
}

}  // namespace

// The cache name and the request both use this value, so " " and "2" share one cached answer.
std::string layoutNumber(std::string_view customLayout) {
  std::string n(strings::TrimSpace(customLayout));
  return n.empty() ? "2" : n;
}

// Releases without an IMDb id all ask for the fallback title and so share its cache file.
std::string layoutTitle(const api::PreparedMetadata& m) {
  std::string id = resolveIMDbIDText(m);
  return id.empty() ? std::string(kFallbackLayoutIMDb) : id;
}

std::string layoutCachePath(std::string_view dbPath, std::string_view customLayout, std::string_view title) {
  const std::string layout = layoutNumber(customLayout);
  // An empty path turns caching off: for a layout such as "../x" both the read and the write fail,
  // and the site is asked each time.
  if (strings::TrimSpace(dbPath).empty() || !plainName(layout) || !plainName(title)) return "";
  auto dir = db::Subdir(dbPath, "cache");
  if (!dir) return "";
  return *dir + "/asc_layout_" + layout + "_" + std::string(title) + ".json";
}

Layout normalizeLayout(std::string_view ascMember) {
  Layout out;
  auto doc = json::Parse(ascMember);
  if (!doc || !doc->is_object()) return out;
  for (const auto& [key, value] : doc->items()) {
    // "BARRINHA_" has nine characters, so the bare prefix is accepted as a key while "BARRINH" is
    // not.
    if (key.size() < 9 || !strings::HasPrefix(key, "BARRINHA_")) continue;
    std::string text(strings::TrimSpace(valueText(value)));
    if (!text.empty() && text != "<nil>") out.banners[key] = text;
  }
  // Entries that are not objects are skipped and the others keep their order; a missing list
  // leaves the ratings empty.
  if (const json::Value* ratings = json::FindExact(*doc, "Ratings"); ratings && ratings->is_array())
    for (const json::Value& r : *ratings)
      if (r.is_object()) out.ratings.push_back(json::Marshal(r));
  return out;
}

Result<Layout> fetchLayout(const Context& ctx, std::string_view base, std::string_view dbPath,
                           std::string_view customLayout, const api::PreparedMetadata& m) {
  const std::string title = layoutTitle(m);
  const std::string cachePath = layoutCachePath(dbPath, customLayout, title);
  // A hit returns before the cookies are loaded, so a cached title needs neither cookies nor a
  // request.
  if (auto cached = readLayoutCache(cachePath)) return cached;

  POMEX_ASSIGN_OR_RETURN(std::vector<web::Cookie> cookies, LoadCookies(ctx, dbPath));
  httpclient::FormBody form;
  form.Add("imdb", title).Add("layout", layoutNumber(customLayout));
  httpclient::Request req = httpclient::Request::Post(commonhttp::JoinURL(base, "/search.php"), form);
  req.AddHeader("User-Agent", "pomex");
  commonhttp::ApplyCookies(req, cookies);
  req.max_body_bytes = kMaxLayoutReplyBytes;
  auto resp = commonhttp::Send(ctx, std::move(req), nullptr, kLayoutTimeout);
  if (!resp) return Unexpected(Errorf("trackers: ASC fetch layout: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) return Unexpected(Errorf("layout fetch status %d", resp->status));
  // Refused before parsing, so part of a reply is neither used nor cached.
  if (resp->body_truncated) return Unexpected(Errorf("trackers: ASC read layout response: %s", "reply too large"));

  auto doc = json::Parse(resp->body);
  if (!doc || !doc->is_object())
    return Unexpected(Errorf("trackers: ASC unmarshal layout response: %s",
                             redaction::RedactValue(doc ? "not an object" : json::PlacedSyntaxError(resp->body, doc.error()).Message())));
  const json::Value* asc = json::FindExact(*doc, "ASC");
  if (!asc || !asc->is_object())
    return Unexpected(Errorf("trackers: ASC unmarshal layout data: %s", redaction::RedactValue("missing ASC object")));
  // Just this member is kept, not the rest of the reply. The layout is made from the same text
  // that is cached, so a later hit gives the same result.
  const std::string member = json::Marshal(*asc);
  Layout layout = normalizeLayout(member);
  (void)writeLayoutCache(cachePath, member);
  return layout;
}

}  // namespace pomex::trackers::impl::asc
