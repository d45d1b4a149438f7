// Trackers recognised from a found torrent's announce URLs (host fragments) and its comment (the
// torrent's page address, read by a per-tracker pattern), and the tracker priority.
#include <mutex>

#include "base/regex.h"
#include "base/strings.h"
#include "clients/internal.h"
#include "config/tracker_client_rules.h"
#include "trackers/catalog.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::clients::internal {

namespace {

// Pieces of the host names under which each tracker's announce or site URLs run: the trackers'
// own addresses.
const std::map<std::string, std::vector<std::string>>& trackerURLFragments() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"acm", {"https://eiga.moi"}},
      {"aither", {"https://aither.cc"}},
      {"ant", {"tracker.anthelion.me"}},
      {"ar", {"tracker.alpharatio"}},
      {"asc", {"amigos-share.club"}},
      {"az", {"tracker.avistaz.to"}},
      {"bhd", {"https://beyond-hd.me", "tracker.beyond-hd.me"}},
      {"bjs", {"tracker.bj-share.info"}},
      {"blu", {"https://blutopia.cc"}},
      {"bt", {"t.brasiltracker.org"}},
      {"btn", {"https://broadcasthe.net", "https://landof.tv", "https://backup.landof.tv", "landof.tv/"}},
      {"cbr", {"capybarabr.com"}},
      {"cz", {"tracker.cinemaz.to"}},
      {"czt", {"tracker.czteam.club"}},
      {"dc", {"tracker.digitalcore.club", "trackerprxy.digitalcore.club"}},
      {"dp", {"https://darkpeers.org"}},
      {"ff", {"tracker.funfile.org"}},
      {"fl", {"tracker.filelist", "reactor.filelist.io"}},
      {"gpw", {"https://greatposterwall.com"}},
      {"hdb", {"https://hdbits.org"}},
      {"hds", {"hd-space.pw"}},
      {"hdt", {"https://hd-torrents.net"}},
      {"hhd", {"https://homiehelpdesk.net"}},
      {"ihd", {"https://infinityhd.net"}},
      {"is", {"https://immortalseed.me"}},
      {"itt", {"https://itatorrents.xyz"}},
      {"lcd", {"locadora.cc"}},
      {"ldu", {"theldu.to"}},
      {"lst", {"https://lst.gg"}},
      {"lt", {"https://lat-team.com"}},
      {"lume", {"https://luminarr.me"}},
      {"mns", {"https://mens.tracker"}},
      {"mtv", {"tracker.morethantv"}},
      {"nbl", {"tracker.nebulance"}},
      {"oe", {"https://onlyencodes.cc"}},
      {"otw", {"https://oldtoons.world"}},
      {"phd", {"tracker.privatehd"}},
      {"pt", {"https://portugas.org"}},
      {"ptp", {"passthepopcorn.me"}},
      {"pts", {"https://www.ptskit.org"}},
      {"ras", {"https://rastastugan.org"}},
      {"rf", {"https://reelflix.xyz", "https://reelflix.cc"}},
      {"rtf", {"peer.retroflix"}},
      {"sam", {"https://samaritano.cc"}},
      {"sp", {"https://seedpool.org"}},
      {"spd", {"ramjet.speedapp.io", "ramjet.speedapp.to", "ramjet.speedappio.org"}},
      {"stc", {"https://skipthecommericals.xyz"}},
      {"thr", {"torrenthr"}},
      {"tl", {"tracker.torrentleech", "tracker.tleechreload"}},
      {"tlz", {"https://tlzdigital.com/"}},
      {"tos", {"https://theoldschool.cc"}},
      {"ttr", {"https://torrenteros.org"}},
      {"tvc", {"https://tvchaosuk.com"}},
      {"ulcx", {"https://upload.cx"}},
      {"yus", {"https://yu-scene.net"}},
      {"znth", {"https://zenithtorrents.org"}},
  };
  return table;
}

struct trackerPattern {
  std::string url;
  std::shared_ptr<const Regexp> pattern;
};

