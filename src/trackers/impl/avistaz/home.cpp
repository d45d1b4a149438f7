#include "trackers/impl/avistaz/home.h"

#include <array>

#include "config/tracker_client_rules.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/avistaz/dupe.h"
#include "trackers/impl/avistaz/rules.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::avistaz {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kPHDBannedGroups[] = {
    "YIFY",   "SMAHAWUG", "NoGroup",  "BiTOR", "DepraveD", "SPDVD", "TEKNO3D",  "3LT0N",       "4K4U", "4yEo",   "AFG",
    "AniHLS", "AnimeRG",  "AniURL",   "AOC",   "AROMA",    "ASW",   "aXXo",     "BakedFish",   "BONE", "bonkai", "C4K",
    "Cleo",   "CM8",      "CrEwSaDe", "d3g",   "DDR",      "DE3PM", "DeadFish", "DeeJayAhmed", "DNL"};

// One web application on three sites, each with its own announce host.
constexpr std::array kHomeSites = {
    commonhttp::SiteAddress{"AZ", "https://avistaz.to", true, "https://tracker.avistaz.to/announce"},
    commonhttp::SiteAddress{"CZ", "https://cinemaz.to", true, "https://tracker.cinemaz.to/announce"},
    commonhttp::SiteAddress{"PHD", "https://privatehd.to", true, "https://tracker.privatehd.to/announce"},
};

// The "source" tag of each site's torrents.
constexpr std::array<std::string_view, 3> kTorrentSources = {"AvistaZ", "CinemaZ", "PrivateHD"};

// The piece of each site's announce address by which a torrent client's torrent is known as the site's.
constexpr std::array<std::string_view, 3> kClientURLFragments = {"tracker.avistaz.to", "tracker.cinemaz.to",
                                                                 "tracker.privatehd"};

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.bannedGroups) r.bannedGroups->Register("PHD", kPHDBannedGroups);
  if (r.authSpecs)
    for (const commonhttp::SiteAddress& site : kHomeSites)
      r.authSpecs->Register(trackerauth::CookiesSpec(std::string(site.tracker)));
  if (r.sites)
    for (const commonhttp::SiteAddress& site : kHomeSites) r.sites->Register(site);
  if (r.torrentSources)
    for (size_t i = 0; i < kHomeSites.size(); ++i)
      r.torrentSources->Register(kHomeSites[i].tracker,
                                 {std::string(kTorrentSources[i]), std::string(kHomeSites[i].announce)});
  if (r.metadataPolicies) {
    // The same ids serve every site of the family.
    const TrackerMetadataPolicy ids{true,
                                    {{"movie", {"tmdb_id_only", "imdb_id_only"}, ""},
                                     {"tv", {"tmdb_id_only", "imdb_id_only", "tvdb_id_only"}, ""}}};
    for (const commonhttp::SiteAddress& site : kHomeSites) r.metadataPolicies->Register(site.tracker, ids);
  }
  if (r.dupeSearches) {
    r.dupeSearches->Register("AZ", NewDupeSearch);
    r.dupeSearches->Register("CZ", NewDupeSearch);
    r.dupeSearches->Register("PHD", NewDupeSearch);
  }
  if (r.ruleTraits) {
    // The family's own rules replace the generic rule set on every site.
    const OwnRulesFunc own = [](std::string_view id, const api::PreparedMetadata& meta, int64_t currentYear) {
      return evaluateAZFamilyRules(id, meta, currentYear);
    };
    for (const commonhttp::SiteAddress& site : kHomeSites) r.ruleTraits->Set(site.tracker, {.ownRules = own});
  }
  if (r.catalog)
    for (const commonhttp::SiteAddress& site : kHomeSites) r.catalog->Set(site.tracker, {});
  if (r.clientRules)
    for (size_t i = 0; i < kHomeSites.size(); ++i)
      r.clientRules->Register(kHomeSites[i].tracker, {.urlFragments = {std::string(kClientURLFragments[i])}});
}

}  // namespace pomex::trackers::impl::avistaz
