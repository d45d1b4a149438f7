/*
 * Checks the streaming service table and its lookups, from release names and from typed values,
 * and then how a source URL is resolved and applied to a record. Most tests run a list of cases
 * and print the input with a failure, so a broken case can be found without a debugger. The record
 * tests change one object step by step, so each expectation depends on the assignments above it.
 */
#include <gtest/gtest.h>

#include <set>

#include "metadata/source_lookup.h"
#include "metadata/streaming.h"

namespace pomex::metadata {
namespace {

TEST(StreamingTest, TableShape) {
  auto table = serviceCodeMap();
  // Counts distinct aliases, case included. This and the code count below must be updated along
  // with the table.
  EXPECT_EQ(table.size(), 381u);
  std::set<std::string> codes;
  for (const auto& [alias, code] : table) codes.insert(code);
  EXPECT_EQ(codes.size(), 229u);
  EXPECT_EQ(table.at("STARZ"), "STARZ");
  EXPECT_EQ(table.at("Starz"), "STZ");
  EXPECT_EQ(table.at("TV4 Sweeden"), "TV4");
  EXPECT_EQ(serviceMatchTokens(" Apple TV+ "), (std::vector<std::string>{"apple", "tv+"}));
  EXPECT_EQ(serviceMatchTokens("America's Test Kitchen"),
            (std::vector<std::string>{"america", "s", "test", "kitchen"}));
  auto ordered = orderedServiceAliases(table);
  // An unknown name gives ordered.size(), past every real position, so a missing first alias fails
  // the comparisons below.
  auto pos = [&](std::string_view name) {
    for (size_t i = 0; i < ordered.size(); ++i) {
      if (ordered[i].name == name) return i;
    }
    return ordered.size();
  };
  // Both have the same token and length, so only the byte order of the names separates them.
  EXPECT_LT(pos("STARZ"), pos("Starz"));
  EXPECT_LT(pos("Amazon Prime"), pos("Amazon"));
}

TEST(StreamingTest, FromNames) {
  auto aliases = orderedServiceAliases(serviceCodeMap());
  struct Case {
    const char* name;
    const char* code;
  };
  // The service must stand directly before the marker, so "AMZN" after "WEB-DL" gives nothing, and
  // a bare "WEB" is no marker at all.
  for (const auto& c : std::vector<Case>{{"Show.S01E01.1080p.AMZN.WEB-DL.DDP5.1.H.264-GRP", "AMZN"},
                                         {"Show.S01E01.Amazon.Prime.WEBRip.x264", "AMZN"},
                                         {"Show.S01E01.1080p.WEB-DL.AMZN", ""},
                                         {"Show.S01E01.1080p.AMZN.WEB", ""},
                                         {"Show.S01E01.1080p.ATVP.WEBDL", "ATVP"}}) {
    EXPECT_EQ(resolveFilenameService(c.name, aliases), c.code) << c.name;
  }
  api::PreparedMetadata m;
  // Filename is left empty, so the name comes from the last part of this path.
  m.SourcePath = "/x/Film.2020.1080p-NF.WEBRip.x264.mkv";
  EXPECT_EQ(resolveService(m).Code, "NF");
  m.Tag = "-NF";
  EXPECT_EQ(resolveService(m).Code, "") << "the group tag is left out first";
  // Without an Audio value the "MA" of the codec name is taken for a service. Setting Audio below
  // removes it, and then only "1080p" stands before the marker.
  m.SourcePath = "/x/Film.2020.1080p.DTS-HD.MA.WEB-DL-GRP.mkv";
  m.Tag = "-GRP";
  EXPECT_EQ(resolveService(m).Code, "MA");
  m.Audio = "DTS-HD MA 5.1";
  EXPECT_EQ(resolveService(m).Code, "");
  m.Service = "AMZN";
  EXPECT_EQ(resolveService(m).LongName, "Amazon Prime");
  // Not in the table, so the code itself serves as the long name.
  m.Service = "ZZZ";
  EXPECT_EQ(resolveService(m).LongName, "ZZZ");
}

TEST(StreamingTest, FromValues) {
  struct Case {
    const char* text;
    const char* code;
    const char* longName;
  };
  // The cases cover each pass: "netflix" fits an alias apart from case, "hotstar" only a code, and
  // "Starz" an alias exactly, which keeps it from becoming STARZ. "MGG" has three six-letter
  // aliases, of which "MEGOGO" sorts first.
  for (const auto& c : std::vector<Case>{{"netflix", "NF", "Netflix"},
                                         {"nf", "NF", "Netflix"},
                                         {"hotstar", "Hotstar", "HSTR"},
                                         {"MGM Plus", "MGMP", "MGM Plus"},
                                         {"iT", "iT", "ITUNES"},
                                         {"MGG", "MGG", "MEGOGO"},
                                         {"TF", "TF", "Takflix"},
                                         {"Starz", "STZ", "Starz"},
                                         {"", "", ""},
                                         {"nothing", "", ""}}) {
    auto [code, name] = resolveServiceValue(c.text);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(name, c.longName) << c.text;
  }
}

TEST(SourceLookupTest, Pages) {
  struct Case {
    const char* url;
    const char* mode;  // "" for a failure
    int64_t tmdb, imdb, tvdb, tvmaze, mal;
    const char* tracker;
  };
  for (const auto& c : std::vector<Case>{
           {"https://www.blutopia.cc:8443/torrents/12345", "tracker", 0, 0, 0, 0, 0, "BLU"},
           {"https://blutopia.cc/torrents/", "", 0, 0, 0, 0, 0, ""},
           {"https://www.imdb.com/title/tt0133093/", "media", 0, 133093, 0, 0, 0, ""},
           {"https://www.themoviedb.org/tv/1399-game-of-thrones", "media", 1399, 0, 0, 0, 0, ""},
           {"https://www.tvmaze.com/shows/82/game-of-thrones", "media", 0, 0, 0, 82, 0, ""},
           {"https://thetvdb.com/series/game-of-thrones", "", 0, 0, 0, 0, 0, ""},
           {"https://thetvdb.com/?tab=series&id=121361", "media", 0, 0, 121361, 0, 0, ""},
           {"https://thetvdb.com/?tab=episodes&id=121361", "", 0, 0, 0, 0, 0, ""},
           {"https://myanimelist.net/anime/5114/x", "media", 0, 0, 0, 0, 5114, ""},
           {"https://example.org/anime/5114", "", 0, 0, 0, 0, 0, ""},
           {"ftp://imdb.com/title/tt1", "", 0, 0, 0, 0, 0, ""},
           {"no url", "", 0, 0, 0, 0, 0, ""},
       }) {
    auto r = resolveSourceLookupURL(c.url);
    if (std::string(c.mode).empty()) {
      EXPECT_FALSE(r) << c.url;
      continue;
    }
    // ASSERT leaves the test at once, because the lines below read the result and a failed one
    // holds no value.
    ASSERT_TRUE(r) << c.url << ": " << r.error().Message();
    EXPECT_EQ(r->Mode, c.mode) << c.url;
    EXPECT_EQ(r->TMDBID, c.tmdb) << c.url;
    EXPECT_EQ(r->IMDBID, c.imdb) << c.url;
    EXPECT_EQ(r->TVDBID, c.tvdb) << c.url;
    EXPECT_EQ(r->TVmazeID, c.tvmaze) << c.url;
    EXPECT_EQ(r->MALID, c.mal) << c.url;
    EXPECT_EQ(r->Tracker, c.tracker) << c.url;
  }
}

TEST(SourceLookupTest, AppliedToTheRecord) {
  api::PreparedMetadata m;
  m.SourceLookupURL = "https://blutopia.cc/torrents/77";
  // The tracker named by the URL is expected to replace this list, not to join it. Its id is
  // stored under the lower-case key "blu", while the lists keep "BLU".
  m.Trackers = {"AITHER", "BLU"};
  applySourceLookupOverride(&m);
  EXPECT_EQ(m.Trackers, std::vector<std::string>{"BLU"});
  EXPECT_EQ(m.MatchedTrackers, std::vector<std::string>{"BLU"});
  EXPECT_EQ(m.TrackerIDs.at("blu"), "77");
  EXPECT_EQ(m.SourceLookupMode, "tracker");

  api::PreparedMetadata media;
  media.SourceLookupURL = "https://www.imdb.com/title/tt0133093/";
  // Differs from the 133093 in the URL, so the check below shows which of the two is kept.
  media.ExternalIDOverrides.IMDBID = 42;
  media.Trackers = {"BLU"};
  media.TrackerIDs = {{"blu", "1"}};
  applySourceLookupOverride(&media);
  EXPECT_EQ(media.ExternalIDOverrides.IMDBID, 42) << "the user's id wins";
  EXPECT_TRUE(media.SourceLookupActive);
  EXPECT_EQ(media.SourceLookupMode, "media");
  EXPECT_TRUE(media.Trackers.empty());
  EXPECT_TRUE(media.TrackerIDs.empty());

  // A URL that cannot be resolved leaves a warning on the record and the lookup inactive.
  api::PreparedMetadata bad;
  bad.SourceLookupURL = "ftp://x/y";
  applySourceLookupOverride(&bad);
  EXPECT_EQ(bad.LookupWarnings,
            std::vector<std::string>{"Source URL lookup failed; using default metadata lookup flow."});
  EXPECT_FALSE(bad.SourceLookupActive);
}

}  // namespace
}  // namespace pomex::metadata
