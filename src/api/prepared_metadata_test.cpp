/*
 * Pins what the release record promises to its readers: how season and episode fall back to the
 * parsed name, and the exact JSON text of the record and its parts. The JSON tests compare whole
 * strings or fixed pieces of them, so a renamed key, a changed key order or an empty list written
 * as [] instead of null fails here. Where a record is read back and compared with ==, a lost field
 * shows up only if the test gave it a value other than its default. The tests share no state and
 * can run in any order.
 */
#include "api/prepared_metadata.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pomex::api {
namespace {

TEST(PreparedMetadataSeasonEpisode, FallbackToParsedRelease) {
  struct Case {
    int64_t seasonInt, episodeInt, releaseSeason, releaseEpisode;
    std::pair<int64_t, int64_t> canonical, fallback;
    bool signal;
  };
  // Season and episode fall back separately, so one pair can mix both sources: in the first row
  // season 0 gives way to the parsed 2 while episode 3 stays. The signal looks at the pair after
  // the fallback, which is why a parsed season of -2 comes back unchanged yet gives no signal.
  const Case cases[] = {
      {0, 3, 2, 0, {0, 3}, {2, 3}, true},
      {-1, 0, 0, 0, {-1, 0}, {0, 0}, false},
      {-1, 0, -2, 0, {-1, 0}, {-2, 0}, false},  // a fallback is returned as it is
      {4, 5, 1, 1, {4, 5}, {4, 5}, true},
      {0, 0, 0, 7, {0, 0}, {0, 7}, true},
  };
  for (const auto& c : cases) {
    PreparedMetadata m;
    m.SeasonInt = c.seasonInt;
    m.EpisodeInt = c.episodeInt;
    m.Release.Season = c.releaseSeason;
    m.Release.Episode = c.releaseEpisode;
    EXPECT_EQ(m.CanonicalSeasonEpisode(), c.canonical);
    EXPECT_EQ(m.SeasonEpisodeWithParsedFallback(), c.fallback);
    EXPECT_EQ(m.HasTVSeasonEpisodeSignal(), c.signal);
  }
}

// The size is above the 32-bit range, so it also shows that large file sizes are written in full.
TEST(PreparedMetadataJSON, PlaylistRecordsUseLowerCaseKeys) {
  PlaylistInfo p{"00800.MPLS", 7260.5, {{"00001.M2TS", 30000000000}}, 1.5, "Theatrical"};
  EXPECT_EQ(json::Marshal(p.ToJSON()),
            R"({"file":"00800.MPLS","duration":7260.5,"items":[{"file":"00001.M2TS","size":30000000000}],)"
            R"("score":1.5,"edition":"Theatrical"})");
  // Keys are matched without regard to case on reading ("FILE", "Items"), a null list reads as
  // empty, and missing keys are no error.
  auto back = PlaylistInfo::FromJSON(*json::Parse(R"({"FILE":"00800.MPLS","Items":null})"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->File, "00800.MPLS");
  EXPECT_TRUE(back->Items.empty());
}

TEST(PreparedMetadataJSON, PlaylistListingKeepsItsSentences) {
  // The initialisers go by position: Playlists, Skipped, FromBackup, EmptyClips. The last three
  // have the same type, so swapping them in the struct would still compile and put the sentences
  // under the wrong keys.
  PlaylistListing l{{{"00001.mpls", 4, {}, 2, ""}},
                    {"00000.mpls is damaged (the file ends early) and was skipped"},
                    {},
                    {"00001.mpls plays 00002.m2ts, which is an empty file"}};
  // The listing's own keys are capitalised while those of the playlists inside it are lower case.
  EXPECT_EQ(json::Marshal(l.ToJSON()),
            R"({"Playlists":[{"file":"00001.mpls","duration":4,"items":null,"score":2,"edition":""}],)"
            R"("Skipped":["00000.mpls is damaged (the file ends early) and was skipped"],"FromBackup":null,)"
            R"("EmptyClips":["00001.mpls plays 00002.m2ts, which is an empty file"]})");
  // FromBackup went out as null and must come back as an empty list for the two to be equal.
  auto again = PlaylistListing::FromJSON(l.ToJSON());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, l);
  // An answer from before the empty clips were named still reads, with none named.
  auto back = PlaylistListing::FromJSON(*json::Parse(R"({"Playlists":null,"Skipped":null,"FromBackup":null})"));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->Playlists.empty() && back->Skipped.empty() && back->FromBackup.empty() &&
              back->EmptyClips.empty());
}

