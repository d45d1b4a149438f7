/*
 * Hands the application's registries the fixed facts about a group of UNIT3D sites: addresses,
 * torrent-client search rules, image hosts, signature patterns, duplicate-search rules and catalog
 * places. RegisterHome is the way in, and the tables and builder functions above it supply its
 * data, keyed by the site's short id. kHomeSites drives four of the registries (addresses, UNIT3D
 * ids, client rules and catalog), so a site added there reaches them all. Its other facts need
 * rows of their own under exactly the same id. A registry is filled when its pointer is set, so a
 * caller may pass just some of them.
 */
#include "trackers/impl/unit3d/home.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/site_links.h"
#include "services/description/unit3d/unit3d.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_text.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/unit3d/banned_groups.h"
#include "trackers/impl/unit3d/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerdata/sources.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers::impl::unit3d {

namespace {

// Sorted by id.
constexpr std::array kHomeSites = {
    commonhttp::SiteAddress{"A4K", "https://aura4k.net", true, ""},
    commonhttp::SiteAddress{"ACM", "https://eiga.moi", true, ""},
    commonhttp::SiteAddress{"AITHER", "https://aither.cc", true, ""},
    commonhttp::SiteAddress{"BLU", "https://blutopia.cc", true, ""},
    commonhttp::SiteAddress{"CBR", "https://capybarabr.com", true, ""},
    commonhttp::SiteAddress{"DP", "https://darkpeers.org", true, ""},
    commonhttp::SiteAddress{"EMUW", "https://emuwarez.com", true, ""},
    commonhttp::SiteAddress{"FRIKI", "https://frikibar.com", true, ""},
    commonhttp::SiteAddress{"HHD", "https://homiehelpdesk.net", true, ""},
    commonhttp::SiteAddress{"IHD", "https://infinityhd.net", true, ""},
    commonhttp::SiteAddress{"ITT", "https://itatorrents.xyz", true, ""},
    commonhttp::SiteAddress{"LCD", "https://locadora.cc", true, ""},
    commonhttp::SiteAddress{"LDU", "https://theldu.to", true, ""},
    commonhttp::SiteAddress{"LST", "https://lst.gg", true, ""},
    commonhttp::SiteAddress{"LT", "https://lat-team.com", true, ""},
    commonhttp::SiteAddress{"LUME", "https://luminarr.me", true, ""},
    commonhttp::SiteAddress{"MNS", "https://mens.tracker", true, ""},
    commonhttp::SiteAddress{"OE", "https://onlyencodes.cc", true, ""},
    commonhttp::SiteAddress{"OTW", "https://oldtoons.world", true, ""},
    commonhttp::SiteAddress{"PT", "https://portugas.org", true, ""},
    commonhttp::SiteAddress{"PTT", "https://polishtorrent.top", true, ""},
    commonhttp::SiteAddress{"R4E", "https://racing4everyone.eu", true, ""},
    commonhttp::SiteAddress{"RAS", "https://rastastugan.org", true, ""},
    commonhttp::SiteAddress{"RF", "https://reelflix.xyz", true, ""},
    commonhttp::SiteAddress{"RHD", "https://rocket-hd.cc", true, ""},
    commonhttp::SiteAddress{"SAM", "https://samaritano.cc", true, ""},
    commonhttp::SiteAddress{"SHRI", "https://shareisland.org", true, ""},
    commonhttp::SiteAddress{"SP", "https://seedpool.org", true, ""},
    commonhttp::SiteAddress{"STC", "https://skipthecommericals.xyz", true, ""},
    commonhttp::SiteAddress{"TIK", "https://cinematik.net", true, ""},
    commonhttp::SiteAddress{"TLZ", "https://tlzdigital.com", true, ""},
    commonhttp::SiteAddress{"TOS", "https://theoldschool.cc", true, ""},
    commonhttp::SiteAddress{"TTR", "https://torrenteros.org", true, ""},
    commonhttp::SiteAddress{"ULCX", "https://upload.cx", true, ""},
    commonhttp::SiteAddress{"UTP", "https://utp.to", true, ""},
    commonhttp::SiteAddress{"YUS", "https://yu-scene.net", true, ""},
    commonhttp::SiteAddress{"ZNTH", "https://zenithtorrents.org", true, ""},
};

// The pieces of the addresses under which the sites' announce or site URLs run, by which the
// torrent-client search knows a torrent as the site's; the sites not listed are not known so.
struct clientURLFragments {
  // Compared case-sensitively with the ids of kHomeSites in homeClientRules; a row whose id is not
  // there has no effect.
  std::string_view tracker;
  std::vector<std::string> fragments;
};

// Builds a new list on each call, which lets homeClientRules move the fragments out of the rows.
std::vector<clientURLFragments> homeClientURLFragments() {
  return {
      {"ACM", {"https://eiga.moi"}},
      {"AITHER", {"https://aither.cc"}},
      {"BLU", {"https://blutopia.cc"}},
      {"CBR", {"capybarabr.com"}},
      {"DP", {"https://darkpeers.org"}},
      {"HHD", {"https://homiehelpdesk.net"}},
      {"IHD", {"https://infinityhd.net"}},
      {"ITT", {"https://itatorrents.xyz"}},
      {"LCD", {"locadora.cc"}},
      {"LDU", {"theldu.to"}},
      {"LST", {"https://lst.gg"}},
      {"LT", {"https://lat-team.com"}},
      {"LUME", {"https://luminarr.me"}},
      {"MNS", {"https://mens.tracker"}},
      {"OE", {"https://onlyencodes.cc"}},
      {"OTW", {"https://oldtoons.world"}},
      {"PT", {"https://portugas.org"}},
      {"RAS", {"https://rastastugan.org"}},
      {"RF", {"https://reelflix.xyz", "https://reelflix.cc"}},
      {"SAM", {"https://samaritano.cc"}},
      {"SP", {"https://seedpool.org"}},
      {"STC", {"https://skipthecommericals.xyz"}},
      {"TLZ", {"https://tlzdigital.com/"}},
      {"TOS", {"https://theoldschool.cc"}},
      {"TTR", {"https://torrenteros.org"}},
      {"ULCX", {"https://upload.cx"}},
      {"YUS", {"https://yu-scene.net"}},
      {"ZNTH", {"https://zenithtorrents.org"}},
  };
}

// What the torrent-client search knows of each site: a comment naming the site's address gives
// the torrent id after a slash; RF's comments name either of its two addresses.
std::vector<std::pair<std::string_view, config::TrackerClientRules>> homeClientRules() {
  std::vector<std::pair<std::string_view, config::TrackerClientRules>> out;
  // Every site gets a comment rule here, whether or not it has URL fragments; those are joined on
  // by id in the second pass below.
  for (const commonhttp::SiteAddress& site : kHomeSites) {
    config::TrackerClientRules rules;
    rules.commentID = config::ClientCommentID{strings::ToLower(site.defaultBase), R"(/(\d+))"};
    // Replaces the general rule as a whole. The (?:xyz|cc) group does not capture, so the torrent
    // id stays the first group, and the second address is handed over beside the default one.
    if (site.tracker == "RF")
      rules.commentID = config::ClientCommentID{
          strings::ToLower(site.defaultBase), R"((?i)reelflix\.(?:xyz|cc)/torrents/(\d+))", {"https://reelflix.cc"}};
    out.emplace_back(site.tracker, std::move(rules));
  }
  // The temporary list lives until the outer loop ends, so its rows can be changed and moved from.
  // Ids are unique in kHomeSites, so each row's fragments are moved at most once; with a repeated
  // id the second entry would get an emptied vector.
  for (clientURLFragments& row : homeClientURLFragments())
    for (auto& [id, rules] : out)
      if (id == row.tracker) rules.urlFragments = std::move(row.fragments);
  return out;
}

// What of the sites' own the signatures in fetched descriptions carry: BLU's icon around the
// auto-uploader's line, and Aither's note on its internal releases.
void registerSignatures(services::bbcode::SiteLinkRegistry& r) {
  r.RegisterSignature("BLU", {.icons = {"blutopia.cc/favicon.ico", "blutopia.xyz/favicon.ico"}});
  // The two raw strings join into one pattern. The bold title is optional as a whole, and so are
  // the size tags inside it and the closing word "users"; the \s* parts also accept line breaks.
  // The sentence itself has to stand in a [center] block together with nothing but that title.
  r.RegisterSignature(
      "AITHER",
      {.block =
           R"(\[center\]\s*(?:\[b\]\s*(?:\[size=\d+\]\s*)?Aither\s*(?:\[/size\]\s*)?\[/b\]\s*)?)"
           R"(This is an internal release which was first released exclusively on Aither\.\s*Cheers to all the Aither(?:\s+users)?\s*\[/center\])"});
}

// The sites with image-host rules of their own: LST and RF each own a host that takes over when
// their settings choose it.
struct siteImageHosts {
  // The id under which RegisterHome registers the hosts.
  std::string_view tracker;
  imagehostpolicy::TrackerHosts hosts;
};

std::vector<siteImageHosts> homeImageHosts() {
  using imagehostpolicy::OwnHostUse;
  // A row names either the hosts the site accepts or the host it owns together with when that one
  // is used; the fields left out keep the defaults of TrackerHosts.
  return {
      {"A4K", {.accepted = {"onlyimage", "imgbox", "ptscreens", "imgbb", "imgur", "postimg"}}},
      {"LST", {.owned = {"lostimg"}, .ownHostUse = OwnHostUse::WhenHostingEnabled}},
      {"OE", {.accepted = {"imgbox", "imgbb", "onlyimage", "ptscreens", "passtheimage"}}},
      {"RF", {.owned = {"reelflix"}, .ownHostUse = OwnHostUse::WhenChosen}},
      {"STC", {.accepted = {"imgbox", "imgbb"}}},
  };
}

// The sites' places in the preferred order of trackers (shared with the other trackers' homes).
constexpr std::array<std::pair<std::string_view, int64_t>, 10> kHomePriorities = {{
    {"AITHER", 1},
    {"ULCX", 2},
    {"LST", 3},
    {"BLU", 4},
    {"OE", 5},
    {"RF", 10},
    {"OTW", 11},
    {"YUS", 12},
    {"DP", 13},
    {"SP", 14},
}};

}  // namespace

