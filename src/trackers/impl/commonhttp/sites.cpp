#include "trackers/impl/commonhttp/sites.h"

#include <array>
#include <string>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

// Sorted by id. The three AvistaZ-family sites share one announce host each.
constexpr std::array kSites = {
    SiteAddress{"A4K", "https://aura4k.net", true, ""},
    SiteAddress{"ACM", "https://eiga.moi", true, ""},
    SiteAddress{"AITHER", "https://aither.cc", true, ""},
    SiteAddress{"ANT", "https://anthelion.me", true, ""},
    SiteAddress{"AR", "https://alpharatio.cc", true, ""},
    SiteAddress{"ASC", "https://cliente.amigos-share.club", true, ""},
    SiteAddress{"AZ", "https://avistaz.to", true, "https://tracker.avistaz.to/announce"},
    SiteAddress{"BHD", "https://beyond-hd.me", true, ""},
    SiteAddress{"BHDTV", "https://www.bit-hdtv.com", true, ""},
    SiteAddress{"BJS", "https://bj-share.info", true, ""},
    SiteAddress{"BLU", "https://blutopia.cc", true, ""},
    SiteAddress{"BT", "https://brasiltracker.org", true, ""},
    SiteAddress{"BTN", "https://broadcasthe.net", true, ""},
    SiteAddress{"CBR", "https://capybarabr.com", true, ""},
    SiteAddress{"CZ", "https://cinemaz.to", true, "https://tracker.cinemaz.to/announce"},
    SiteAddress{"CZT", "https://czteam.pro", true, ""},
    SiteAddress{"DC", "https://digitalcore.club", true, ""},
    SiteAddress{"DP", "https://darkpeers.org", true, ""},
    SiteAddress{"EMUW", "https://emuwarez.com", true, ""},
    SiteAddress{"FF", "https://funfile.org", true, ""},
    SiteAddress{"FL", "https://filelist.io", true, ""},
    SiteAddress{"FRIKI", "https://frikibar.com", true, ""},
    SiteAddress{"GPW", "https://greatposterwall.com", true, ""},
    SiteAddress{"HDB", "https://hdbits.org", true, ""},
    SiteAddress{"HDS", "https://hd-space.org", true, ""},
    SiteAddress{"HDT", "https://hd-torrents.net", true, ""},
    SiteAddress{"HHD", "https://homiehelpdesk.net", true, ""},
    SiteAddress{"IHD", "https://infinityhd.net", true, ""},
    SiteAddress{"IS", "https://immortalseed.me", true, ""},
    SiteAddress{"ITT", "https://itatorrents.xyz", true, ""},
    SiteAddress{"LCD", "https://locadora.cc", true, ""},
    SiteAddress{"LDU", "https://theldu.to", true, ""},
    SiteAddress{"LST", "https://lst.gg", true, ""},
    SiteAddress{"LT", "https://lat-team.com", true, ""},
    SiteAddress{"LUME", "https://luminarr.me", true, ""},
    SiteAddress{"MNS", "https://mens.tracker", true, ""},
    SiteAddress{"MTV", "https://www.morethantv.me", true, ""},
    SiteAddress{"NBL", "https://nebulance.io", true, ""},
    SiteAddress{"OE", "https://onlyencodes.cc", true, ""},
    SiteAddress{"OTW", "https://oldtoons.world", true, ""},
    SiteAddress{"PHD", "https://privatehd.to", true, "https://tracker.privatehd.to/announce"},
    SiteAddress{"PT", "https://portugas.org", true, ""},
    SiteAddress{"PTP", "https://passthepopcorn.me", true, ""},
    SiteAddress{"PTS", "https://www.ptskit.org", true, ""},
    SiteAddress{"PTT", "https://polishtorrent.top", true, ""},
    SiteAddress{"R4E", "https://racing4everyone.eu", true, ""},
    SiteAddress{"RAS", "https://rastastugan.org", true, ""},
    SiteAddress{"RF", "https://reelflix.xyz", true, ""},
    SiteAddress{"RHD", "https://rocket-hd.cc", true, ""},
    SiteAddress{"RTF", "https://retroflix.club", true, ""},
    SiteAddress{"SAM", "https://samaritano.cc", true, ""},
    SiteAddress{"SHRI", "https://shareisland.org", true, ""},
    SiteAddress{"SP", "https://seedpool.org", true, ""},
    SiteAddress{"SPD", "https://speedapp.io", true, ""},
    SiteAddress{"STC", "https://skipthecommericals.xyz", true, ""},
    SiteAddress{"THR", "https://www.torrenthr.org", true, ""},
    SiteAddress{"TIK", "https://cinematik.net", true, ""},
    SiteAddress{"TL", "https://www.torrentleech.org", true, ""},
    SiteAddress{"TLZ", "https://tlzdigital.com", true, ""},
    SiteAddress{"TOS", "https://theoldschool.cc", true, ""},
    SiteAddress{"TTR", "https://torrenteros.org", true, ""},
    SiteAddress{"TVC", "https://tvchaosuk.com", true, ""},
    SiteAddress{"ULCX", "https://upload.cx", true, ""},
    SiteAddress{"UTP", "https://utp.to", true, ""},
    SiteAddress{"YUS", "https://yu-scene.net", true, ""},
    SiteAddress{"ZNTH", "https://zenithtorrents.org", true, ""},
};

bool isHTTPURL(std::string_view url) {
  return (strings::HasPrefix(url, "https://") && url.size() > 8) || (strings::HasPrefix(url, "http://") && url.size() > 7);
}

}  // namespace

const SiteAddress* Site(std::string_view tracker) {
  std::string id = NormalizeTrackerID(tracker);
  for (const SiteAddress& s : kSites)
    if (s.tracker == id) return &s;
  return nullptr;
}

std::string BaseURL(std::string_view tracker, std::string_view configuredURL) {
  const SiteAddress* site = Site(tracker);
  std::string_view fallback = site ? site->defaultBase : std::string_view();
  if (site && !site->urlOverride) return std::string(fallback);
  return ConfiguredBaseURL(configuredURL, fallback);
}

std::string ConfiguredBaseURL(std::string_view configuredURL, std::string_view fallback) {
  std::string_view configured = strings::TrimRight(strings::TrimSpace(configuredURL), "/");
  if (isHTTPURL(configured)) return std::string(configured);
  return std::string(strings::TrimRight(strings::TrimSpace(fallback), "/"));
}

std::string HostOf(std::string_view url) {
  auto u = web::ParseURL(strings::TrimSpace(url));
  return u ? strings::ToLower(u->host) : std::string();
}

std::string JoinURL(std::string_view base, std::string_view path) {
  std::string out(strings::TrimRight(base, "/"));
  if (path.empty()) return out;
  if (path.front() != '/') out += '/';
  out += path;
  return out;
}

std::string_view DefaultAnnounceURL(std::string_view tracker) {
  const SiteAddress* site = Site(tracker);
  return site ? site->announce : std::string_view();
}

namespace {
constexpr std::array kAZFamilySites = {
    AZFamilySite{"AZ", "AvistaZ", "943", "3773"},
    AZFamilySite{"CZ", "CinemaZ", "938", "1594"},
    AZFamilySite{"PHD", "PrivateHD", "415", "1448"},
};
}  // namespace

const AZFamilySite& AZFamilySiteFor(std::string_view tracker) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  for (const auto& row : kAZFamilySites)
    if (row.name == id) return row;
  return kAZFamilySites[0];
}

}  // namespace pomex::trackers::impl::commonhttp
