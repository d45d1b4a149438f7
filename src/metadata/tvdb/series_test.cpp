/*
 * Runs the TVDB client against a fake server and checks two sides of each call: the value it
 * returns and the requests it sent. A test registers canned JSON under a path with Route, builds a
 * client from the same fake, calls it, then reads the server's request log. Routes can be replaced
 * and the log cleared between calls, so the order of steps inside a test matters. The selection
 * rules in the internal namespace are also called directly, without a server.
 */
#include <gtest/gtest.h>

#include "metadata/tvdb/fake_tvdb_for_test.h"
#include "metadata/tvdb/internal.h"
#include "metadata/tvdb/tvdb.h"

namespace pomex::metadata::tvdb {
namespace {

using testkit::FakeTVDB;
using testkit::kBg;


TEST(SearchSeries, HintsQueryAndSelection) {
  FakeTVDB fake;
  // Both hits are called Show and both can be tied to 2010: id 11 only through its alias, id 22
  // through its year field. Expecting 22 proves that the year field outranks both the alias and
  // the list position.
  fake.Route("/search", R"J({"data":[
      {"tvdb_id":11,"name":"Show","year":"2008","aliases":["Show (2010)"]},
      {"tvdb_id":22,"name":"Show","year":"2010","aliases":[{"name":"Show","language":"eng"}]}]})J");
  auto c = fake.NewTestClient();
  auto got = c->SearchSeries(kBg, "Some.Show.S01E02.720p.HDTV.x264-GRP", "2010");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->SelectedID, 22);
  ASSERT_EQ(got->Results.size(), 2u);
  // An alias given as a plain string, not an object, is stored with the language "eng".
  EXPECT_EQ(got->Results[0].Aliases, (std::vector<Alias>{{"Show (2010)", "eng"}}));
  auto req = fake.server.LastRequest();
  ASSERT_TRUE(req);
  // The release name is cut down to its title before it is sent; the season, resolution and group
  // parts must not reach the query.
  EXPECT_EQ(req->QueryValue("query"), "Some Show");
  EXPECT_EQ(req->QueryValue("type"), "series");
  EXPECT_EQ(req->QueryValue("lang"), "eng");
  EXPECT_EQ(req->QueryValue("year"), "2010");

  // The parsed year fills a blank hint.
  got = c->SearchSeries(kBg, "The.Matrix.1999.1080p.BluRay.x264-GRP", " ");
  ASSERT_TRUE(got);
  req = fake.server.LastRequest();
  EXPECT_EQ(req->QueryValue("query"), "The Matrix");
  EXPECT_EQ(req->QueryValue("year"), "1999");

  // Routing the same path again replaces the earlier answer, so the next search finds nothing and
  // selects 0 without an error.
  fake.Route("/search", R"({"data":[]})");
  got = c->SearchSeries(kBg, "  ", "");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SelectedID, 0);
  EXPECT_TRUE(got->Results.empty());
  req = fake.server.LastRequest();
  // A query of blanks gives no title to parse and goes out unchanged, and with no year from the
  // hint or the name the year parameter is left out altogether.
  EXPECT_EQ(req->QueryValue("query"), "  ");
  EXPECT_FALSE(req->target.find("year=") != std::string::npos);
}

// Each hit carries one kind of evidence for a year: hit 3 its year field, hit 2 an English alias
// ending in "(2010)", hit 1 the same kind of alias in French, which does not count.
TEST(SelectBestSeries, YearThenEnglishAliasThenFirst) {
  std::vector<SeriesSearchResult> hits = {
      {1, "A", "2008", {{"A (2010)", "fra"}}},
      {2, "B", "2009", {{"B", "eng"}, {"B (2010)", "eng"}}},
      {3, "C", "2010", {}},
  };
  EXPECT_EQ(internal::selectBestSeries(hits, "2010"), 3);
  hits.pop_back();
  // With hit 3 gone, the second English alias of hit 2 decides. The padded hint also shows that
  // blanks around the year are ignored.
  EXPECT_EQ(internal::selectBestSeries(hits, " 2010 "), 2);
  // A year that matches nothing, like an empty one, falls back to the first hit.
  EXPECT_EQ(internal::selectBestSeries(hits, "2011"), 1);
  EXPECT_EQ(internal::selectBestSeries(hits, ""), 1);
}

