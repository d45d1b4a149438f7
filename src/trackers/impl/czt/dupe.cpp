/*
 * Asks the site's JSON API for torrents that match a release and turns the reply, whatever its
 * shape, into duplicate entries. SearchCZT checks the passkey and the query before it sends its
 * one request, then hands the parsed reply to cztResultItems and each item found there to
 * cztEntry. The items are pointers into the parsed reply, so the reply must stay alive until the
 * last entry is built. A missing passkey or title ends in a skip note, while a failed request, a
 * bad status or an unknown shape ends in an error.
 */
#include "trackers/impl/czt/dupe.h"

#include "base/format.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "trackers/impl/czt/adapter.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::impl::czt {

using dupechecking::firstPresent;
using dupechecking::fnSiteHandler;
using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteEnvFromDeps;
using dupechecking::siteSearchEnv;
using dupechecking::skipSearch;
using dupechecking::trackerCfg;

// The order sets the preference: with the release name "Example.2020.1080p" and the title
// "Example", the fuller release name is searched. A name of blanks only counts as absent.
std::string cztSearchQuery(const api::PreparedMetadata& m) {
  for (std::string_view s : {std::string_view(m.SceneName), std::string_view(m.ReleaseName),
                             std::string_view(m.Release.Title), std::string_view(m.Filename)}) {
    if (!strings::TrimSpace(s).empty()) return std::string(strings::TrimSpace(s));
  }
  return "";
}

// Calls itself to unwrap nested replies. The pointers it returns point into v and are valid only
// while v lives and is not changed.
std::optional<std::vector<const json::Value*>> cztResultItems(const json::Value& v) {
  std::vector<const json::Value*> out;
  // An empty array gives an empty list, not nullopt, so it means "no duplicates" and not a broken
  // reply.
  if (v.is_array()) {
    for (const auto& e : v) out.push_back(&e);
    return out;
  }
  if (!v.is_object() || v.empty()) return std::nullopt;
  // A key whose value holds no list does not end the search: in {"data":"x","results":[...]} the
  // string under "data" gives nullopt and "results" is tried next.
  for (const char* key : {"data", "results", "torrents", "response"}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    if (auto inner = cztResultItems(*it)) return inner;
  }
  // With no list under a known key, the object is taken as a map from id to item, such as
  // {"5":{...},"6":{...}}. A single value that is no object, such as "status":"ok", rejects the
  // whole reply.
  for (const auto& [k, val] : v.items()) {
    if (!val.is_object()) return std::nullopt;
    out.push_back(&val);
  }
  return out;
}

std::optional<api::DupeEntry> cztEntry(const json::Value& item) {
  if (!item.is_object()) return std::nullopt;
  // The first key that is present decides, even when its value is empty: {"name":"","title":"G"}
  // yields no entry.
  std::string name = commonhttp::StringFromAny(
      firstPresent(item, {"name", "Name", "torrent_name", "torrentName", "torrentname", "release_name", "releaseName",
                          "title", "Title", "filename", "fileName"}));
  if (name.empty()) return std::nullopt;
  api::DupeEntry e;
  e.Name = name;
  e.ID = commonhttp::StringFromAny(firstPresent(item, {"id", "ID", "torrent_id", "torrentId", "torrentid"}));
  e.Link = commonhttp::StringFromAny(firstPresent(item, {"url", "URL", "details_url", "detailsUrl", "link"}));
  setSizeFromAny(e, firstPresent(item, {"size", "Size", "size_bytes", "sizeBytes"}));
  return e;
}


Result<SearchResult> SearchCZT(const Context& ctx, const siteSearchEnv& env, const api::PreparedMetadata& m,
                               std::string_view baseURL) {
  auto [tc, found] = trackerCfg("CZT", env.cfg);
  std::string passkey(strings::TrimSpace(tc.Passkey));
  // Blanks around the passkey were trimmed above, so a setting of spaces only is skipped like a
  // missing one.
  if (!found || passkey.empty()) return skipSearch("missing passkey for tracker");
  std::string query = cztSearchQuery(m);
  if (query.empty()) return skipSearch("missing title for CZT dupe search");
  if (!env.http) return Unexpected(Errorf("CZT search failed: %s", "no HTTP client"));
  std::string base(strings::TrimRight(strings::TrimSpace(baseURL), "/"));
  if (base.empty()) base = endpoints::Base(kSiteEndpoint);
  auto reply = commonhttp::GetJSONAny(ctx, *env.http, base + "/api.php",
                                      {{"action", {"search-torrents"}},
                                       {"type", {"name"}},
                                       {"query", {query}},
                                       {"passkey", {passkey}},
                                       {"incldead", {"1"}}},
                                      {});
  if (!reply) {
    // Checked first so that a request broken off by cancellation is reported as cancelled and not
    // as a site failure.
    if (auto err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
    // The passkey rides in the address, so the cause is redacted before it leaves.
    std::string cause = strings::ReplaceAll(redaction::RedactValue(reply.error().Message()), passkey, "[REDACTED]");
    return Unexpected(Errorf("CZT search failed: %s", cause));
  }
  if (auto err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  if (reply->status < 200 || reply->status > 299)
    return Unexpected(Errorf("CZT search failed: HTTP status %d", reply->status));
  // Caught here because cztResultItems would answer null with nullopt and the message would speak
  // of the shape instead.
  if (reply->value.is_null()) return Unexpected(Errorf("CZT search failed: empty response"));
  auto items = cztResultItems(reply->value);
  if (!items) return Unexpected(Errorf("CZT search failed: unexpected response shape"));
  SearchResult out;
  for (const json::Value* item : *items) {
    // A cancelled search stops between items and drops what it built.
    if (auto err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
    // Items without a usable name are dropped silently, so a filled list can still give no
    // entries.
    if (auto e = cztEntry(*item)) out.entries.push_back(std::move(*e));
  }
  return out;
}

HandlerPtr NewDupeSearch(const HandlerDeps& deps) {
  siteSearchEnv env = siteEnvFromDeps(deps);
  // The handler holds its own copy of env because it is called after this function has returned.
  // It leaves baseURL at its default.
  return std::make_shared<fnSiteHandler>(
      [env](const Context& ctx, const api::PreparedMetadata& m, const std::string&) { return SearchCZT(ctx, env, m); });
}

}  // namespace pomex::trackers::impl::czt
