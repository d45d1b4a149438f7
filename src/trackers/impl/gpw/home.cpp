/*
 * Enters GPW's fixed facts into the registries the rest of the program reads, from banned groups
 * and site address to accepted image hosts and the dupe search. Every entry is filed under the
 * same "GPW" key, which is what ties them together. Each registry is optional: a null pointer
 * skips that entry and leaves the others unaffected.
 */
#include "trackers/impl/gpw/home.h"

#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "services/bbcode/finalize.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/gpw/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::gpw {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {
    "YIFY",    "NOIVTC",        "nSD",           "OFT",       "pahe.in", "PlaySD",      "playXD",  "PRODJi",
    "PSA",     "QaS",           "Ranger",        "RAPiDCOWS", "RARBG",   "Raze",        "RCDiVX",  "RDN",
    "Reaktor", "REsuRRecTioN",  "RMTeam",        "ROBOTS",    "rubix",   "SANTi",       "ShAaNiG", "SHUTTERSHIT",
    "Sicario", "SM737",         "SpaceFish",     "SPASM",     "SSA",     "STUTTERSHIT", "SWTYBLZ", "TBS",
    "Telly",   "TERMiNAL",      "TGx",           "TM",        "topaz",   "TSP",         "TSPxL",   "UnKn0wn",
    "URANiME", "UTR",           "VipapkStudios", "ViSION",    "WAF",     "Wardevil",    "x0r",     "xRed",
    "XS",      "YakuboEncodes", "YTS",           "YuiSubs",   "ZKBL",    "ZmN"};

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // Drops the sup, sub and list markup and rewrites alignment tags: "[left]x[/left][sub]y[/sub]"
  // comes out as "[align=left]x[/align]y", with the text inside the removed tag kept.
  return {bb::removeSup, bb::removeSub, bb::convertToAlign, bb::removeList, bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  // The array and its strings have static storage, so they stay valid however long the registry
  // holds on to them.
  if (r.bannedGroups) r.bannedGroups->Register("GPW", kBannedGroups);
  if (r.sites) r.sites->Register({"GPW", "https://greatposterwall.com", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("GPW", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("GPW", {"GreatPosterWall"});
  // Hands over the function itself, so a handler is made when it is called with its dependencies
  // and not at registration.
  if (r.dupeSearches) r.dupeSearches->Register("GPW", NewDupeSearch);
  if (r.imageHosts)
    r.imageHosts->Register("GPW", {.accepted = {"kshare", "pixhost", "pterclub", "ilikeshots", "imgbox"}});
  if (r.catalog) r.catalog->Set("GPW", {});
  if (r.clientRules) r.clientRules->Register("GPW", {.urlFragments = {"https://greatposterwall.com"}});
}

}  // namespace pomex::trackers::impl::gpw