TEST(GetByExternalID, IdsAndWidening) {
  FakeTVDB fake;
  fake.Route("/search/remoteid/tt0001234", R"({"data":[{"series":{"id":77,"name":"Found"}}]})");
  fake.Route("/search/remoteid/603", R"({"data":[{"movie":{"id":5,"name":"Movie"}},{"episode":{"seriesId":88,"seriesName":"Parent"}}]})");
  fake.Route("/search/remoteid/tt0000001", R"({"status":"failure"})", 500);
  auto c = fake.NewTestClient();

  // The bare number 1234 is padded to seven digits and prefixed, which gives the routed id
  // tt0001234. Since that lookup answers with a series, the TMDB id is not asked for.
  auto got = c->GetByExternalID(kBg, "1234", "603", false);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->TVDBID, 77);
  EXPECT_EQ(got->Name, "Found");
  EXPECT_EQ(fake.CountRequests("/search/remoteid/603"), 0u);

  // No IMDb id: the TMDB id answers only episode and movie items.
  for (const char* none : {"", "0", " 0 "}) {
    got = c->GetByExternalID(kBg, none, "603", false);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->TVDBID, 0) << none;
  }
  got = c->GetByExternalID(kBg, "", "603", true);
  ASSERT_TRUE(got);
  // The movie item with id 5 comes first in the answer, yet the series of the episode item, 88, is
  // preferred when widening.
  EXPECT_EQ(got->TVDBID, 88);
  EXPECT_EQ(got->Name, "Parent");

  // An unknown IMDb id (404) falls through to the TMDB id; another failure does not.
  got = c->GetByExternalID(kBg, "TT9999999", "603", true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->TVDBID, 88);
  // Earlier calls have already requested the TMDB path, so the log is cleared to make the zero
  // count below meaningful.
  fake.server.ClearRequests();
  got = c->GetByExternalID(kBg, "tt0000001", "603", true);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), R"(tvdb: http 500: {"status":"failure"})");
  EXPECT_EQ(fake.CountRequests("/search/remoteid/603"), 0u);

  // Having no ids at all is an empty match, not an error.
  got = c->GetByExternalID(kBg, "", "", true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->TVDBID, 0);
}

// A record built to force the fallbacks: a blank image sends the poster choice to the artworks, a
// null latestNetwork sends the network choice to the companies, and aliases come both as objects
// and as a plain string.
constexpr const char* kJapaneseSeries = R"({"data":{
  "id":5000,"name":" 進撃の巨人 ","overview":"ov-jp","slug":"attack-on-titan","year":"2013",
  "nameTranslations":["jpn","eng"],"overviewTranslations":["jpn","eng"],
  "firstAired":"2013-04-07","originalLanguage":"jpn","originalCountry":" jpn ","image":"",
  "aliases":[{"name":"[AoT]","language":"eng"},{"name":"AoT","language":"eng"},"Shingeki"],
  "genres":[{"name":" Anime "},{"name":""},{"name":"Action"}],
  "type":{"name":"Scripted"},"status":{"name":"Ended"},"latestNetwork":null,
  "artworks":[{"image":"","type":2},{"image":"fanart.jpg","type":3},{"image":"poster.jpg","type":7}],
  "companies":[{"name":"Studio","companyType":{"companyTypeId":3,"name":"Studio"}},
               {"name":"MBS","companyType":{"companyTypeId":1,"name":"Network"}}]}})";

TEST(SeriesMetadata, NonEnglishSeriesUsesTranslationAndAliases) {
  FakeTVDB fake;
  fake.Route("/series/5000/extended", kJapaneseSeries);
  fake.Route("/series/5000/translations/eng",
             R"J({"data":{"name":"Attack on Titan (2013)","overview":"English overview","aliases":["AoT"]}})J");
  auto c = fake.NewTestClient();
  auto got = c->GetSeriesMetadataWithLanguage(kBg, 5000, "");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->TVDBID, 5000);
  EXPECT_EQ(got->Name, "進撃の巨人");
  EXPECT_EQ(got->NameEnglish, "Attack on Titan (2013)");
  EXPECT_EQ(got->SeriesYear, 2013);
  // The year is taken from the "(2013)" at the end of the English translation name, and the source
  // field records that.
  EXPECT_EQ(got->SeriesYearSource, "translation_name");
  EXPECT_EQ(got->SeriesYearConfidence, "high");
  EXPECT_EQ(got->Overview, "ov-jp");
  EXPECT_EQ(got->OverviewEnglish, "English overview");
  EXPECT_TRUE(got->HasEnglish);
  EXPECT_EQ(got->Type, "Scripted");
  EXPECT_EQ(got->Status, "Ended");
  EXPECT_EQ(got->Network, "MBS");
  EXPECT_EQ(got->OriginalCountry, "jpn");
  EXPECT_EQ(got->Genres, (std::vector<std::string>{"Anime", "Action"}));
  // The type 2 artwork has a blank image and the type 3 one is passed over, which leaves the type
  // 7 image.
  EXPECT_EQ(got->Poster, "poster.jpg");
  // The translation repeats "AoT", which the record already lists, so the count stays at three.
  ASSERT_EQ(got->Aliases.size(), 3u);
  EXPECT_EQ(got->Aliases[2], (Alias{"Shingeki", "eng"}));
  auto req = fake.server.Requests();
  for (const auto& r : req) {
    if (r.path == "/v4/series/5000/extended") {
      // An empty language means the record is requested with no query string, whereas
      // GetSeriesMetadata in the next test sends lang=eng.
      EXPECT_EQ(r.raw_query, "");
    }
  }
}

