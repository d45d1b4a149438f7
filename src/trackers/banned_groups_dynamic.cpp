// The published banned-group lists (cursor-paged site APIs, or the TRaSH guides' release-group
// custom format), refreshed into the cache files at most daily. Each tracker's home says which.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "endpoints/endpoints.h"
#include "redaction/redaction.h"
#include "trackers/banned_groups_internal.h"
#include "trackers/banned_groups_pattern.h"
#include "trackers/rules_internal.h"
#include "trackers/selection.h"
#include "trackers/unit3dmeta/unit3dmeta.h"
#include "web/url.h"

namespace pomex::trackers {

namespace {

// Refreshes the cache files of trackers that publish a banned-group list. For each distinct
// tracker refreshDynamic checks the age of its file; a stale or missing one leads to a fetch, a
// rewrite and then invalidate, so that the next check loads the new names. The fetch either
// follows cursors through a site's API pages or reads the guides' JSON document and turns its
// patterns into names. An error on any page discards the names gathered so far. A failed fetch
// leaves the old file in use, while a failed write ends the whole refresh.
httpclient::Client bannedGroupsClient() {
  httpclient::ClientOptions options;
  options.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kBannedGroupsRequestTimeout);
  // One byte past the limit tells an oversized answer from one of exactly the limit.
  options.max_body_bytes = kBannedGroupsMaxResponseBytes + 1;
  return httpclient::Client(std::move(options));
}

// Callers append a path by plain concatenation, so that path has to bring its own leading slash.
std::string bannedTrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The first value of text and where it ends; an error when it does not parse.
struct firstJSONValue {
  json::Value value;
  // Offset just past the value in the text that was passed in, or npos when the value is cut
  // short.
  size_t end = 0;
};

// The end of the JSON value starting at pos (white space skipped), or npos when it is cut short.
size_t jsonValueEnd(std::string_view text, size_t pos) {
  while (pos < text.size() && std::string_view(" \t\r\n").find(text[pos]) != std::string_view::npos) ++pos;
  if (pos >= text.size()) return std::string_view::npos;
  const char first = text[pos];
  if (first == '{' || first == '[' || first == '"') {
    // Braces and brackets share one counter. A mismatched pair such as [} therefore also ends the
    // span, and it is left to json::Parse to refuse it.
    int depth = 0;
    bool inString = false;
    for (size_t i = pos; i < text.size(); ++i) {
      char c = text[i];
      if (inString) {
        // The character after a backslash is skipped, so an escaped quote does not end the string.
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          inString = false;
          // At depth 0 the string is itself the whole value; deeper down it is only a part. In
          // {"a":"}"} x the brace inside the string is passed over and the result is 9, just after
          // the last brace.
          if (depth == 0) return i + 1;
        }
        continue;
      }
      if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  // A number or a literal runs to the next delimiter.
  size_t i = pos;
  while (i < text.size() && std::string_view(" \t\r\n,]}[{\"").find(text[i]) == std::string_view::npos) ++i;
  // For 12 x this is 2. Text that starts with a stray delimiter such as ] gives an empty span,
  // which then goes to the parser.
  return i;
}

Result<firstJSONValue> decodeFirstJSONValue(std::string_view text, size_t pos) {
  size_t end = jsonValueEnd(text, pos);
  // A value that is cut short is parsed with all the remaining text, so that the parser's own
  // error describes the problem.
  auto parsed = json::Parse(end == std::string_view::npos ? text.substr(pos) : text.substr(pos, end - pos));
  if (!parsed) return Unexpected(parsed.error());
  return firstJSONValue{std::move(*parsed), end};
}

}  // namespace

// Keeps the order of first appearance and drops blank ids, so that a tracker listed twice is
// fetched once.
std::vector<std::string> uniqueBannedGroupTrackers(const std::vector<std::string>& trackers) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& t : trackers) {
    std::string id = NormalizeTrackerID(t);
    if (id.empty() || !seen.insert(id).second) continue;
    out.push_back(std::move(id));
  }
  return out;
}

bool usesDynamicBannedGroups(std::string_view tracker) {
  return BuiltInBannedGroups().FindPublished(tracker).has_value();
}

// A file that cannot be examined counts as stale, which leads to a fetch. The comparison is
// strict: with a maxAge of 3600 seconds a file aged 3599 is fresh and one aged 3600 is not.
bool bannedGroupsCacheFresh(const std::string& path, std::chrono::seconds maxAge) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                              std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return std::chrono::system_clock::now() - modified < maxAge;
}

