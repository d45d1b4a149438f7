/*
 * Enters MTV's rules and hooks into the registries the caller passes: banned groups, login, site
 * address, dupe search, image hosts, metadata and audio policies, and client rules. Each registry
 * pointer may be null and is then skipped, so a caller can fill just the ones it has. The entries
 * share the key "MTV", which ties together what the separate registries hold on this tracker. No
 * step reads the result of an earlier one.
 */
#include "trackers/impl/mtv/home.h"

#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "languageutil/audio_policy.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/mtv/adapter.h"
#include "trackers/impl/mtv/dupe.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::mtv {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {
    "[Oj]",    "BiTOR",  "DepraveD", "SPDVD",    "TEKNO3D", "3LT0N", "4K4U",       "4yEo",        "AFG",    "AniHLS",
    "AnimeRG", "AniURL", "AOC",      "AROMA",    "ASW",     "aXXo",  "BakedFish",  "BONE",        "bonkai", "C4K",
    "Cleo",    "CM8",    "CrEwSaDe", "d3g",      "DDR",     "DE3PM", "DeadFish",   "DeeJayAhmed", "DNL",    "ELiTE",
    "EMBER",   "eSc",    "ETHD",     "ETRG",     "EVO",     "EZTV",  "FaNGDiNG0",  "FGT",         "fenix",  "FRDS",
    "FROZEN",  "FUM",    "GalaxyRG", "GalaxyTV", "GERMini", "Grym",  "GrymLegacy", "HAiKU",       "HD2DVD"};

// Torrents found in a client with pieces this long at most are the ones the site prefers.
constexpr int64_t kPreferredMaxPieceLength = 8388608;

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  // The array has static storage, so it outlives any registry that keeps views into it.
  if (r.bannedGroups) r.bannedGroups->Register("MTV", kBannedGroups);
  if (r.authSpecs) {
    // The shared spec is the starting point, and the changes below must come before the move into
    // the registry, because spec must not be relied on afterwards.
    trackerauth::TrackerSpec spec = trackerauth::APIKeyCookiesLoginSpec("MTV");
    spec.notes = {"API key covers Torznab/search; cookies/login cover upload authkey."};
    spec.apiKeyOnlyMessage =
        "API key covers Torznab/search; imported cookies or login credentials required for upload auth";
    // The stored cookies reach the upload authkey without a login.
    spec.apiKeyWithCookiesConfigures = true;
    r.authSpecs->Register(std::move(spec));
  }
  // The lambda captures nothing, so it can be kept for the life of the program; context, settings
  // and database path arrive with each login call.
  if (r.accountLogins)
    r.accountLogins->Register("MTV", [](const Context& ctx, const config::TrackerConfig& tc, const std::string& db,
                                        const api::TrackerAuthLoginRequest& req) {
      return ResolveSessionForTrackerAuthLogin(ctx, tc, db, req);
    });
  if (r.sites) r.sites->Register({"MTV", "https://www.morethantv.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("MTV", {"MTV"});
  if (r.dupeSearches) {
    // The search and its filter rules are separate entries under one key, so a rename has to
    // change both.
    r.dupeSearches->Register("MTV", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("MTV", DupeFilterRules());
  }
  if (r.imageHosts) r.imageHosts->Register("MTV", {.accepted = {"imgbox", "imgbb"}});
  if (r.metadataPolicies)
    r.metadataPolicies->Register(
        "MTV", {true,
                {{"any", {"tmdb", "imdb"}, ""},
                 {"tv", {"tvdb_title"}, "", "missing required TVDB series title for MTV TV upload"}}});
  if (r.audioPolicies) r.audioPolicies->Register("MTV", {.refusesBloat = true});
  // PreferMTV is read through a callback from the settings passed at call time, not copied at
  // registration. The piece limit is 8388608 bytes, which is 8 * 1024 * 1024, or 8 MiB.
  if (r.clientRules)
    r.clientRules->Register(
        "MTV",
        {.piecePreference = config::ClientPiecePreference{"MTV", kPreferredMaxPieceLength,
                                                          [](const config::TrackerConfig& tc) { return tc.PreferMTV; }},
         .urlFragments = {"tracker.morethantv"}});
  if (r.catalog) r.catalog->Set("MTV", {});
}

}  // namespace pomex::trackers::impl::mtv