TEST(SeriesMetadata, EnglishAliasWhenTheTranslationFails) {
  FakeTVDB fake;
  fake.Route("/series/5000/extended", kJapaneseSeries);
  fake.Route("/series/5000/translations/eng", R"({"message":"boom"})", 500);
  auto c = fake.NewTestClient();
  auto got = c->GetSeriesMetadata(kBg, 5000);
  ASSERT_TRUE(got) << got.error().Message();
  // The last English alias is the derived title; the alias without brackets is the rule's pick.
  EXPECT_EQ(got->NameEnglish, "Shingeki");
  // Asked in English, the record's own overview counts as the English one.
  EXPECT_EQ(got->OverviewEnglish, "ov-jp");
  // "Shingeki" contains no year, and the record's own year field of 2013 is not used in its place,
  // so year and source stay empty.
  EXPECT_EQ(got->SeriesYear, 0);
  EXPECT_EQ(got->SeriesYearSource, "");
  auto last = fake.server.Requests();
  bool sawLang = false;
  for (const auto& r : last) sawLang = sawLang || (r.path == "/v4/series/5000/extended" && r.QueryValue("lang") == "eng");
  EXPECT_TRUE(sawLang);
}

TEST(SeriesMetadata, EnglishOriginalTakesItsOwnNames) {
  FakeTVDB fake;
  fake.Route("/series/42/extended", R"({"data":{"id":0,"name":"","overview":" Plain ","originalLanguage":"eng",
      "aliases":[{"name":" First Alias ","language":"eng"}],"latestNetwork":{"name":" HBO "},"image":" img.jpg "}})");
  auto c = fake.NewTestClient();
  auto got = c->GetSeriesMetadataWithLanguage(kBg, 42, "fra");
  ASSERT_TRUE(got) << got.error().Message();
  // The record says id 0, so the id that was asked for is reported instead.
  EXPECT_EQ(got->TVDBID, 42);
  EXPECT_EQ(got->Name, "First Alias");
  // The translation 404s: the English alias is the derived title.
  EXPECT_EQ(got->NameEnglish, "First Alias");
  EXPECT_EQ(got->OverviewEnglish, "Plain");
  EXPECT_EQ(got->Network, "HBO");
  EXPECT_EQ(got->Poster, "img.jpg");
  EXPECT_TRUE(got->Genres.empty());
  EXPECT_TRUE(got->HasEnglish);

  auto zero = c->GetSeriesMetadata(kBg, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), ErrNotFound);
  auto missing = c->GetSeriesMetadata(kBg, 43);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErrNotFound);
}

TEST(SeriesRules, EnglishAliasAndNetworkAndPoster) {
  // "[A]" is passed over for its brackets and "B" for its language; "en" counts as English just as
  // "eng" does. The next check shows that a bracketed alias is still taken when no other English
  // one exists.
  EXPECT_EQ(internal::selectEnglishAlias({{"[A]", "eng"}, {"B", "fra"}, {"C", "en"}}), "C");
  EXPECT_EQ(internal::selectEnglishAlias({{"[A]", "eng"}, {"[B]", "eng"}}), "[A]");
  EXPECT_EQ(internal::selectEnglishAlias({{"A", "fra"}}), "");
  internal::SeriesExtended s;
  // The first company has type id 1 but no name. The last qualifies by its type name, compared
  // without regard to case, although its id is 9.
  s.companies = {{"", 1, "network"}, {"Studio", 2, "studio"}, {"Channel", 9, "NETWORK"}};
  EXPECT_EQ(internal::extractNetworkName(s), "Channel");
  s.artworks = {{" banner ", 1}, {"", 2}};
  EXPECT_EQ(internal::extractPosterURL(s), "banner");
}

// A zero id and the language "orig" are both answered before anything is sent, which the request
// count at the end confirms.
TEST(FetchSeriesTranslation, ZeroIdOrNoLanguage) {
  FakeTVDB fake;
  auto c = fake.NewTestClient();
  auto got = c->fetchSeriesTranslation(kBg, 0, "eng");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ErrNotFound);
  got = c->fetchSeriesTranslation(kBg, 1, "orig");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ErrNotFound);
  EXPECT_EQ(fake.server.RequestCount(), 0u);
}

}  // namespace
}  // namespace pomex::metadata::tvdb