struct recognitionTables {
  std::map<std::string, trackerPattern> idPatterns;
  std::map<std::string, std::vector<std::string>> aliases;
  std::map<std::string, std::vector<std::string>> lowerFragments;
};

const recognitionTables& tables() {
  static const recognitionTables t = [] {
    recognitionTables out;
    auto unit3d = std::make_shared<const Regexp>(Regexp::MustCompile(R"(/(\d+))"));
    auto re = [](std::string_view p) { return std::make_shared<const Regexp>(Regexp::MustCompile(p)); };
    out.idPatterns["hdb"] = {"https://hdbits.org", re(R"(id=(\d+))")};
    out.idPatterns["btn"] = {"https://broadcasthe.net", re(R"(id=(\d+))")};
    out.idPatterns["bhd"] = {"https://beyond-hd.me", re(R"(details/(\d+))")};
    out.idPatterns["ptp"] = {"passthepopcorn.me", re(R"(torrentid=(\d+))")};
    out.idPatterns["rtf"] = {"https://retroflix.club", re(R"((?i)retroflix\.club/browse/t/(\d+))")};
    for (const std::string& id : trackers::trackersByKind(trackers::kKindUnit3D)) {
      std::optional<std::string> base = trackers::unit3dmeta::BaseURL(id);
      if (!base || strings::TrimSpace(*base).empty()) continue;
      out.idPatterns[strings::ToLower(strings::TrimSpace(id))] = {strings::ToLower(*base), unit3d};
    }
    if (auto it = out.idPatterns.find("rf"); it != out.idPatterns.end()) {
      it->second.pattern = re(R"((?i)reelflix\.(?:xyz|cc)/torrents/(\d+))");
    }
    out.aliases["rf"] = {"https://reelflix.cc"};
    for (const auto& [id, frags] : trackerURLFragments()) {
      std::vector<std::string> lower;
      for (const std::string& f : frags) {
        std::string l = strings::ToLower(strings::TrimSpace(f));
        if (!l.empty()) lower.push_back(l);
      }
      out.lowerFragments[id] = lower;
    }
    return out;
  }();
  return t;
}

// Where the comment names the site (its base URL or an alias), or npos.
size_t trackerPatternMatchesComment(std::string_view id, std::string_view lowerComment, std::string_view url) {
  size_t at = lowerComment.find(strings::ToLower(url));
  auto it = tables().aliases.find(std::string(id));
  if (it != tables().aliases.end()) {
    for (const std::string& a : it->second) {
      std::string l = strings::ToLower(strings::TrimSpace(a));
      if (l.empty()) continue;
      at = std::min(at, lowerComment.find(l));
    }
  }
  return at;
}

bool hasMatchedTracker(const std::vector<std::string>& list, std::string_view id) {
  for (const std::string& s : list) {
    if (strings::EqualFold(strings::TrimSpace(s), strings::TrimSpace(id))) return true;
  }
  return false;
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& trackerURLPatterns() { return tables().lowerFragments; }

std::vector<std::string> collectTrackerURLs(std::string_view current, const std::vector<qbittorrent::TorrentTracker>& entries) {
  std::vector<std::string> out;
  if (!strings::TrimSpace(current).empty()) out.emplace_back(current);
  for (const auto& e : entries) {
    std::string u(strings::TrimSpace(e.Url));
    if (u.empty() || strings::HasPrefix(u, "** [DHT]") || strings::HasPrefix(u, "** [PeX]") || strings::HasPrefix(u, "** [LSD]")) {
      continue;
    }
    out.push_back(u);
  }
  return out;
}

std::vector<std::string> trackerIDExtractionOrder(const std::vector<std::string>& priority) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& p : priority) {
    std::string id = strings::ToLower(strings::TrimSpace(p));
    if (!id.empty() && seen.insert(id).second) out.push_back(id);
  }
  for (const auto& [id, _] : tables().idPatterns) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