// Each pointer in r is tested before use, and a null one just skips its part. Most parts stand
// alone, but the two catalog loops at the end must keep their order.
void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.bannedGroups) RegisterBannedGroups(*r.bannedGroups);
  if (r.sites)
    for (const commonhttp::SiteAddress& site : kHomeSites) r.sites->Register(site);
  if (r.torrentSources) {
    r.torrentSources->Register("ACM", {"AsianCinema"});
    r.torrentSources->Register("TOS", {"TheOldSchool"});
  }
  if (r.dupeSearches) {
    // Passes the factory itself, once for the whole UNIT3D kind and not per site; the filter rules
    // that follow are registered per id.
    r.dupeSearches->RegisterUnit3D(NewDupeSearch);
    for (auto& [id, rules] : DupeFilterRules()) r.dupeSearches->RegisterFilterRules(id, std::move(rules));
  }
  // Works on a list built for this call, so the host lists can be moved into the registry.
  if (r.imageHosts)
    for (siteImageHosts& site : homeImageHosts()) r.imageHosts->Register(site.tracker, std::move(site.hosts));
  if (r.audioPolicies) r.audioPolicies->Register("AITHER", {.accepted = {"english"}});
  // CBR lists torrents awaiting moderation apart; its duplicate search reads them too.
  if (r.lookupSources) r.lookupSources->Register("CBR", {.searchesPending = true});
  // Descriptions fetched from any UNIT3D site: the text without its images, and its screenshots.
  if (r.lookupSources) {
    namespace described = services::description::unit3d;
    // Two separate cleaners, one for the text and one for the images. Both take the fetched text
    // and the site's base address, and both results pass through CleanedFrom so that they reach
    // the registry in the same form.
    r.lookupSources->RegisterUnit3DCleaners(
        [](std::string_view text, std::string_view base) {
          return trackerdata::CleanedFrom(described::CleanDescriptionBody(text, base));
        },
        [](std::string_view text, std::string_view base) {
          return trackerdata::CleanedFrom(described::CleanDescriptionImages(text, base));
        });
  }
  // ACM keeps a description builder group of its own.
  if (r.descriptionTexts) r.descriptionTexts->Set("ACM", {.overrideGroup = "acm"});
  if (r.bannedGroups) RegisterPublishedBannedGroups(*r.bannedGroups);
  // Marks the same sites that were registered with addresses above, so the two registries agree on
  // which ids exist.
  if (r.unit3dIDs)
    for (const commonhttp::SiteAddress& site : kHomeSites) r.unit3dIDs->Set(site.tracker, true);
  if (r.siteLinks) registerSignatures(*r.siteLinks);
  if (r.clientRules)
    for (auto& [id, rules] : homeClientRules()) r.clientRules->Register(id, std::move(rules));
  if (r.catalog) {
    // Gives every site a catalog entry first, including those without a place in kHomePriorities.
    for (const commonhttp::SiteAddress& site : kHomeSites) r.catalog->Set(site.tracker, {.kind = kKindUnit3D});
    // Sets the ten placed sites a second time, now with their priority. The kind is repeated so
    // that the entry is complete by itself, and the loop comes last so that the entry with the
    // priority is the final one written.
    for (const auto& [id, place] : kHomePriorities) r.catalog->Set(id, {.kind = kKindUnit3D, .priority = place});
  }
}

}  // namespace pomex::trackers::impl::unit3d
