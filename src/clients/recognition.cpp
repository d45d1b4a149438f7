// Trackers recognised from a found torrent's announce URLs (host fragments) and its comment (the
// torrent's page address, read by a per-tracker pattern), as the trackers' homes register them,
// and the tracker priority.
#include <mutex>

#include "base/regex.h"
#include "base/strings.h"
#include "clients/internal.h"
#include "config/tracker_client_rules.h"

namespace pomex::clients::internal {

namespace {

// The url is kept in lower case because it is searched for in a lower-cased comment. The pattern
// must hold a capture group for the torrent id, since extractTrackerMatches reads group 1 and
// drops a match without one.
struct trackerPattern {
  std::string url;
  std::shared_ptr<const Regexp> pattern;
};

// Every map is keyed by the lower-case tracker id, so a lookup must lower-case its id first. The
// maps are ordered, which makes the results built from walking them come out in id order.
struct recognitionTables {
  std::map<std::string, trackerPattern> idPatterns;
  std::map<std::string, std::vector<std::string>> aliases;
  std::map<std::string, std::vector<std::string>> lowerFragments;
  // The trackers whose announce address gives the id, in id order.
  std::vector<std::pair<std::string, std::string>> announcedIDs;
};

// The trackers' registered rules by lower-case id, read once: the homes register them first.
const recognitionTables& tables() {
  // A function-local static is initialised once, even when several threads arrive together, and is
  // read-only afterwards. A rule registered after the first call is therefore not picked up.
  static const recognitionTables t = [] {
    recognitionTables out;
    std::map<std::string, std::shared_ptr<const Regexp>> compiled;  // many sites share one pattern
    auto re = [&](const std::string& p) {
      // The reference points into the map, so the first use of a pattern fills the slot and later
      // trackers with the same text share that compiled object.
      std::shared_ptr<const Regexp>& c = compiled[p];
      if (!c) c = std::make_shared<const Regexp>(Regexp::MustCompile(p));
      return c;
    };
    for (const auto& [tracker, rules] : config::TrackerClientRuleTable().Rows()) {
      std::string id = strings::ToLower(tracker);
      if (const std::optional<config::ClientCommentID>& c = rules.commentID;
          c && !strings::TrimSpace(c->site).empty()) {
        out.idPatterns[id] = {strings::ToLower(c->site), re(c->pattern)};
        if (!c->aliases.empty()) out.aliases[id] = c->aliases;
      }
      std::vector<std::string> lower;
      for (const std::string& f : rules.urlFragments) {
        std::string l = strings::ToLower(strings::TrimSpace(f));
        // Blank fragments are dropped because an empty string is contained in every URL and would
        // make the tracker match everything.
        if (!l.empty()) lower.push_back(l);
      }
      // The check is on the registered list and not on the cleaned one, so a tracker with only
      // blank fragments still gets an entry. That entry is empty and matches no URL.
      if (!rules.urlFragments.empty()) out.lowerFragments[id] = lower;
      if (!rules.announcedID.empty()) out.announcedIDs.emplace_back(id, rules.announcedID);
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
      // An empty alias would be found at position 0 and make every comment name this site.
      if (l.empty()) continue;
      // npos is the largest size_t, so the minimum is the earliest real hit: with the base URL
      // absent and an alias at 8 the result is 8, and with neither present it stays npos.
      at = std::min(at, lowerComment.find(l));
    }
  }
  return at;
}

// Compares without regard to case or outer blanks, so "btn" in the list counts as a match for
// "BTN".
bool hasMatchedTracker(const std::vector<std::string>& list, std::string_view id) {
  for (const std::string& s : list) {
    if (strings::EqualFold(strings::TrimSpace(s), strings::TrimSpace(id))) return true;
  }
  return false;
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& trackerURLPatterns() { return tables().lowerFragments; }

// The current tracker comes first and is kept as it was given, while the entries are trimmed.
// Duplicates stay in, so a tracker that is both current and listed appears twice.
std::vector<std::string> collectTrackerURLs(std::string_view current, const std::vector<qbittorrent::TorrentTracker>& entries) {
  std::vector<std::string> out;
  if (!strings::TrimSpace(current).empty()) out.emplace_back(current);
  for (const auto& e : entries) {
    std::string u(strings::TrimSpace(e.Url));
    // qBittorrent reports DHT, PeX and LSD as rows in its tracker list. They are peer sources
    // without an announce URL, so they are left out.
    if (u.empty() || strings::HasPrefix(u, "** [DHT]") || strings::HasPrefix(u, "** [PeX]") || strings::HasPrefix(u, "** [LSD]")) {
      continue;
    }
    out.push_back(u);
  }
  return out;
}

// Priority ids come first in their given order, then the remaining trackers that have a comment
// pattern, by id. With priority {" BLU", "aither", "blu"} and patterns for aither, blu and ptp the
// result is blu, aither, ptp. A priority id without a pattern is kept too, so callers must expect
// a failed lookup.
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

// Makes two passes: the comment gives at most one match per tracker, in extraction order, and the
// announce URLs then add the trackers whose id is fixed by their rule. Without a working tracker
// neither pass runs and the result is empty. The flag is true exactly when the list is not empty.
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
    // Element 0 is the whole match and element 1 the captured id, so fewer than two elements means
    // that nothing usable was found.
    if (m.size() >= 2) {
      out.push_back({id, m[1]});
      found = true;
    }
  }
  for (const auto& [id, announced] : tables().announcedIDs) {
    auto frags = tables().lowerFragments.find(id);
    if (frags == tables().lowerFragments.end()) continue;
    for (const std::string& u : urls) {
      std::string l = strings::ToLower(u);
      for (const std::string& f : frags->second) {
        if (strings::Contains(l, f)) {
          out.push_back({id, announced});
          found = true;
          // Leaves only the fragment loop: one URL counts once however many fragments it contains,
          // but each further matching URL adds the same pair again.
          break;
        }
      }
    }
  }
  return {out, found};
}

// Returns upper-case ids, sorted and without duplicates, because they are gathered in a set. One
// URL may match several trackers.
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

// Trims each string, drops the blank ones and keeps the first of equal ones in its place. The
// comparison is case-sensitive, so "BLU" and "blu" would both stay.
std::vector<std::string> dedupeStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& s : in) {
    std::string t(strings::TrimSpace(s));
    if (!t.empty() && seen.insert(t).second) out.push_back(t);
  }
  return out;
}