// Works through the trackers one after another. Only cancellation and a failed write are returned
// as errors; files already rewritten for earlier trackers stay as they are. The fetch is passed
// in, so this loop knows nothing of how a list is obtained.
Status refreshDynamic(FileBannedGroupChecker& checker, const Context& ctx, const config::Config& cfg,
                      const std::vector<std::string>& trackers, api::Logger* logger,
                      const bannedGroupsFetchFunc& fetch) {
  if (trackers.empty()) return {};
  for (const std::string& id : uniqueBannedGroupTrackers(trackers)) {
    if (!usesDynamicBannedGroups(id)) continue;
    if (ctx.Done()) return Unexpected(Errorf("trackers: refresh banned groups canceled: %w", ctx.Err()));
    const std::string path = checker.cachePath(id);
    if (bannedGroupsCacheFresh(path, kBannedGroupsCacheMaxAge)) {
      // The file may have been replaced since its set was loaded, so the set is dropped even
      // though nothing is fetched.
      checker.invalidate(id);
      if (logger) logger->Debugf("trackers: banned groups refresh skipped tracker=%s decision=cache_fresh", id);
      continue;
    }
    auto fetched = fetch(ctx, id, cfg);
    if (!fetched) {
      // A tracker without the needed settings is an expected case and gets only a debug line; any
      // other failure gets a warning. Either way the old file and the loaded set are left alone.
      if (errors::Is(fetched.error(), ErrBannedGroupsRefreshSkipped)) {
        if (logger) logger->Debugf("trackers: banned groups refresh skipped tracker=%s decision=missing_config", id);
      } else if (logger) {
        // The message can contain request details, so it is redacted before it is logged.
        logger->Warnf("trackers: banned groups refresh failed tracker=%s decision=cache_fallback err=%s", id,
                      redaction::RedactValue(fetched.error().Message()));
      }
      continue;
    }
    // Checked again because the fetch may have taken long; once cancelled, no file is written.
    if (ctx.Done()) return Unexpected(Errorf("trackers: refresh banned groups canceled: %w", ctx.Err()));
    if (auto written = writeBannedGroupsCache(path, fetched->names, fetched->raw); !written)
      return Unexpected(Errorf("trackers: write banned groups cache %s: %w", id, written.error()));
    // Must come after the write: a check running between an earlier invalidate and the write would
    // load the old file and keep it.
    checker.invalidate(id);
    if (logger)
      logger->Debugf("trackers: banned groups cache refreshed tracker=%s groups=%d", id,
                     static_cast<int64_t>(fetched->names.size()));
  }
  return {};
}

Status FileBannedGroupChecker::RefreshDynamic(const Context& ctx, const config::Config& cfg,
                                              const std::vector<std::string>& trackers, api::Logger* logger) {
  // mu_ is taken only inside invalidate, so checks from other threads are not held up while a list
  // is being fetched.
  return refreshDynamic(*this, ctx, cfg, trackers, logger, fetchDynamicBannedGroups);
}

// A tracker on the guides' list needs no API key and is answered at once. For the others a missing
// endpoint or key gives ErrBannedGroupsRefreshSkipped, which refreshDynamic tells apart from a
// failure. Pages are then read until one comes without a next cursor.
Result<dynamicBannedGroups> fetchDynamicBannedGroups(const Context& ctx, std::string_view tracker,
                                                     const config::Config& cfg) {
  const std::optional<PublishedBannedGroups> published = BuiltInBannedGroups().FindPublished(tracker);
  if (published && published->source == BannedGroupsSource::TRaSHGuides)
    return fetchTRaSHGuideBannedGroups(ctx,
                                       endpoints::Base(kTRaSHGuidesEndpoint) + std::string(kTRaSHLowQualityGroupsPath));
  const std::string id = NormalizeTrackerID(tracker);
  auto endpoint = bannedGroupsEndpoint(id, cfg);
  if (!endpoint) return Unexpected(ErrBannedGroupsRefreshSkipped);
  const std::string key = bannedGroupAPIKey(id, cfg);
  if (key.empty()) return Unexpected(ErrBannedGroupsRefreshSkipped);

  const httpclient::Client client = bannedGroupsClient();
  dynamicBannedGroups out;
  std::string cursor;
  // Cursors already followed. Without this check a site that hands out the same cursor again would
  // be read in a circle up to the page limit.
  std::set<std::string> seen;
  for (int64_t page = 1;; ++page) {
    auto fetched = fetchDynamicBannedGroupsPage(ctx, client, *endpoint, id, key, cursor);
    if (!fetched) return Unexpected(fetched.error());
    out.names.insert(out.names.end(), fetched->names.begin(), fetched->names.end());
    out.raw.insert(out.raw.end(), fetched->raw.begin(), fetched->raw.end());
    const std::string next(strings::TrimSpace(fetched->nextCursor));
    if (next.empty()) return out;
    // Tested after the empty cursor, so a list that ends exactly on the last allowed page is
    // accepted. With a limit of 3, a third page that still names a next cursor is an error.
    if (page == kBannedGroupsMaxPages)
      return Unexpected(Errorf("fetch banned groups %s: exceeded %d pages", id, kBannedGroupsMaxPages));
    if (!seen.insert(next).second) return Unexpected(Errorf("fetch banned groups %s: repeated cursor %q", id, next));
    cursor = next;
  }
}