std::pair<std::vector<api::TrackerMatch>, bool> extractTrackerMatches(std::string_view comment,
                                                                      const std::vector<std::string>& urls, bool working,
                                                                      const std::vector<std::string>& priority) {
  std::vector<api::TrackerMatch> out;
  bool found = false;
  if (!working) return {out, found};
  std::string lower = strings::ToLower(comment);
  for (const std::string& id : trackerIDExtractionOrder(priority)) {
    auto it = tables().idPatterns.find(id);
    if (it == tables().idPatterns.end()) continue;
    size_t at = trackerPatternMatchesComment(id, lower, it->second.url);
    if (at == std::string::npos) continue;
    // Read from where the site is named: with two sites in one comment, each id is its own.
    // (Lower-casing may change the length of non-ASCII text; then the whole comment is read.)
    std::string_view from = at <= comment.size() ? comment.substr(at) : comment;
    std::vector<std::string> m = it->second.pattern->FindStringSubmatch(from);
    if (m.size() >= 2) {
      out.push_back({id, m[1]});
      found = true;
    }
  }
  auto ant = tables().lowerFragments.find("ant");
  if (ant != tables().lowerFragments.end()) {
    for (const std::string& u : urls) {
      std::string l = strings::ToLower(u);
      for (const std::string& f : ant->second) {
        if (strings::Contains(l, f)) {
          out.push_back({"ant", "1"});
          found = true;
          break;
        }
      }
    }
  }
  return {out, found};
}

std::vector<std::string> matchTrackerURLs(const std::vector<std::string>& urls) {
  std::set<std::string> ids;
  for (const std::string& raw : urls) {
    std::string u = strings::ToLower(strings::TrimSpace(raw));
    if (u.empty()) continue;
    for (const auto& [id, frags] : tables().lowerFragments) {
      for (const std::string& f : frags) {
        if (strings::Contains(u, f)) {
          ids.insert(strings::ToUpper(id));
          break;
        }
      }
    }
  }
  return {ids.begin(), ids.end()};
}

std::vector<std::string> dedupeStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& s : in) {
    std::string t(strings::TrimSpace(s));
    if (!t.empty() && seen.insert(t).second) out.push_back(t);
  }
  return out;
}

std::vector<std::string> collectMatchedTrackers(const std::vector<api::TorrentMatch>& c) {
  std::vector<std::string> all;
  for (const api::TorrentMatch& m : c) {
    std::vector<std::string> ids = matchTrackerURLs(m.TrackerURLsRaw);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  return dedupeStrings(all);
}

std::vector<std::string> ensureMatchedTrackersForKnownIDs(std::vector<std::string> list,
                                                          const std::map<std::string, std::string>& ids) {
  if (ids.empty()) return list;
  for (const auto& [tracker, rules] : config::TrackerClientRuleTable().Rows()) {
    if (!rules.matchedByTorrentID) continue;
    for (const auto& [k, v] : ids) {
      if (strings::EqualFold(strings::TrimSpace(k), tracker) && !strings::TrimSpace(v).empty() &&
          !hasMatchedTracker(list, tracker)) {
        list.push_back(tracker);
        break;
      }
    }
  }
  return list;
}

std::map<std::string, std::string> collectTrackerIDs(const std::vector<api::TorrentMatch>& c) {
  std::map<std::string, std::string> out;
  for (const api::TorrentMatch& m : c) {
    for (const api::TrackerMatch& t : m.TrackerURLs) {
      if (t.ID.empty() || t.TrackerID.empty()) continue;
      out.emplace(strings::ToLower(t.ID), t.TrackerID);  // the first candidate's id stays
    }
  }
  return out;
}

std::vector<std::string> applyPreferredTrackerPriority(const std::vector<std::string>& priority, std::string_view preferred) {
  std::vector<std::string> out = priority;
  std::string want = strings::ToLower(strings::TrimSpace(preferred));
  if (want.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    if (strings::EqualFold(strings::TrimSpace(out[i]), want)) {
      std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  return out;
}

}  // namespace pomex::clients::internal
