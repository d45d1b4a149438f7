/*
 * Checks the JSON that the records of api/results.h turn into and are read back from. The tests
 * fill records by hand, call ToJSON, and then compare the marshalled text with a literal or pass
 * it through json::Parse and FromJSON and compare the result with operator==. The literals fix key
 * spelling, key order and the form of empty members, so renaming or moving a field breaks them.
 */
#include "api/results.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pomex::api {
namespace {

TEST(ResultsJSON, CamelCaseRecords) {
  TrackerAuthStatus s;
  s.TrackerID = "BTN";
  s.CookieCount = 3;
  s.Needs2FA = true;
  s.ChallengeID = "c1";
  // An empty list is written as null, not [], while blank strings and false flags keep their keys.
  EXPECT_EQ(json::Marshal(s.ToJSON()),
            R"({"trackerID":"BTN","displayName":"","state":"","cookieCount":3,"lastCheckedAt":"",)"
            R"("lastError":"","encryptedStorage":false,"needs2FA":true,"challengeID":"c1","message":"",)"
            R"("cookiesLeftOut":null})");

  // The braces fill members by position, so they depend on the declaration order in the header.
  BrowseDirectoryResponse r{"/home/u", "/home", "folder", {{"Movies", "/home/u/Movies", true, 0, "2024-01-01T00:00:00Z"}}};
  EXPECT_EQ(json::Marshal(r.ToJSON()),
            R"({"currentPath":"/home/u","parentPath":"/home","mode":"folder","entries":[{"name":"Movies",)"
            R"("path":"/home/u/Movies","isDir":true,"size":0,"modifiedAt":"2024-01-01T00:00:00Z"}]})");
  auto back = BrowseDirectoryResponse::FromJSON(*json::Parse(json::Marshal(r.ToJSON())));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, r);

  // The key is spelled with a capital here and must still fill Code.
  auto login = TrackerAuthLoginRequest::FromJSON(*json::Parse(R"({"Code":"123456"})"));
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->Code, "123456");
}

TEST(ResultsJSON, DupeCheckSummaryRoundTrips) {
  DupeCheckSummary s;
  s.SourcePath = "/x";
  DupeCheckResult r;
  r.Tracker = "BLU";
  r.Raw = {{"Movie.2020.1080p", 1000, true, "1 KB", {"a.mkv"}, 1, false, "https://l", "https://d", {"internal"},
            "7", "Encode", "1080p", true, "", ""}};
  r.HasDupes = true;
  r.Match.MatchedEpisodeIDs = {{"1", "E1", "https://e", "BLU", false}};
  // The last argument is the zone offset in seconds: 3600 comes out as +01:00, with the clock time
  // still 09:10:11.
  r.CheckedAt = Time::Date(2024, 7, 8, 9, 10, 11, 0, 3600);
  s.Results = {r};
  const std::string text = json::Marshal(s.ToJSON());
  EXPECT_NE(text.find(R"("Filtered":null,"HasDupes":true,"ContentFail":false,"Match":{"FilenameMatch":"",)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("CheckedAt":"2024-07-08T09:10:11+01:00"}],"Notes":null})"), std::string::npos);
  auto back = DupeCheckSummary::FromJSON(*json::Parse(text));
  ASSERT_TRUE(back.has_value());
  // Filtered went out as null, so equality also needs null to read back as an empty list.
  EXPECT_EQ(*back, s);
}

TEST(ResultsJSON, DryRunAndReviewKeepOptionalQuestionnaire) {
  TrackerDryRunEntry e;
  e.Tracker = "TIK";
  e.Payload = {{"name", "Movie"}, {"anon", "0"}};
  e.Files = {{"torrent", "/tmp/x.torrent", true}};
  json::Value v = e.ToJSON();
  EXPECT_TRUE(v["Questionnaire"].is_null());
  // Payload is a std::map, which sorts by key, so "anon" comes before "name" although it was given
  // second.
  EXPECT_EQ(json::Marshal(v["Payload"]), R"({"anon":"0","name":"Movie"})");
  e.Questionnaire = TrackerQuestionnaire{"TIK", {{"foreign", "Foreign", "boolean", {}, "", "", "", true}}};
  // The questionnaire goes in twice, inside the dry run and on the review itself, and both copies
  // must survive.
  UploadReview review{"/x", {{"TIK", false, "", {{"r", "why", ""}}, DupeCheckResult{}, e, e.Questionnaire}}};
  auto back = UploadReview::FromJSON(*json::Parse(json::Marshal(review.ToJSON())));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, review);
  ASSERT_TRUE(back->Trackers[0].Questionnaire.has_value());
  EXPECT_EQ(back->Trackers[0].Questionnaire->Fields[0].Kind, "boolean");
}

TEST(ResultsJSON, MetadataPreviewNestsProviderRecords) {
  MetadataPreview p;
  p.SourcePath = "/x";
  p.ReleaseNameOverrides.NoYear = true;
  ExternalPreview ep;
  ep.Provider = "tmdb";
  ep.TMDB = TMDBMetadata{};
  ep.TMDB->Title = "T";
  p.ExternalPreview = {ep};
  p.TrackerRuleFailures = {{"BLU", {{"r", "x", "blocking"}}}};
  json::Value v = p.ToJSON();
  EXPECT_TRUE(v["Bluray"].is_null());
  EXPECT_TRUE(v["ExternalPreview"][0]["IMDB"].is_null());
  // This empty member is written as {}, unlike the empty lists, which become null.
  EXPECT_EQ(json::Marshal(v["ExternalPreview"][0]["TMDB"]["LocalizedTitles"]), "{}");
  auto back = MetadataPreview::FromJSON(*json::Parse(json::Marshal(v)));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, p);
}

TEST(ResultsJSON, UploadOutcome) {
  // This is the upload record, not the ::pomex::Result template that FromJSON returns.
  api::Result r{2};
  EXPECT_EQ(json::Marshal(r.ToJSON()), R"({"UploadedCount":2})");
  UploadSummary s{1, {{"BLU", "5", "https://d", "https://t", "/tmp/[BLU].x.torrent"}}};
  EXPECT_EQ(json::Marshal(s.ToJSON()),
            R"({"Uploaded":1,"UploadedTorrents":[{"Tracker":"BLU","TorrentID":"5","DownloadURL":"https://d",)"
            R"("TorrentURL":"https://t","TorrentPath":"/tmp/[BLU].x.torrent"}]})");
}

}  // namespace
}  // namespace pomex::api