TEST(PreparedMetadataJSON, BDInfoIsAnyJSONWithSortedKeysAndFloatNumbers) {
  auto v = json::Parse(R"({"BDInfo":{"z":1,"a":{"y":[3,{"k":2,"b":true}],"x":"t"}}})");
  ASSERT_TRUE(v.has_value());
  auto m = PreparedMetadata::FromJSON(*v);
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  ASSERT_FALSE(m->BDInfo.absent());
  // The 1 in the text was a whole number but is held as floating point, so integers beyond 2^53
  // could not be kept exactly.
  EXPECT_TRUE(m->BDInfo.get()->at("z").is_number_float());
  // Keys come out sorted at each depth, and whole values print without a decimal point: z goes in
  // first as 1 and comes out last, still as 1.
  EXPECT_EQ(json::Marshal(m->ToJSON()["BDInfo"]), R"({"a":{"x":"t","y":[3,{"b":true,"k":2}]},"z":1})");

  PreparedMetadata copy = *m;  // deep copy
  EXPECT_EQ(copy.BDInfo, m->BDInfo);
  copy.BDInfo = AnyMap();
  EXPECT_FALSE(m->BDInfo.absent());

  PreparedMetadata none;
  EXPECT_TRUE(none.ToJSON()["BDInfo"].is_null());
  // An array in place of the object fails the whole record instead of leaving BDInfo absent.
  auto wrong = PreparedMetadata::FromJSON(*json::Parse(R"({"BDInfo":[1]})"));
  EXPECT_FALSE(wrong.has_value());
}

TEST(PreparedMetadataJSON, RecordRoundTripsThroughText) {
  PreparedMetadata m;
  m.SourcePath = "/data/Show.S01E02.mkv";
  m.Paths = {m.SourcePath};
  m.Mode = "gui";
  m.Release.Title = "Show";
  m.Release.Codec = {"H.264"};
  m.Release.Season = 1;
  m.TagOverride = TagOverride{"WEB-DL", "WEB", "tmpl", true};
  m.TrackerIDs = {{"BLU", "42"}};
  // The offset is given in seconds, -18000 here, and must survive as -05:00 in the text instead of
  // being turned into UTC.
  m.StoredUpdatedAt = Time::Date(2024, 6, 1, 12, 0, 0, 0, -5 * 3600);
  m.TrackerData = {{m.SourcePath, "BLU", "42", "hash", 1, 2, 3, 4, "TV", "d", {"u"}, "f", true, Time::Date(2024, 1, 1)}};
  // RecordID, the sixth member, stays 0 on purpose: it is not in the JSON, so any other value
  // would be lost and the comparison at the end would fail.
  m.CrossSeedTorrents = {{"AITHER", "9", "https://d", "https://t", "/tmp/t.torrent"}};
  m.SelectedBDMVPlaylists = {{"00001.MPLS", 60, {}, 0, ""}};
  m.ExternalIDs.TMDBID = 1399;
  m.ExternalIDCandidates.TMDB = {{"tmdb", 1399, "Show", "", 2011, "TV", "tv", "", "", 0.93}};
  m.ExternalMetadata.TVmaze = TVmazeMetadata{};
  m.ExternalMetadata.TVmaze->Rating = 8.9;
  m.BlockedTrackers = {{"BLU", {"dupe", "claim"}}, {"PTP", {}}};
  m.TrackerRuleFailures = {{"BLU", {{"resolution", "too small", "warning"}}}};
  m.StreamOptimized = 1;
  m.TrackerQuestionnaireAnswers = {{"TIK", {{"a", "b"}}}};

  const std::string text = json::Marshal(m.ToJSON());
  // This check and the one on the tail fix both ends of the key order, from SourcePath first to
  // BDInfo last.
  EXPECT_TRUE(text.starts_with(R"({"SourcePath":"/data/Show.S01E02.mkv","SourceLookupURL":"","SourceLookupActive":false,)"))
      << text.substr(0, 200);
  EXPECT_NE(text.find(R"("TagOverride":{"Type":"WEB-DL","Source":"WEB","Template":"tmpl","PersonalRelease":true})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("StoredUpdatedAt":"2024-06-01T12:00:00-05:00")"), std::string::npos);
  // A tracker blocked with no reasons: the nil list is written as null and still present.
  EXPECT_NE(text.find(R"("BlockedTrackers":{"BLU":["dupe","claim"],"PTP":null})"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("TrackerRuleFailures":{"BLU":[{"Rule":"resolution","Reason":"too small","Severity":"warning"}]},"BDInfo":null})"));

  auto back = PreparedMetadata::FromJSON(*json::Parse(text));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(*back, m);
  // The null list has to read back as an entry with no reasons; dropping it would unblock PTP,
  // since being in the map is what blocks a tracker.
  EXPECT_EQ(back->BlockedTrackers.count("PTP"), 1u);
}

// An unset optional and an empty map are both written as null, also inside a nested record such as
// ExternalMetadata.
TEST(PreparedMetadataJSON, AbsentTagOverrideIsNull) {
  PreparedMetadata m;
  json::Value v = m.ToJSON();
  EXPECT_TRUE(v["TagOverride"].is_null());
  EXPECT_TRUE(v["TrackerIDs"].is_null());
  EXPECT_EQ(v["ExternalMetadata"]["TMDB"], nullptr);
}

}  // namespace
}  // namespace pomex::api