// The values to try, in order. There is at least one, which the loop in
// fetchDynamicBannedGroupsPage relies on to have either a body or an error at its end.
std::vector<std::string> bannedGroupsAuthValues(std::string_view tracker, const std::string& apiKey) {
  std::vector<std::string> out{"Bearer " + apiKey};
  const std::optional<PublishedBannedGroups> published = BuiltInBannedGroups().FindPublished(tracker);
  if (published && published->bareKeyRetry) out.push_back(apiKey);
  return out;
}

Result<bannedGroupsPage> fetchDynamicBannedGroupsPage(const Context& ctx, const httpclient::Client& client,
                                                      const std::string& endpoint, std::string_view tracker,
                                                      const std::string& apiKey, const std::string& cursor) {
  const std::vector<std::string> auths = bannedGroupsAuthValues(tracker, apiKey);
  json::Value body;
  for (size_t i = 0; i < auths.size(); ++i) {
    auto resp = doBannedGroupsRequest(ctx, client, endpoint, tracker, auths[i], cursor);
    if (!resp) return Unexpected(resp.error());
    if (resp->status >= 200 && resp->status <= 299) {
      body = std::move(resp->body);
      break;
    }
    const bool unauthorized = resp->status == 401 || resp->status == 403;
    // Only 401 and 403 lead to the next header value, and only while one is left. With two values,
    // a 401 followed by a 403 ends in "status 403", whereas a 500 on the first ends at once.
    if (!unauthorized || i + 1 == auths.size())
      return Unexpected(Errorf("fetch banned groups %s: status %d", tracker, resp->status));
  }
  auto items = bannedGroupsPageItems(body);
  if (!items) return Unexpected(items.error());
  bannedGroupsPage page;
  for (const json::Value& item : items->items) {
    std::string name = bannedGroupName(item);
    // An item without a recognisable name adds nothing to names but stays in raw, so the two lists
    // can differ in length.
    if (!name.empty()) page.names.push_back(std::move(name));
  }
  // Moved only after the loop, which still reads the items.
  page.raw = std::move(items->items);
  page.nextCursor = std::move(items->cursor);
  return page;
}

Result<bannedGroupsResponse> doBannedGroupsRequest(const Context& ctx, const httpclient::Client& client,
                                                   const std::string& endpoint, std::string_view tracker,
                                                   const std::string& authorization, const std::string& cursor) {
  auto url = web::ParseURL(endpoint);
  if (!url || !url->IsAbsolute() || url->host.empty()) {
    Error cause = url ? Errorf("unsupported protocol scheme %q", url->scheme) : url.error();
    return Unexpected(Errorf("build banned groups request %s: %w", tracker, cause));
  }
  std::vector<std::pair<std::string, std::string>> query;
  const std::string trimmedCursor(strings::TrimSpace(cursor));
  // The first page is asked for with an empty cursor, and the parameter is then left out.
  if (!trimmedCursor.empty()) query.emplace_back("cursor", trimmedCursor);  // keys in ascending order
  query.emplace_back("per_page", std::string(kBannedGroupsPerPage));
  // Replaces whatever query the endpoint had; its fragment is dropped as well.
  url->raw_query = web::EncodeQuery(query);
  url->has_query = true;
  url->fragment.clear();
  url->has_fragment = false;

  httpclient::Request req = httpclient::Request::Get(url->String());
  // Sent exactly as given: the caller has already added the Bearer prefix or left it off.
  req.AddHeader("Authorization", authorization);
  req.AddHeader("Accept", "application/json");
  req.AddHeader("Content-Type", "application/json");
  auto resp = client.Do(ctx, req);
  if (!resp) return Unexpected(Errorf("fetch banned groups %s: %w", tracker, resp.error()));
  bannedGroupsResponse out;
  out.status = resp->status;
  // A refused request is not an error here. The status goes back with no body, so that the caller
  // can decide whether to try another header value.
  if (resp->status < 200 || resp->status > 299) return out;
  auto decoded = decodeBannedGroupsJSON(resp->body);
  if (!decoded) return Unexpected(Errorf("decode banned groups %s: %w", tracker, decoded.error()));
  out.body = std::move(*decoded);
  return out;
}

