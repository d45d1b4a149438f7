/*
 * Pins the JSON text of the stored records, the way they decode, and two rules of the history
 * view: its status label and its choice of description override. The encoding tests build a
 * record, compare its text or single keys with literals, and send it through RoundTrip to compare
 * it with the original. The decoding tests start from hand-written text instead, some of it
 * accepted and some refused. The tests share no state, so each can run alone.
 */
#include "api/stored_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/helpers.h"
#include "base/json.h"

namespace pomex::api {
namespace {

// Goes through marshalled text and not just the JSON value, so formatting and parsing are
// exercised too. EXPECT is used because the fatal ASSERT macros cannot stand in a function that
// returns a value.
template <class R>
R RoundTrip(const R& record) {
  auto parsed = json::Parse(json::Marshal(record.ToJSON()));
  EXPECT_TRUE(parsed.has_value());
  auto back = R::FromJSON(*parsed);
  EXPECT_TRUE(back.has_value()) << (back ? "" : back.error().Message());
  // After a failed decode the caller gets a default record, so its comparison with a filled one
  // fails as well.
  return back.value_or(R{});
}

TEST(StoredRecordsJSON, UploadRecordKeepsDeclaredOrderAndTimeZone) {
  UploadRecord r;
  r.Tracker = "BLU";
  r.Status = "uploaded";
  // 500000000 nanoseconds print as .5, without trailing zeros, and the offset of 2 * 3600 = 7200
  // seconds prints as +02:00.
  r.CreatedAt = Time::Date(2024, 5, 1, 10, 20, 30, 500000000, 2 * 3600);
  r.SourcePath = "/data/Movie.2020.mkv";
  // Comparing the whole text fixes the spelling and order of the keys, so adding, moving or
  // renaming one in the UploadRecord list means changing this literal.
  EXPECT_EQ(json::Marshal(r.ToJSON()),
            R"({"Tracker":"BLU","Status":"uploaded","CreatedAt":"2024-05-01T10:20:30.5+02:00",)"
            R"("SourcePath":"/data/Movie.2020.mkv","RequestSent":false,"Reason":"","ClientsNotRead":"","ID":0,)"
            R"("CanHandToClient":false,"HandOverMend":""})");
  UploadRecord back = RoundTrip(r);
  EXPECT_EQ(back, r);
  // A record written before the field was there reads as one whose clients were read.
  auto older = UploadRecord::FromJSON(*json::Parse(R"({"Tracker":"BLU","Status":"uploaded"})"));
  ASSERT_TRUE(older) << older.error().Message();
  // A missing key is no error: the member keeps its default.
  EXPECT_EQ(older->ClientsNotRead, "");
  EXPECT_FALSE(older->CanHandToClient);
  // What a failed attempt left: its request had gone out, and why it failed.
  r.RequestSent = true;
  r.Reason = "BLU upload request: timed out";
  EXPECT_EQ(RoundTrip(r), r);
  // One whose torrent the clients lack, and one where handing it over again would change nothing.
  r.CanHandToClient = true;
  EXPECT_EQ(RoundTrip(r), r);
  r.CanHandToClient = false;
  r.HandOverMend = "remove it from the client first";
  EXPECT_EQ(RoundTrip(r), r);
  // Checks the offset itself, so that the same instant moved to another zone would not pass.
  EXPECT_EQ(back.CreatedAt.OffsetSeconds(), 2 * 3600);
}

TEST(StoredRecordsJSON, ZeroTimeAndEmptyListsAndCategory) {
  TrackerMetadata m;
  m.SourcePath = "/x";
  m.Tracker = "PTP";
  m.Category = "MOVIE";
  // Zero values are written and not left out: numbers as 0, text as "", the empty list as null,
  // and an unset Time as the first day of year 1 in UTC.
  EXPECT_EQ(json::Marshal(m.ToJSON()),
            R"({"SourcePath":"/x","Tracker":"PTP","TrackerID":"","InfoHash":"","TMDBID":0,"IMDBID":0,)"
            R"("TVDBID":0,"MALID":0,"Category":"MOVIE","Description":"","ImageURLs":null,"Filename":"",)"
            R"("Matched":false,"UpdatedAt":"0001-01-01T00:00:00Z"})");
  m.ImageURLs = {"https://img/a.png", "https://img/b.png"};
  EXPECT_EQ(RoundTrip(m), m);
}

TEST(StoredRecordsJSON, ExternalMetadataWithOnlyTMDBWritesOtherProvidersAsNull) {
  ExternalMetadata em;
  em.SourcePath = "/x";
  // Sets the optional with default contents, which already makes the provider present.
  em.TMDB = TMDBMetadata{};
  em.TMDB->TMDBID = 603;
  json::Value v = em.ToJSON();
  EXPECT_EQ(v["TMDB"]["TMDBID"], 603);
  for (const char* key : {"IMDB", "TVDB", "TVmaze", "AniList", "Bluray"}) {
    EXPECT_TRUE(v[key].is_null()) << key;
  }
  ExternalMetadata back = RoundTrip(em);
  ASSERT_TRUE(back.TMDB.has_value());
  EXPECT_FALSE(back.IMDB.has_value());
  EXPECT_EQ(back, em);
}

TEST(StoredRecordsJSON, FileMetadataRoundTripsEveryKind) {
  FileMetadata f;
  f.Path = "/data/Show.S01";
  f.InfoHash = "abcdef";
  // The fraction needs all nine digits to survive, and without an offset argument the time prints
  // with Z.
  f.UpdatedAt = Time::Date(2023, 1, 2, 3, 4, 5, 123456789);
  f.FileList = {"a.mkv", "b.mkv"};
  // 2^40 is 1099511627776, too large for 32 bits, so a narrowing on the way would show.
  f.SourceSize = 1LL << 40;
  f.Scene = true;
  f.Category = "TV";
  f.Year = 2023;
  f.Codec = {"H.264"};
  f.Edition = {"Director's Cut"};
  FileMetadata back = RoundTrip(f);
  EXPECT_EQ(back, f);
  EXPECT_EQ(json::Marshal(f.ToJSON()).find(R"("UpdatedAt":"2023-01-02T03:04:05.123456789Z")") != std::string::npos,
            true);
}

TEST(StoredRecordsJSON, DecodingFollowsGoDecoder) {
  // Keys of any case, null lists, unknown keys, the last of repeated keys.
  auto v = json::Parse(R"({"sourcepath":"/p","SELECTEDPLAYLISTS":null,"useall":true,"Extra":{"a":1},)"
                       R"("UpdatedAt":"2024-02-03T04:05:06Z","UseAll":false})");
  ASSERT_TRUE(v.has_value());
  auto sel = PlaylistSelection::FromJSON(*v);
  ASSERT_TRUE(sel.has_value()) << sel.error().Message();
  EXPECT_EQ(sel->SourcePath, "/p");
  EXPECT_TRUE(sel->SelectedPlaylists.empty());
  // Both useall and UseAll name this member; true comes first in the text and false last, so false
  // wins.
  EXPECT_FALSE(sel->UseAll);
  EXPECT_EQ(sel->UpdatedAt, Time::Date(2024, 2, 3, 4, 5, 6));
}

TEST(StoredRecordsJSON, DecodingRejectsWrongKinds) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text is valid JSON, so the refusal comes from FromJSON and not from the parser: a number
  // for a string, an array for the record, and text that is not a time.
  const Case cases[] = {
      {R"({"Tracker":5})", "json: cannot unmarshal number into Go struct field Tracker of type string"},
      {R"([1])", "json: cannot unmarshal array into Go value of type api.UploadRecord"},
      {R"({"CreatedAt":"yesterday"})", "parsing time"},
  };
  for (const auto& c : cases) {
    auto v = json::Parse(c.text);
    ASSERT_TRUE(v.has_value());
    auto r = UploadRecord::FromJSON(*v);
    ASSERT_FALSE(r.has_value()) << c.text;
    // Looks for a part of the message only, so the detail around "parsing time" is not pinned.
    EXPECT_NE(r.error().Message().find(c.message), std::string::npos) << r.error().Message();
  }
}

TEST(StoredRecordsJSON, HistoryOverviewNestsRecords) {
  HistoryOverview h;
  h.SourcePath = "/x";
  h.ReleaseNameOverrides.Tag = "";
  // Filled by position up to Reason, while the members after it take their defaults. Reordering
  // the struct would change what these values mean.
  h.UploadHistory = {{"BLU", "canceled", Time::Date(2024, 1, 1), "/x", true, ""}};
  h.Screenshots = {{"/x", "/x/1.png", 12.5, 300, 1920, 1080, "final", Time::Date(2024, 1, 1)}};
  json::Value v = h.ToJSON();
  // An override present with the empty text is not absent.
  EXPECT_EQ(v["ReleaseNameOverrides"]["Tag"], "");
  EXPECT_TRUE(v["ReleaseNameOverrides"]["Type"].is_null());
  EXPECT_EQ(v["Screenshots"][0]["Timestamp"], 12.5);
  EXPECT_EQ(v["UploadHistory"][0]["RequestSent"], true);
  EXPECT_EQ(RoundTrip(h), h);
}

TEST(HistoryLabels, OverviewLabelFromRuleFailures) {
  // With no upload status, the blocking count decides the label. Here r1 blocks, which gives "Rule
  // Issues"; once it is erased, only the warning r2 is left, which does not count, and the label
  // is "Stored".
  std::vector<TrackerRuleFailure> failures = {{"/x", "BLU", "r1", "why", "blocking", {}},
                                              {"/x", "BLU", "r2", "why", "warning", {}}};
  EXPECT_EQ(HistoryStatusLabel("", CountBlockingRuleFailures(failures)), "Rule Issues");
  failures.erase(failures.begin());
  EXPECT_EQ(HistoryStatusLabel("", CountBlockingRuleFailures(failures)), "Stored");
}

TEST(PreferredDescriptionOverride, PicksBlankGroupThenNonBlankThenFirst) {
  DescriptionOverride a{"/x", "A", "  ", {}, {}};
  DescriptionOverride b{"/x", "B", "text", {}, {}};
  // Passed last in the first call, to show that a blank key wins over earlier entries even with no
  // text of its own.
  DescriptionOverride blank{"/x", " ", "", {}, {}};
  EXPECT_EQ(PreferredDescriptionOverride({a, b, blank}).GroupKey, " ");
  EXPECT_EQ(PreferredDescriptionOverride({a, b}).GroupKey, "B");
  EXPECT_EQ(PreferredDescriptionOverride({a}).GroupKey, "A");
  EXPECT_EQ(PreferredDescriptionOverride({}), DescriptionOverride{});
}

}  // namespace
}  // namespace pomex::api
