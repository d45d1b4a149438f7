/*
 * Runs the TMDB client against a loopback server and checks the assembled record field by field.
 * Canned answers are registered by path first, and only then is the client called, so a path has
 * to be set up before the fetch that reads it. The series tests share one full fake and may
 * replace single paths afterwards to break just that part, while the film, anime and keyword tests
 * register their own answers. Where the record alone can't prove a rule, the recorded requests and
 * log entries are checked too.
 */
#include <gtest/gtest.h>

#include "metadata/tmdb/client.h"
#include "metadata/tmdb/test_fixture.h"

namespace pomex::metadata::tmdb {
namespace {

// A blank category is expected to lead to the "/3/movie" paths, as in the film test; "tv" and "TV"
// both lead to "/3/tv".
MetadataInput Input(int64_t id, std::string category = "") {
  MetadataInput in;
  in.TMDBID = id;
  in.Category = std::move(category);
  return in;
}

// Fills "title" and leaves "name" blank, so an expected value such as "Brasil" can only have come
// from "title".
ordered_json Translation(const std::string& lang, const std::string& country, const std::string& title) {
  return {{"iso_639_1", lang}, {"iso_3166_1", country}, {"data", {{"title", title}, {"name", ""}}}};
}

class FetchMetadataTest : public TMDBTest {
 protected:
  // Tests that replace one of these paths must do so after this call, or the full answer would
  // take its place again.
  void SeriesFake() {
    RespondJSON("/3/tv/100/external_ids", {{"imdb_id", "tt0000042"}, {"tvdb_id", 9001}});
    // The order is deliberate: BR stands before PT and MX before ES, so taking the first region
    // for the bare language code would give the wrong title. The last entry has no language and
    // must leave no key behind.
    RespondJSON(
        "/3/tv/100/translations",
        {{"translations",
          {Translation("pt", "BR", "Brasil"), Translation("pt", "PT", "Portugal"), Translation("es", "MX", "Mexico"),
           Translation("es", "ES", "Espana"), Translation("en", "GB", "Britain"), Translation("fr", "", "Generic"),
           Translation("fr", "FR", "France"), Translation("it", "IT", " Italia "), Translation("", "XX", "none")}}});
    // The first entry has the right type on the wrong site and the second the right site with the
    // wrong type, so only "y1" passes both conditions.
    RespondJSON("/3/tv/100/videos", {{"results",
                                      {{{"site", "Vimeo"}, {"type", "Trailer"}, {"key", "v1"}},
                                       {{"site", "YouTube"}, {"type", "Teaser"}, {"key", "y0"}},
                                       {{"site", "YouTube"}, {"type", "Trailer"}, {"key", "y1"}}}}});
    // Both arrays are filled, so reading the film array for a series would show up as "film word".
    RespondJSON("/3/tv/100/keywords", {{"keywords", {{{"name", "film word"}}}},
                                       {"results", {{{"name", "space, travel"}}, {{"name", "robots"}}}}});
    // Six named actors follow the directing entry, one more than the five expected in the cast, so
    // "S6" must fall away along with the blank name. "Dir Actor" is also in the crew to show that
    // a director found twice is listed once.
    RespondJSON("/3/tv/100/credits", ordered_json::parse(R"({
      "cast": [{"name": "Dir Actor", "known_for_department": "Directing"}, {"name": "Star", "known_for_department": "Acting"},
               {"name": "", "original_name": ""}, {"name": "S2", "known_for_department": "Acting"},
               {"name": "S3", "known_for_department": "Acting"}, {"name": "S4", "known_for_department": "Acting"},
               {"name": "S5", "known_for_department": "Acting"}, {"name": "S6", "known_for_department": "Acting"}],
      "crew": [{"name": "Crew Director", "job": "Director"}, {"name": "Dir Actor", "job": "Director"}]
    })"));
    RespondJSON("/3/tv/100/images", {{"logos",
                                      {{{"file_path", "/neutral.png"}, {"iso_639_1", ""}},
                                       {{"file_path", "/en1.png"}, {"iso_639_1", "en"}},
                                       {{"file_path", "/en2.png"}, {"iso_639_1", "en"}}}}});
    // The plain and the German detail requests share one path and differ only in the language
    // query, so a single handler has to tell them apart.
    server_.Handle("GET", "/3/tv/100", [](const RecordedRequest& r) {
      if (r.QueryValue("language") == "de-DE") return FakeResponse::JSON(R"({"name":" Die Show "})");
      // Gaps are left on purpose: no first air date, a leading run time of 0, no original name, no
      // backdrop and no series type. Each makes a fallback visible in the record.
      return FakeResponse::JSON(R"({"name":"Show, The","first_air_date":"","last_air_date":"2015-06-01",
        "episode_run_time":[0,45],"original_language":"en","poster_path":" /poster.jpg ",
        "genres":[{"id":18,"name":"Drama"},{"id":10765,"name":"Sci-Fi, Fantasy"}],
        "created_by":[{"name":"A"},{"name":"B","original_name":"Bee"},{"name":"A"},{"name":""},{"name":"C"},
                      {"name":"D"},{"name":"E"},{"name":"F"}],
        "origin_country":["US","CA"],"networks":[{"id":1,"name":"Net","logo_path":"/n.png","origin_country":"US"}]})");
    });
  }
};

TEST_F(FetchMetadataTest, SeriesRecord) {
  SeriesFake();
  MetadataInput in = Input(100, "tv");
  in.AddLogo = true;
  // The fake has no German or French logo, so the choice must run past both to reach an English
  // one.
  in.LogoLanguages = {" de ", "fr", "de"};
  // The details say "en", so the expected "sv" proves that the manual language wins and is
  // trimmed.
  in.ManualLanguage = " sv ";
  auto r = MakeClient()->FetchMetadata(Context::Background(), in);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Title, "Show, The");
  EXPECT_EQ(r->OriginalTitle, "Show, The");  // a blank original name gives the title
  EXPECT_EQ(r->Year, 2015);                  // no first air date, no search year, no year in the title
  EXPECT_EQ(r->Runtime, 60);                 // the first episode run time is 0
  EXPECT_EQ(r->TMDBType, "Scripted");
  EXPECT_EQ(r->OriginalLanguage, "sv");
  EXPECT_EQ(r->TMDBPosterPath, "/poster.jpg");
  EXPECT_EQ(r->Poster, std::string(kTestImages) + "/poster.jpg");
  EXPECT_EQ(r->Backdrop, "");
  // The list is joined with ", ", so a comma inside a name becomes a space; with the space already
  // there, "Sci-Fi, Fantasy" ends up with two.
  EXPECT_EQ(r->Genres, "Drama, Sci-Fi  Fantasy");
  EXPECT_EQ(r->GenreIDs, "18, 10765");
  // "B" appears under its original name "Bee", the second "A" and the blank are dropped, and "F"
  // is cut off as the sixth name.
  EXPECT_EQ(r->Creators, (std::vector<std::string>{"A", "Bee", "C", "D", "E"}));
  EXPECT_EQ(r->OriginCountry, (std::vector<std::string>{"US", "CA"}));
  ASSERT_EQ(r->Networks.size(), 1u);
  EXPECT_EQ(r->Networks[0].LogoPath, "/n.png");
  // The number is what remains of "tt0000042" without its prefix and leading zeros.
  EXPECT_EQ(r->IMDbID, 42);
  EXPECT_EQ(r->TVDBID, 9001);
  EXPECT_EQ(r->YouTube, std::string(kTestVideoSite) + "/watch?v=y1");
  EXPECT_EQ(r->Keywords, "space  travel, robots");  // series read "results"
  // The crew lists "Crew Director" first, so this order shows that cast members known for
  // directing are placed ahead of the crew.
  EXPECT_EQ(r->Directors, (std::vector<std::string>{"Dir Actor", "Crew Director"}));
  EXPECT_EQ(r->Cast, (std::vector<std::string>{"Star", "S2", "S3", "S4", "S5"}));
  EXPECT_EQ(r->Logo, std::string(kTestImages) + "/en1.png");  // "en" is always appended
  EXPECT_EQ(r->TMDBLogo, "en1.png");
  ASSERT_TRUE(r->LocalizedTitles);
  // The bare code goes to the region that matches the language: "pt" ends as Portugal although
  // Brasil came first. An entry without a region claims the bare code itself, so "fr" stays
  // Generic after France. "en-GB" gives no "en", and "de" comes from the German details.
  std::map<std::string, std::string> want = {
      {"pt-BR", "Brasil"}, {"pt-PT", "Portugal"}, {"pt", "Portugal"},   {"es-MX", "Mexico"},
      {"es-ES", "Espana"}, {"es", "Espana"},      {"en-GB", "Britain"}, {"fr", "Generic"},
      {"fr-FR", "France"}, {"it-IT", "Italia"},   {"it", "Italia"},     {"de", "Die Show"},
  };
  EXPECT_EQ(*r->LocalizedTitles, want);
  auto german = RequestsTo("/3/tv/100");
  // The size is asserted before the second request is indexed.
  ASSERT_EQ(german.size(), 2u);
  EXPECT_EQ(german[1].QueryValue("language"), "de-DE");
  EXPECT_FALSE(r->Anime);
  EXPECT_TRUE(
      logger_->Has(api::LogLevel::kTrace, "tmdb: metadata loaded id=100 title=\"Show, The\" year=2015 type=Scripted"));
}

