/*
 * Pins the exact JSON text and the lookup rules of the provider records, using small records built
 * in memory. The JSON tests marshal a record, parse the text again and require the decoded record
 * to equal the first, so a set field lost in either direction shows as a difference. The Blu-ray
 * tests share one fixture of three candidates and check which one a lookup finds and what a
 * selection writes back into the record.
 */
#include "api/provider_metadata.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/prepared_metadata.h"
#include "base/json.h"

namespace pomex::api {
namespace {

// Two empty maps of one record are written differently: a reader of the JSON can treat
// LocalizedTitles as an object at once, but must test Localized for null first.
TEST(TMDBMetadataJSON, LocalizedTitlesIsAlwaysAnObjectButLocalizedMayBeNull) {
  TMDBMetadata m;
  json::Value v = m.ToJSON();
  EXPECT_EQ(json::Marshal(v["LocalizedTitles"]), "{}");
  EXPECT_TRUE(v["Localized"].is_null());
  EXPECT_TRUE(v["OriginCountry"].is_null());

  m.LocalizedTitles = {{"fr", "La Matrice"}, {"de", "Matrix"}};
  m.Localized["pt-BR"].Title = "Matrix";
  m.Localized["pt-BR"].Overview = "Neo";
  v = m.ToJSON();
  // Maps are written in key order.
  EXPECT_EQ(json::Marshal(v["LocalizedTitles"]), R"({"de":"Matrix","fr":"La Matrice"})");
  EXPECT_EQ(json::Marshal(v["Localized"]),
            R"({"pt-BR":{"Title":"Matrix","Overview":"Neo","EpisodeTitle":"","EpisodeOverview":"",)"
            R"("TrailerURL":"","Genres":"","ContentRating":"","Poster":""}})");
  // Decoding the marshalled text, not v itself, also proves that what is written can be parsed.
  auto back = TMDBMetadata::FromJSON(*json::Parse(json::Marshal(v)));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
}

TEST(TMDBMetadataJSON, KeysAreFieldNamesInDeclaredOrder) {
  TMDBMetadata m;
  m.TMDBID = 603;
  m.IMDBID = 133093;
  m.Title = "The Matrix";
  m.ProductionCompanies = {{1, "Warner", "/w.png", "US"}};
  const std::string text = json::Marshal(m.ToJSON());
  // TVDBID and Category were never set, yet they appear as 0 and "": zero values are written, not
  // left out.
  EXPECT_TRUE(text.starts_with(R"({"TMDBID":603,"IMDBID":133093,"TVDBID":0,"Category":"","Title":"The Matrix",)")) << text;
  EXPECT_NE(text.find(R"("ProductionCompanies":[{"ID":1,"Name":"Warner","LogoPath":"/w.png","OriginCountry":"US"}])"),
            std::string::npos);
  // The closing brace in the pattern pins Localized as the last key.
  EXPECT_NE(text.find(R"("IMDbMismatch":false,"MismatchedIMDbID":0,"Localized":null})"), std::string::npos);
}

TEST(ProviderRecordsJSON, NestedRecordsRoundTrip) {
  IMDBMetadata imdb;
  imdb.IMDBID = 133093;
  // 8.7 has no exact binary form, so the equality below also needs the number written with enough
  // digits to read back the same.
  imdb.Rating = 8.7;
  imdb.Directors = {{"nm1", "Lana"}};
  imdb.EditionDetails["Director's Cut"] = {"Director's Cut", 8160, 136, {"uncut"}};
  imdb.Episodes = {{"tt1", "Pilot", 2001, {2001, 9, 11}, 1, "S1.E1"}};
  auto imdbBack = IMDBMetadata::FromJSON(*json::Parse(json::Marshal(imdb.ToJSON())));
  ASSERT_TRUE(imdbBack.has_value());
  EXPECT_EQ(*imdbBack, imdb);

  AniListMetadata ani;
  ani.AniListID = 1;
  ani.Tags = {{"Cyberpunk", 90, "Setting", false, false, true}};
  ani.NextAiringEpisode = {1700000000, 3600, 5};
  auto aniBack = AniListMetadata::FromJSON(*json::Parse(json::Marshal(ani.ToJSON())));
  ASSERT_TRUE(aniBack.has_value());
  EXPECT_EQ(*aniBack, ani);
  EXPECT_NE(json::Marshal(ani.ToJSON())
                .find(R"("NextAiringEpisode":{"AiringAt":1700000000,"TimeUntilAiring":3600,"Episode":5})"),
            std::string::npos);
}

// Candidates 1 and 2 have ids that differ only in case, and only candidate 2 starts accepted. That
// lets a test tell the first match from the exact-case one, and see an old acceptance cleared.
BlurayMetadata Bluray() {
  BlurayMetadata b;
  b.Candidates.resize(3);
  b.Candidates[0].ReleaseID = "R100";
  b.Candidates[0].URL = " https://bd/100 ";
  b.Candidates[1].ReleaseID = "r200";
  b.Candidates[2].ReleaseID = "R200";
  b.Candidates[2].Accepted = true;
  return b;
}

TEST(BlurayMetadata, CandidateByIDTrimsAndFoldsCase) {
  BlurayMetadata b = Bluray();
  ASSERT_NE(b.CandidateByID("  r100 "), nullptr);
  EXPECT_EQ(b.CandidateByID("  r100 ")->ReleaseID, "R100");
  // Candidate 2 is spelled exactly so, but exact case gets no preference.
  EXPECT_EQ(b.CandidateByID("R200"), &b.Candidates[1]);  // the first in list order
  EXPECT_EQ(b.CandidateByID("   "), nullptr);
  EXPECT_EQ(b.CandidateByID("R300"), nullptr);
  // Candidate 2 is accepted, but acceptance alone selects nothing while SelectedReleaseID is
  // empty.
  EXPECT_EQ(b.SelectedCandidate(), nullptr);
}

TEST(BlurayMetadata, SelectCandidate) {
  BlurayMetadata b = Bluray();
  EXPECT_FALSE(b.SelectCandidate("nope", true, "x"));
  EXPECT_TRUE(b.SelectedReleaseID.empty());
  EXPECT_TRUE(b.Candidates[2].Accepted);  // unchanged

  // The stored id takes the candidate's spelling, not the caller's, and the URL and the reason are
  // stored trimmed.
  ASSERT_TRUE(b.SelectCandidate("r100", true, "  best score "));
  EXPECT_EQ(b.SelectedReleaseID, "R100");
  EXPECT_EQ(b.SelectedURL, "https://bd/100");
  EXPECT_TRUE(b.AutoSelected);
  EXPECT_EQ(b.SelectionReason, "best score");
  EXPECT_TRUE(b.Candidates[0].Accepted);
  EXPECT_FALSE(b.Candidates[2].Accepted);
  EXPECT_EQ(b.SelectedCandidate(), &b.Candidates[0]);

  // Both candidates with the same id in other case are accepted.
  ASSERT_TRUE(b.SelectCandidate("R200", false, ""));
  EXPECT_EQ(b.SelectedReleaseID, "r200");
  EXPECT_FALSE(b.Candidates[0].Accepted);
  EXPECT_TRUE(b.Candidates[1].Accepted);
  EXPECT_TRUE(b.Candidates[2].Accepted);
}

// Unlike candidate ids, the language key is case-sensitive. The first check runs with no TMDB
// record at all, which must give an empty result, not a failure.
TEST(ExtractLocalizedPTBR, NeedsExactKeyAndTMDBRecord) {
  PreparedMetadata meta;
  EXPECT_FALSE(ExtractLocalizedPTBR(meta).has_value());
  meta.ExternalMetadata.TMDB.emplace();
  meta.ExternalMetadata.TMDB->Localized["pt-br"].Title = "lower";
  EXPECT_FALSE(ExtractLocalizedPTBR(meta).has_value());
  meta.ExternalMetadata.TMDB->Localized["pt-BR"].Title = "Matrix";
  auto found = ExtractLocalizedPTBR(meta);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Title, "Matrix");
}

}  // namespace
}  // namespace pomex::api
