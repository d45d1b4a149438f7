/*
 * Enters what the program keeps about the NBL tracker into the registries it is handed: banned
 * groups, site address, torrent source, dupe search, metadata policy, description text, catalog
 * entry and client rule. The entries share the key "NBL", the same name the dupe search uses to
 * look up its settings.
 */
#include "trackers/impl/nbl/home.h"

#include "config/tracker_client_rules.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_text.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/nbl/dupe.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::nbl {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {
    "Anime Time", "Mr.Deadpool", "project-gxs", "Tenrai-Sensei", "YIFY",         "fenix",      "FRDS",       "FROZEN",
    "FUM",        "GalaxyRG",    "GalaxyTV",    "GERMini",       "Grym",         "GrymLegacy", "HAiKU",      "HD2DVD",
    "HDHub4u",    "HDTime",      "Hi10",        "HiQVE",         "iHYTECH",      "ION10",      "iPlanet",    "JIVE",
    "Judas",      "KiNGDOM",     "LAMA",        "Leffe",         "LiGaS",        "LOAD",       "LycanHD",    "MeGusta",
    "MezRips",    "mHD",         "MkvCage",     "MkvHub",        "mSD",          "MySiLU",     "NemDiggers", "neoHEVC",
    "nHD",        "nickarad",    "nikt0",       "NhaNc3",        "NOIVTC",       "nSD",        "OFT",        "pahe.in",
    "PlaySD",     "playXD",      "PRODJi",      "PSA",           "QaS",          "Ranger",     "RAPiDCOWS",  "RARBG",
    "Raze",       "RCDiVX",      "RDN",         "Reaktor",       "REsuRRecTioN", "RMTeam",     "ROBOTS",     "rubix",
    "SANTi",      "ShAaNiG",     "SHUTTERSHIT"};

}  // namespace

// A null registry is passed over, so a caller may fill just some of them; the entries don't depend
// on each other's order.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.bannedGroups) r.bannedGroups->Register("NBL", kBannedGroups);
  if (r.sites) r.sites->Register({"NBL", "https://nebulance.io", true, ""});
  if (r.torrentSources) r.torrentSources->Register("NBL", {"NBL"});
  // The factory is registered, not a handler, so a handler exists only once NewDupeSearch is
  // called with its dependencies.
  if (r.dupeSearches) r.dupeSearches->Register("NBL", NewDupeSearch);
  // Names the TVmaze id for "tv", the same id the dupe search tries first.
  if (r.metadataPolicies) r.metadataPolicies->Register("NBL", {true, {{"tv", {"tvmaze"}, ""}}});
  if (r.descriptionTexts) r.descriptionTexts->Set("NBL", {.stripsOwnSignature = true});
  if (r.catalog) r.catalog->Set("NBL", {});
  if (r.clientRules) r.clientRules->Register("NBL", {.urlFragments = {"tracker.nebulance"}});
}

}  // namespace pomex::trackers::impl::nbl