TEST_F(FetchMetadataTest, FailedPartsCostOnlyTheirFields) {
  SeriesFake();
  // These three replace answers set by SeriesFake, so each part fails alone while the details,
  // videos and keywords still load.
  server_.Respond("GET", "/3/tv/100/external_ids", FakeResponse::Text("no", 500));
  server_.Respond("GET", "/3/tv/100/translations", FakeResponse::Text("no", 500));
  server_.Respond("GET", "/3/tv/100/credits", FakeResponse::Text("no", 500));
  MetadataInput in = Input(100, "TV");
  // With the external ids lookup failing, these given ids are expected not to stand in: both
  // results are 0.
  in.IMDbID = 5;
  in.TVDBID = 6;
  auto r = MakeClient()->FetchMetadata(Context::Background(), in);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->IMDbID, 0);
  EXPECT_EQ(r->TVDBID, 0);
  EXPECT_TRUE(r->Directors.empty());
  EXPECT_EQ(r->Keywords, "space  travel, robots");
  ASSERT_TRUE(r->LocalizedTitles);
  // Only the German title is left because it comes from a details request, not from the failed
  // translations.
  EXPECT_EQ(*r->LocalizedTitles, (std::map<std::string, std::string>{{"de", "Die Show"}}));
  EXPECT_TRUE(logger_->Has(api::LogLevel::kWarn, "tmdb: external ids lookup failed: tmdb: http 500: no"));
  EXPECT_TRUE(logger_->Has(api::LogLevel::kWarn, "tmdb: translations lookup failed: "));
  EXPECT_TRUE(logger_->Has(api::LogLevel::kWarn, "tmdb: credits lookup failed: "));
  EXPECT_TRUE(RequestsTo("/3/tv/100/images").empty());  // no logo asked for
}