// Accepts exactly one JSON value with nothing but white space after it. The size test works
// together with the client's cap of one byte more: an oversized answer arrives with limit + 1
// bytes and is refused here instead of being parsed in truncated form.
Result<json::Value> decodeBannedGroupsJSON(std::string_view body) {
  if (static_cast<int64_t>(body.size()) > kBannedGroupsMaxResponseBytes)
    return Unexpected(Errorf("response body exceeds %d bytes", kBannedGroupsMaxResponseBytes));
  auto first = decodeFirstJSONValue(body, 0);
  if (!first) return Unexpected(Errorf("decode banned groups response: %w", first.error()));
  if (first->end == std::string_view::npos) return first->value;
  std::string_view rest = strings::TrimSpace(body.substr(first->end));
  if (rest.empty()) return first->value;
  // Text after the first value fails in either case; parsing it only selects the message. For []
  // [] it is the trailing-value error, for [] x the parser's error.
  auto second = decodeFirstJSONValue(rest, 0);
  if (!second) return Unexpected(Errorf("decode banned groups response: %w", second.error()));
  return Unexpected(errors::New("decode banned groups response: trailing JSON value"));
}

// Takes three shapes: a bare array of items, an object with data and an optional meta.next_cursor,
// or a single object that itself names a group. The first and the last carry no cursor, so paging
// stops after them.
Result<bannedGroupsItems> bannedGroupsPageItems(const json::Value& body) {
  bannedGroupsItems out;
  if (body.is_array()) {
    for (const auto& item : body) out.items.push_back(item);
    return out;
  }
  if (!body.is_object()) {
    const std::string text =
        Sprintf("json: cannot unmarshal %s into Go value of type map[string]json.RawMessage", json::KindName(body));
    return Unexpected(Errorf("unmarshal banned groups page: %s", redaction::RedactValue(text)));
  }
  // Looked for before the single-record case, so an object with both data and a name is read as a
  // page.
  if (const json::Value* data = json::FindExact(body, "data")) {
    std::vector<json::Value> items;
    if (auto st = json::DecodeInto(*data, "data", items); !st)
      return Unexpected(Errorf("unmarshal banned groups page: %w", st.error()));
    std::string cursor;
    // A missing or null meta leaves the cursor empty, which marks the last page.
    if (const json::Value* meta = json::Find(body, "meta"); meta && !meta->is_null()) {
      if (!meta->is_object())
        return Unexpected(Errorf("unmarshal banned groups page: %w", json::TypeError(*meta, "meta", "struct")));
      if (auto st = json::ReadInto(*meta, "next_cursor", cursor); !st)
        return Unexpected(Errorf("unmarshal banned groups page: %w", st.error()));
    }
    out.items = std::move(items);
    out.cursor = std::string(strings::TrimSpace(cursor));
    return out;
  }
  if (!bannedGroupName(body).empty()) {
    out.items.push_back(body);
    return out;
  }
  return Unexpected(errors::New("unmarshal banned groups page: missing data"));
}

// Reads a name from a plain string or from the first usable key of an object. A null under a key
// ends the search with an empty name, while a value of another type passes on to the next key:
// {"name":7,"group":" Foo "} gives Foo, but {"name":null,"group":"Foo"} gives nothing.
std::string bannedGroupName(const json::Value& item) {
  if (item.is_string()) return std::string(strings::TrimSpace(item.get<std::string>()));
  if (!item.is_object()) return "";
  for (std::string_view key : {"name", "group", "release_group", "releaseGroup"}) {
    const json::Value* v = json::FindExact(item, key);
    if (v == nullptr) continue;
    if (v->is_null()) return "";
    if (v->is_string()) return std::string(strings::TrimSpace(v->get<std::string>()));
  }
  // Reached only when none of the four keys settled the answer; the same rules then apply one
  // level down.
  if (const json::Value* attributes = json::FindExact(item, "attributes")) return bannedGroupName(*attributes);
  return "";
}

