/*
 * Checks how trackers and torrent ids are read from comments and announce URLs, and how the
 * candidates are then merged and ordered. The expectations rest on the registered tracker rules
 * and on the catalog's priority list, so changing either can change the results here. The cases
 * follow the data: extraction first, then the merge across candidates, then sorting and the log
 * text. Several of them pin down order, duplicates and letter case, which the callers see
 * directly.
 */
#include <gtest/gtest.h>

#include "clients/internal.h"
#include "trackers/catalog.h"

namespace pomex::clients::internal {
namespace {

// Runs the extraction with the catalog's own priority and drops the flag, which only repeats
// whether the list is empty.
std::vector<api::TrackerMatch> ids(std::string_view comment, std::vector<std::string> urls = {}, bool working = true) {
  return extractTrackerMatches(comment, urls, working, trackers::TrackerPriority()).first;
}

// The ptp address holds two numbers, and the id must come from torrentid (5) and not from id (1).
// The last case has a fitting path but names no known site, so it must give nothing.
TEST(RecognitionTest, TorrentIDsFromComments) {
  struct Case {
    const char* name;
    std::string comment;
    std::vector<api::TrackerMatch> want;
  };
  std::vector<Case> cases = {
      {"unit3d", "https://aither.cc/torrents/12345", {{"aither", "12345"}}},
      {"hdb", "https://hdbits.org/details.php?id=777", {{"hdb", "777"}}},
      {"bhd", "https://beyond-hd.me/details/42", {{"bhd", "42"}}},
      {"ptp", "https://passthepopcorn.me/torrents.php?id=1&torrentid=5", {{"ptp", "5"}}},
      {"rf alias", "https://reelflix.cc/torrents/9", {{"rf", "9"}}},
      {"digits without the site", "https://example.org/torrents/3", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.comment), c.want) << c.name;
  // Two sites: in extraction order (priority first: aither before blu).
  EXPECT_EQ(ids("https://blutopia.cc/torrents/2 https://aither.cc/torrents/1"),
            (std::vector<api::TrackerMatch>{{"aither", "1"}, {"blu", "2"}}));
  // The same comment gave an id above; without a working tracker it must give none.
  EXPECT_TRUE(ids("https://aither.cc/torrents/12345", {}, false).empty());
}

TEST(RecognitionTest, AnnounceURLs) {
  std::vector<std::string> urls = {"https://TRACKER.anthelion.me/announce/x", "https://tracker.anthelion.me/announce/x"};
  // The two URLs differ only in case, and each adds its own pair because extraction does not
  // remove duplicates.
  EXPECT_EQ(ids("", urls), (std::vector<api::TrackerMatch>{{"ant", "1"}, {"ant", "1"}}));
  EXPECT_TRUE(ids("", urls, false).empty());
  // The blank URL is skipped, and the ids come back upper-case and sorted.
  EXPECT_EQ(matchTrackerURLs({"https://aither.cc/announce/abc", "https://blutopia.cc/announce/x", ""}),
            (std::vector<std::string>{"AITHER", "BLU"}));
  std::vector<qbittorrent::TorrentTracker> entries = {{"** [DHT] **", 2}, {"** [PeX] **", 2}, {"** [LSD] **", 2},
                                                      {" https://aither.cc/announce/k ", 2}, {"", 0}};
  // Only the aither entry survives the filter. It is trimmed and kept beside the identical current
  // tracker.
  EXPECT_EQ(collectTrackerURLs("https://aither.cc/announce/k", entries),
            (std::vector<std::string>{"https://aither.cc/announce/k", "https://aither.cc/announce/k"}));
}

TEST(RecognitionTest, CandidatesAndPriority) {
  api::TorrentMatch a;
  a.TrackerURLsRaw = {"https://blutopia.cc/announce/x"};
  a.TrackerURLs = {{"blu", "7"}};
  api::TorrentMatch b;
  b.TrackerURLsRaw = {"https://aither.cc/announce/y", "https://blutopia.cc/announce/x"};
  b.TrackerURLs = {{"BLU", "8"}, {"btn", "99"}};
  // BLU leads because candidate a comes first, although b on its own would give AITHER before BLU.
  EXPECT_EQ(collectMatchedTrackers({a, b}), (std::vector<std::string>{"BLU", "AITHER"}));
  auto idmap = collectTrackerIDs({a, b});
  // Both candidates carry an id for blu under different spellings, and the 7 from the first one
  // wins.
  EXPECT_EQ(idmap, (std::map<std::string, std::string>{{"blu", "7"}, {"btn", "99"}}));
  // BTN has no announce URL here and is added only because its torrent id is known. The next check
  // shows that a lower-case entry already counts as present.
  EXPECT_EQ(ensureMatchedTrackersForKnownIDs({"BLU"}, idmap), (std::vector<std::string>{"BLU", "BTN"}));
  EXPECT_EQ(ensureMatchedTrackersForKnownIDs({"btn"}, idmap), (std::vector<std::string>{"btn"}));
  std::vector<std::string> prio = trackers::TrackerPriority();
  EXPECT_EQ(applyPreferredTrackerPriority(prio, " PTP ").front(), "ptp");
  EXPECT_EQ(applyPreferredTrackerPriority(prio, "nope"), prio);
  EXPECT_EQ(dedupeStrings({" a", "a", "", "b"}), (std::vector<std::string>{"a", "b"}));
}

// Each candidate differs from its neighbour in one sort key, so the expected order shows which key
// outranks which.
TEST(SortTest, WorkingThenRankThenRecognisedThenSeeds) {
  auto m = [](std::string name, bool working, std::vector<api::TrackerMatch> t, int64_t seeds) {
    api::TorrentMatch x;
    x.Name = std::move(name);
    x.HasWorkingTracker = working;
    x.TrackerURLs = std::move(t);
    x.HasTracker = !x.TrackerURLs.empty();
    x.Seeders = seeds;
    return x;
  };
  std::vector<api::TorrentMatch> c = {m("dead-ptp", false, {{"ptp", "1"}}, 50), m("blu", true, {{"blu", "1"}}, 1),
                                      m("ptp", true, {{"ptp", "1"}}, 1), m("unknown-many", true, {{"zzz", "1"}}, 9),
                                      m("none-few", true, {}, 1), m("none-many", true, {}, 5)};
  std::vector<std::string> prio = trackers::TrackerPriority();
  auto order = [](const std::vector<api::TorrentMatch>& v) {
    std::vector<std::string> out;
    for (const auto& x : v) out.push_back(x.Name);
    return out;
  };
  auto plain = c;
  sortMatchingTorrents(plain, prio);
  // dead-ptp comes last despite 50 seeders, because a working tracker is compared first. The id
  // zzz has no rank, yet being recognised puts it before the two without a tracker, and those are
  // split by 5 seeders against 1.
  EXPECT_EQ(order(plain), (std::vector<std::string>{"blu", "ptp", "unknown-many", "none-many", "none-few", "dead-ptp"}));
  auto preferred = c;
  sortMatchingTorrents(preferred, applyPreferredTrackerPriority(prio, "ptp"));
  EXPECT_EQ(order(preferred)[0], "ptp");
  // The blank id is dropped, aither without a torrent id gets no colon, and the parts are sorted.
  EXPECT_EQ(formatTrackerMatches({{"blu", "2"}, {" ", "1"}, {"aither", ""}}), "AITHER,BLU:2");
}

}  // namespace
}  // namespace pomex::clients::internal
