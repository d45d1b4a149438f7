#include "trackers/impl/bhd/home.h"

#include "base/strings.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/banned_groups.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/bhd/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerdata/lookups.h"
#include "trackers/trackerdata/sources.h"
#include "trackers/catalog.h"

namespace pomex::trackers::impl::bhd {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {
    "YIFY",  "GalaxyRG", "GalaxyTV", "GERMini", "Grym",    "GrymLegacy", "HAiKU",   "HD2DVD",  "HDHub4u", "HDTime",
    "Hi10",  "HiQVE",    "iHYTECH",  "ION10",   "iPlanet", "JIVE",       "Judas",   "KiNGDOM", "LAMA",    "Leffe",
    "LiGaS", "LOAD",     "LycanHD",  "MeGusta", "MezRips", "mHD",        "MkvCage", "MkvHub",  "mSD",     "MySiLU"};

// The API key and the RSS key, each at least this long, the lookup needs both.
constexpr size_t kMinKeyLength = 25;

bool lookupConfigured(const config::TrackerConfig& tc) {
  return strings::TrimSpace(tc.APIKey).size() >= kMinKeyLength &&
         strings::TrimSpace(tc.BhdRSSKey).size() >= kMinKeyLength;
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.bannedGroups) r.bannedGroups->Register("BHD", kBannedGroups);
  if (r.sites) r.sites->Register({"BHD", "https://beyond-hd.me", true, ""});
  if (r.lookupSources)
    r.lookupSources->Register("BHD", {.lookup = trackerdata::kBHDLookup, .configured = lookupConfigured});
  if (r.torrentSources) r.torrentSources->Register("BHD", {"BHD"});
  if (r.dupeSearches) {
    r.dupeSearches->Register("BHD", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("BHD", DupeFilterRules());
  }
  if (r.imageHosts) r.imageHosts->Register("BHD", {.accepted = {"imgbox", "imgbb", "pixhost", "bhd", "bam"}});
  if (r.metadataPolicies) r.metadataPolicies->Register("BHD", {true, {{"movie", {"imdb"}, ""}}});
  // Its place in the preferred order of trackers.
  if (r.catalog) r.catalog->Set("BHD", {.priority = 7});
}

}  // namespace pomex::trackers::impl::bhd