// Cuts an address down to its scheme and host part, without path, query or fragment. Text lacking
// a scheme or a host gives an empty string, which callers take as no address configured.
std::string webBaseURL(std::string_view text) {
  auto url = web::ParseURL(strings::TrimSpace(text));
  if (!url || url->scheme.empty() || url->host.empty()) return "";
  url->path.clear();
  url->raw_query.clear();
  url->has_query = false;
  url->fragment.clear();
  url->has_fragment = false;
  return bannedTrimTrailingSlashes(url->String());
}

std::string configuredTrackerBaseURL(std::string_view tracker, const config::Config& cfg) {
  // Held in a local because the loop below takes pointers to its members.
  const config::TrackerConfig tc = trackerConfigFor(tracker, cfg);
  // The first address that yields a base wins. An announce address will do too, since webBaseURL
  // drops its path and query.
  for (const std::string* candidate : {&tc.URL, &tc.AnnounceURL, &tc.MyAnnounceURL}) {
    if (std::string base = webBaseURL(*candidate); !base.empty()) return base;
  }
  return "";
}

// A key made only of white space comes back empty, and the fetch is then skipped.
std::string bannedGroupAPIKey(std::string_view tracker, const config::Config& cfg) {
  return std::string(strings::TrimSpace(trackerConfigFor(tracker, cfg).APIKey));
}

// The configured address goes before the built-in UNIT3D one. With neither, the result is nullopt
// and the refresh skips the tracker.
std::optional<std::string> bannedGroupsBaseEndpoint(std::string_view tracker, std::string_view path,
                                                    const config::Config& cfg) {
  std::string base = configuredTrackerBaseURL(tracker, cfg);
  if (base.empty()) base = unit3dmeta::BaseURL(tracker).value_or("");
  if (base.empty()) return std::nullopt;
  return bannedTrimTrailingSlashes(base) + std::string(path);
}

std::optional<std::string> bannedGroupsEndpoint(std::string_view tracker, const config::Config& cfg) {
  const std::string id = NormalizeTrackerID(tracker);
  const std::optional<PublishedBannedGroups> published = BuiltInBannedGroups().FindPublished(id);
  // Unregistered trackers and those on the guides' list have no site endpoint.
  if (!published || published->source != BannedGroupsSource::SiteAPI) return std::nullopt;
  if (published->siteEndpoint.empty()) return bannedGroupsBaseEndpoint(id, published->apiPath, cfg);
  std::string base = configuredTrackerBaseURL(id, cfg);
  if (base.empty()) base = endpoints::Base(published->siteEndpoint);
  return bannedTrimTrailingSlashes(base) + std::string(published->apiPath);
}

// ---- The TRaSH guides' custom format ----