TEST_F(FetchMetadataTest, FilmRecordAndIMDbIDs) {
  // The details carry id 99 and the external ids 42, so the result shows which source was used.
  RespondJSON("/3/movie/7", {{"title", "Film"},
                             {"original_title", "Le Film"},
                             {"release_date", ""},
                             {"runtime", 0},
                             {"imdb_id", "tt0000099"},
                             {"original_language", "fr"},
                             {"backdrop_path", "/b.jpg"}});
  RespondJSON("/3/movie/7/external_ids", {{"imdb_id", "tt0000042"}, {"tvdb_id", 0}});
  for (const char* part : {"/translations", "/videos", "/keywords", "/credits"}) {
    RespondJSON(std::string("/3/movie/7") + part, ordered_json::object());
  }
  auto client = MakeClient();
  // A given id is kept in each case. Only with the quickie flag is a differing id reported: 5
  // given and 42 found sets the mismatch and records 42.
  struct Case {
    const char* name;
    int64_t inputIMDb;
    bool quickie;
    int64_t wantIMDb;
    bool wantMismatch;
    int64_t wantMismatched;
  } cases[] = {
      {"no input id", 0, false, 42, false, 0},
      {"input id kept", 5, false, 5, false, 0},
      {"quickie mismatch", 5, true, 5, true, 42},
      {"quickie same", 42, true, 42, false, 0},
  };
  for (const auto& c : cases) {
    MetadataInput in = Input(7);
    in.IMDbID = c.inputIMDb;
    in.QuickieSearch = c.quickie;
    // The release date is blank, so the year has to come from the search.
    in.SearchYear = 1999;
    in.Poster = " https://chosen/poster.jpg ";
    auto r = client->FetchMetadata(Context::Background(), in);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->IMDbID, c.wantIMDb) << c.name;
    EXPECT_EQ(r->IMDbMismatch, c.wantMismatch) << c.name;
    EXPECT_EQ(r->MismatchedIMDbID, c.wantMismatched) << c.name;
    EXPECT_EQ(r->Year, 1999);
    EXPECT_EQ(r->Runtime, 60);
    EXPECT_EQ(r->TMDBType, "Movie");
    EXPECT_EQ(r->OriginalTitle, "Le Film");
    EXPECT_EQ(r->Poster, "https://chosen/poster.jpg");
    EXPECT_EQ(r->Backdrop, std::string(kTestImages) + "/b.jpg");
  }
  // Without an id from the external ids, the details' imdb_id is used.
  RespondJSON("/3/movie/7/external_ids", {{"imdb_id", ""}});
  // No IMDb id is passed in, because a given one would be kept and hide the fallback.
  auto r = client->FetchMetadata(Context::Background(), Input(7));
  EXPECT_EQ(r->IMDbID, 99);

  // The count is taken first to prove that id 0 is refused without a request; an HTTP 404 must end
  // in the same error.
  size_t before = server_.RequestCount();
  auto zero = client->FetchMetadata(Context::Background(), Input(0));
  ASSERT_FALSE(zero);
  EXPECT_TRUE(errors::Is(zero.error(), ErrNotFound));
  EXPECT_EQ(server_.RequestCount(), before);
  server_.Respond("GET", "/3/movie/8", FakeResponse::JSON("{}", 404));
  auto gone = client->FetchMetadata(Context::Background(), Input(8));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(errors::Is(gone.error(), ErrNotFound));
}