// Ids follow the order of the candidates and are alphabetical within each one. A candidate giving
// BLU followed by one giving AITHER and BLU yields BLU, AITHER.
std::vector<std::string> collectMatchedTrackers(const std::vector<api::TorrentMatch>& c) {
  std::vector<std::string> all;
  for (const api::TorrentMatch& m : c) {
    std::vector<std::string> ids = matchTrackerURLs(m.TrackerURLsRaw);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  return dedupeStrings(all);
}

// Some trackers are marked in their rule as matched by a torrent id alone. Such a tracker is
// appended, in the table's spelling, when ids holds a non-blank id for it and the list does not
// name it yet.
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

// Keys are lower-cased before the insert, so "blu" with 7 followed by "BLU" with 8 leaves blu at
// 7. Pairs missing either half are skipped.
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

// Moves the preferred tracker to the front but never adds it: a blank or unlisted name returns the
// priority unchanged.
std::vector<std::string> applyPreferredTrackerPriority(const std::vector<std::string>& priority, std::string_view preferred) {
  std::vector<std::string> out = priority;
  std::string want = strings::ToLower(strings::TrimSpace(preferred));
  if (want.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) {
    if (strings::EqualFold(strings::TrimSpace(out[i]), want)) {
      // Rotating the range from 0 to i inclusive brings entry i to the front and shifts the
      // earlier ones back by one: {a, b, c, d} with i = 2 becomes {c, a, b, d}.
      std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  return out;
}

}  // namespace pomex::clients::internal