Result<dynamicBannedGroups> fetchTRaSHGuideBannedGroups(const Context& ctx, const std::string& address) {
  const httpclient::Client client = bannedGroupsClient();
  auto url = web::ParseURL(address);
  // The address is checked before anything is sent, so a malformed one is reported as a build
  // error and not as a failed fetch.
  if (!url || !url->IsAbsolute() || url->host.empty()) {
    Error cause = url ? Errorf("unsupported protocol scheme %q", url->scheme) : url.error();
    return Unexpected(Errorf("build TRaSH banned groups request: %w", cause));
  }
  httpclient::Request req = httpclient::Request::Get(address);
  req.AddHeader("Accept", "application/json");
  auto resp = client.Do(ctx, req);
  if (!resp) return Unexpected(Errorf("fetch TRaSH banned groups: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299)
    return Unexpected(Errorf("fetch TRaSH banned groups: status %d", resp->status));
  auto decoded = decodeBannedGroupsJSON(resp->body);
  if (!decoded) return Unexpected(Errorf("decode TRaSH banned groups: %w", decoded.error()));
  auto specifications = decodeTRaSHGuideSpecifications(*decoded);
  if (!specifications) return Unexpected(Errorf("decode TRaSH banned groups: %w", specifications.error()));
  return extractTRaSHGuideBannedGroups(*specifications);
}

// A missing or null specifications member gives an empty list, not an error;
// extractTRaSHGuideBannedGroups then refuses it for having no names. A member of the wrong type is
// an error straight away.
Result<std::vector<trashGuideSpecification>> decodeTRaSHGuideSpecifications(const json::Value& document) {
  std::vector<trashGuideSpecification> out;
  if (Error err = json::CheckObject(document, "trackers.trashGuideCustomFormat")) return Unexpected(err);
  const json::Value* specs = json::Find(document, "specifications");
  if (specs == nullptr || specs->is_null()) return out;
  if (!specs->is_array())
    return Unexpected(json::TypeError(*specs, "specifications", "[]trackers.trashGuideSpecification"));
  for (const json::Value& spec : *specs) {
    trashGuideSpecification item;
    if (spec.is_null()) {
      // A null entry becomes an empty specification, which the extraction passes over because its
      // implementation does not match.
      out.push_back(std::move(item));
      continue;
    }
    if (Error err = json::CheckObject(spec, "trackers.trashGuideSpecification")) return Unexpected(err);
    POMEX_RETURN_IF_ERROR(json::ReadInto(spec, "implementation", item.implementation));
    // Without fields the value stays empty and yields no names.
    if (const json::Value* fields = json::Find(spec, "fields"); fields && !fields->is_null()) {
      if (Error err = json::CheckObject(*fields, "trackers.trashGuideFields")) return Unexpected(err);
      POMEX_RETURN_IF_ERROR(json::ReadInto(*fields, "value", item.value));
    }
    out.push_back(std::move(item));
  }
  return out;
}

Result<dynamicBannedGroups> extractTRaSHGuideBannedGroups(const std::vector<trashGuideSpecification>& specifications) {
  std::vector<std::string> names;
  for (const trashGuideSpecification& spec : specifications) {
    if (spec.implementation != "ReleaseGroupSpecification") continue;
    for (std::string& n : trashGuideReleaseGroupNames(spec.value)) names.push_back(std::move(n));
  }
  dynamicBannedGroups out;
  // Merges the names of all specifications, so a group that several patterns mention appears once.
  out.names = normalizedBannedGroupList(names);
  // An empty result has to be an error: as a success it would make the refresh overwrite the
  // previous list with nothing.
  if (out.names.empty()) return Unexpected(errors::New("TRaSH banned groups contained no release groups"));
  for (const std::string& n : out.names) {
    json::Value item = json::Value::object();
    // The guides supply patterns, not records, so a raw item is made for each name, in a form that
    // bannedGroupName can also read.
    item["name"] = n;
    out.raw.push_back(std::move(item));
  }
  return out;
}

// Prefers the full expansion of the pattern into its separate names. Only when that is not
// possible is the pattern stripped of its syntax and taken as one name; a pattern with nothing
// left gives no names.
std::vector<std::string> trashGuideReleaseGroupNames(std::string_view pattern) {
  std::string_view p = strings::TrimSpace(pattern);
  if (p.empty()) return {};
  if (auto expanded = expandTRaSHReleaseGroupPattern(p)) return normalizedBannedGroupList(*expanded);
  std::string stripped = stripTRaSHReleaseGroupPattern(p);
  if (stripped.empty()) return {};
  return {stripped};
}

// Returns nullopt when the pattern does not parse, when it cannot be expanded, or when only blank
// texts come out. A returned list is therefore never empty.
std::optional<std::vector<std::string>> expandTRaSHReleaseGroupPattern(std::string_view pattern) {
  auto parsed = parsePattern(pattern);
  if (!parsed) return std::nullopt;
  auto texts = expandTRaSHReleaseGroupRegexp(*simplifyPattern(*parsed));
  if (!texts) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& t : *texts) {
    std::string_view trimmed = strings::TrimSpace(t);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string stripTRaSHReleaseGroupPattern(std::string_view pattern) {
  // The word-boundary mark has to go first as a pair. Removing only the backslash in the loop
  // below would leave its letter behind and turn \bFoo into bFoo.
  std::string s = strings::ReplaceAll(strings::TrimSpace(pattern), "\\b", "");
  std::string kept;
  for (char c : s)
    if (std::string_view("\\^$()[]|").find(c) == std::string_view::npos) kept.push_back(c);
  // Runs of white space shrink to one space and the ends are trimmed, so ^(Foo  Bar)$ becomes Foo
  // Bar.
  return strings::Join(strings::Fields(kept), " ");
}

}  // namespace pomex::trackers