TEST_F(FetchMetadataTest, AnimeThroughAniList) {
  RespondJSON("/3/tv/300", {{"name", "Shingeki no Kyojin"},
                            {"first_air_date", "2013-04-07"},
                            {"original_language", "ja"},
                            {"genres", {{{"id", 16}, {"name", "Animation"}}}}});
  for (const char* part : {"/external_ids", "/translations", "/videos", "/keywords", "/credits"}) {
    RespondJSON(std::string("/3/tv/300") + part, ordered_json::object());
  }
  std::string romaji = "Attack on Titan Special";
  // The handler reads romaji by reference, so assigning a new value further down changes the next
  // answer without registering it again.
  server_.Handle("POST", "/anilist", [&](const RecordedRequest&) {
    ordered_json hit = {{"id", 1},
                        {"idMal", 16498},
                        {"title", {{"romaji", romaji}, {"english", "AoT"}}},
                        {"seasonYear", 2013},
                        {"episodes", 25},
                        {"tags", {{{"name", "Seinen"}}, {{"name", "Shounen"}}}}};
    return FakeResponse::JSON(ordered_json{{"data", {{"Page", {{"media", {hit}}}}}}}.dump());
  });
  auto r = MakeClient()->FetchMetadata(Context::Background(), Input(300, "TV"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Anime);
  EXPECT_EQ(r->MALID, 16498);
  EXPECT_EQ(r->Demographic, "Shounen");
  EXPECT_EQ(r->RetrievedAKA, "AKA Attack on Titan Special");

  // A romaji title close to the TMDB title is dropped; a manual MAL id wins.
  romaji = "Shingeki no Kyojin!";
  MetadataInput manual = Input(300, "TV");
  manual.MALManual = 777;
  r = MakeClient()->FetchMetadata(Context::Background(), manual);
  EXPECT_EQ(r->RetrievedAKA, "");
  EXPECT_EQ(r->MALID, 777);
}

// Calls the single lookups directly. Films must read "keywords" and series "results", and both
// arrays hold different words so that a mix-up fails.
TEST_F(TMDBTest, KeywordsAndDirectors) {
  RespondJSON("/3/movie/4/keywords",
              ordered_json::parse(R"({"keywords":[{"name":"heist"},{"name":"a, b"}],"results":[{"name":"tv"}]})"));
  RespondJSON("/3/tv/4/keywords", {{"keywords", {{{"name", "film"}}}}, {"results", {{{"name", "series"}}}}});
  RespondJSON(
      "/3/tv/4/credits",
      ordered_json::parse(
          R"({"crew":[{"name":"D","job":"Director"},{"name":"x","original_name":"E","job":"Director"},{"name":"W","job":"Writer"}]})"));
  auto client = MakeClient();
  EXPECT_EQ(*client->GetKeywords(Context::Background(), 4, "movie"), "heist, a  b");
  EXPECT_EQ(*client->GetKeywords(Context::Background(), 4, "tv"), "series");
  // "x" gives way to its original name "E", the writer is left out, and the upper-case category
  // still finds the "/3/tv" path.
  EXPECT_EQ(*client->GetDirectors(Context::Background(), 4, "TV"), (std::vector<std::string>{"D", "E"}));
  EXPECT_TRUE(errors::Is(client->GetKeywords(Context::Background(), 0, "tv").error(), ErrNotFound));
  EXPECT_TRUE(errors::Is(client->GetDirectors(Context::Background(), 0, "tv").error(), ErrNotFound));
}

}  // namespace
}  // namespace pomex::metadata::tmdb
