// The ASC description's texts: dates, notes, ratings, the frame an empty record still gets, and
// what TMDB's answers add (or their failures leave out).
#include "trackers/impl/asc/description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/format.h"
#include "trackers/impl/asc/test_db.h"

namespace pomex::trackers::impl::asc {
namespace {

namespace fs = std::filesystem;

TEST(ASCDescription, Dates) {
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"2024-03-09", "09/03/2024"}, {" 2024 ", "2024"}, {"n/a", "N/A"}, {"", "N/A"}, {"2023-02-30", "2023-02-30"}})
    EXPECT_EQ(formatDate(in), want) << in;
}

TEST(ASCDescription, Notes) {
  EXPECT_EQ(sanitizeDescriptionNotes(" [h2]Notas[/h2] [align=right]x[/align] [align=center]y "),
            "[u][b]Notas[/b][/u] x [align=center]y");
}

TEST(ASCDescription, Ratings) {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 133093;
  std::string got = buildRatingsBBCode(
      {R"({"Source":"Internet Movie Database","Value":" 8.7/10 "})", R"({"Source":"Unknown","Value":"1"})",
       R"({"Source":"Metacritic","Value":null})", R"({"Source":"Metacritic","Value":73})"},
      m);
  EXPECT_NE(got.find("[url=https://www.imdb.com/title/tt0133093]"), std::string::npos) << got;
  EXPECT_NE(got.find("[b]8.7/10[/b]"), std::string::npos);
  EXPECT_NE(got.find("[b]73[/b]"), std::string::npos);
  EXPECT_EQ(got.find("Unknown"), std::string::npos);
  EXPECT_EQ(buildRatingsBBCode({}, m), "");
}

TEST(ASCDescription, EmptyRecordKeepsTheFrameAndOverrideWins) {
  testing::TempDir dir;
  config::Config cfg;
  cfg.MainSettings.DBPath = testsupport::DatabaseWithCookies(dir, false);  // no layout is asked for
  api::PreparedMetadata m;
  DescriptionAssets assets;
  assets.Override = true;
  assets.Description = "   ";
  std::string got = buildDescription(Context::Background(), "", {m, cfg, assets, {}, "http://127.0.0.1:9", {}});
  EXPECT_EQ(got,
            "[center]\n\n[size=3][/size]\n\n[/center]\n\n[center][url=https://github.com/pomex-app/pomex]Upload "
            "realizado via pomex[/url][/center]");
  assets.Description = " [b]mine[/b] ";
  EXPECT_EQ(buildDescription(Context::Background(), "", {m, cfg, assets, {}, "http://127.0.0.1:9", {}}), "[b]mine[/b]");

  m.ExternalMetadata.IMDB.emplace().Rating = 7.25;
  m.ExternalIDs.Category = "MOVIE";
  assets.Override = false;
  assets.Description = "[h1]Nota[/h1]";
  got = buildDescription(Context::Background(), "", {m, cfg, assets, {}, "http://127.0.0.1:9", {}});
  EXPECT_NE(got.find("[b]7.2/10[/b]"), std::string::npos) << got;
  EXPECT_NE(got.find("[u][b]Nota[/b][/u]"), std::string::npos) << got;
}

// ---- What the description takes from TMDB while it is built

// A TMDB stand-in: answers by data kind, language and appended data, and records every query.
struct FakeTMDB {
  std::map<std::string, Result<std::string>> answers;  // "main||" "main||credits" "main|pt-BR|" "episode|pt-BR|"
  std::vector<TMDBQuery> queries;
  std::vector<std::string> keys;

  TMDBFetcher fetcher() {
    return [this](const Context&, std::string_view key, const TMDBQuery& q) -> Result<std::string> {
      queries.push_back(q);
      keys.emplace_back(key);
      auto it = answers.find(q.dataType + "|" + q.language + "|" + q.appendToResponse);
      if (it == answers.end()) return Unexpected(errors::New("tmdb: not found"));
      return it->second;
    };
  }
};

std::string manyCredits(int n) {
  std::string cast;
  for (int i = 1; i <= n; ++i)
    cast += Sprintf(R"(%s{"id":%d,"name":"Actor %d","character":"%s","profile_path":"%s"})", i > 1 ? "," : "", i, i,
                    i == 1 ? " Hero " : "", i == 2 ? "" : Sprintf("/p%d.jpg", i));
  return R"({"credits":{"cast":[)" + cast + R"(, "not an object"]}})";
}

class ASCRichDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();  // no cookies: no layout is asked for
    cfg.MainSettings.TMDBAPI = " key123 ";
    m.ExternalIDs.TMDBID = 1399;
    m.ExternalIDs.Category = "TV";
    m.SeasonInt = 2;
    m.EpisodeInt = 3;
    tmdb.answers["main||"] = std::string(R"({"vote_average":8.46,"homepage":"HTTPS://www.example.com/show"})");
    tmdb.answers["main||credits"] = manyCredits(12);
    tmdb.answers["main|pt-BR|"] = std::string(
        R"({"seasons":[{"name":"","season_number":3,"air_date":" ","episode_count":8.9,"poster_path":" /s3.jpg ",)"
        R"("overview":" Tudo muda. "},{"name":"Especiais","season_number":0}, 7]})");
    tmdb.answers["episode|pt-BR|"] = std::string(R"({"name":"O Norte","overview":"Jon parte.","still_path":"/e.jpg"})");
  }
  std::string build() {
    return buildDescription(Context::Background(), "", {m, cfg, assets, {}, "http://127.0.0.1:9", tmdb.fetcher()});
  }
  std::vector<std::string> askedFor() const {
    std::vector<std::string> out;
    for (const TMDBQuery& q : tmdb.queries)
      out.push_back(q.dataType + "|" + q.category + "|" + q.language + "|" + q.appendToResponse + "|" +
                    fs::path(q.cachePath).filename().string() + Sprintf("|%d|%d", q.season, q.episode));
    return out;
  }

  testing::TempDir dir;
  config::Config cfg;
  api::PreparedMetadata m;
  DescriptionAssets assets;
  FakeTMDB tmdb;
};

TEST_F(ASCRichDescriptionTest, EpisodeOfASeries) {
  std::string got = build();
  EXPECT_EQ(askedFor(), (std::vector<std::string>{
                            "main|tv|||tmdb_localized_1399_main.json|0|0",
                            "main|tv||credits|tmdb_localized_1399_credits.json|0|0",
                            "main|tv|pt-BR||tmdb_localized_1399_pt_seasons.json|0|0",
                            "episode|tv|pt-BR||tmdb_localized_1399_ep_2_3.json|2|3",
                        }));
  EXPECT_EQ(tmdb.keys.front(), "key123");
  EXPECT_TRUE(fs::is_directory(fs::path(tmdb.queries.front().cachePath).parent_path()));

  const std::string episode =
      "[size=4][b]Episódio:[/b] O Norte[/size]\n\n[img]https://image.tmdb.org/t/p/w300/e.jpg[/img]\n\nJon parte.";
  const std::string site = "Site: [url=https://www.example.com/show]Clique aqui[/url]";
  const std::string firstCredit =
      "[url=https://www.themoviedb.org/person/1?language=pt-BR][img]https://image.tmdb.org/t/p/w45/p1.jpg[/img][/url]\n"
      "[size=2][b](Actor 1) como Hero[/b][/size]\n";
  const std::string seasons =
      "\n[spoiler=Temporada 3]Data: N/A\nEpisódios: 8\n[img]https://image.tmdb.org/t/p/w185/s3.jpg[/img]\n"
      "\n\nSinopse:\nTudo muda.[/spoiler]\n\n[spoiler=Especiais][/spoiler]\n";
  const std::string score = "[b]8.5/10[/b]";
  size_t at = 0;
  for (const std::string& part : {episode, site, firstCredit, seasons, score}) {
    size_t found = got.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n---\n" << got;
    at = found + part.size();
  }
  EXPECT_NE(got.find("[url=https://www.themoviedb.org/tv/1399]"), std::string::npos) << got;
  EXPECT_NE(got.find("[size=2][b](Actor 2)[/b][/size]"), std::string::npos);
  EXPECT_NE(got.find("no-portrait.png"), std::string::npos);  // Actor 2 has no portrait
  EXPECT_NE(got.find("(Actor 10)"), std::string::npos);
  EXPECT_EQ(got.find("(Actor 11)"), std::string::npos);  // ten at most
}

TEST_F(ASCRichDescriptionTest, WhatIsAskedForByKindOfRelease) {
  struct Case {
    std::string category;
    int season, episode;
    bool anyKey;
    size_t queries;
  };
  for (const Case& c : std::vector<Case>{
           {"TV", 2, 3, true, 4}, {"TV", 2, 0, true, 3}, {"MOVIE", 1, 1, true, 2}, {"MOVIE", 0, 0, false, 0}}) {
    tmdb.queries.clear();
    m.ExternalIDs.Category = c.category;
    m.SeasonInt = c.season;
    m.EpisodeInt = c.episode;
    cfg.MainSettings.TMDBAPI = c.anyKey ? "k" : "  ";
    std::string got = build();
    EXPECT_EQ(tmdb.queries.size(), c.queries) << c.category << c.season << c.episode;
    EXPECT_EQ(got.find("Episódio:") != std::string::npos, c.queries == 4) << got;
    EXPECT_EQ(got.find("[spoiler=Temporada") != std::string::npos, c.queries >= 3) << got;
  }
  tmdb.queries.clear();
  cfg.MainSettings.TMDBAPI = "k";
  m.ExternalIDs.TMDBID = 0;
  build();
  EXPECT_TRUE(tmdb.queries.empty());
}

// Each failed fetch drops only what it would have given; the rest of the description stands.
TEST_F(ASCRichDescriptionTest, FailedFetchesDegrade) {
  m.ExternalMetadata.TMDB.emplace().Cast = {"Nome Gravado"};
  m.ExternalMetadata.IMDB.emplace().Rating = 7.0;
  struct Case {
    std::string failing;
    std::vector<std::string> present, absent;
  };
  for (const Case& c : std::vector<Case>{
           {"main||", {"(Actor 1)", "Episódio:", "[spoiler=Temporada 3]", "[b]7.0/10[/b]"}, {"Site:", "8.5/10"}},
           {"main||credits", {"[size=2][b]Nome Gravado[/b][/size]", "Site:"}, {"(Actor 1)"}},
           {"main|pt-BR|", {"Episódio:", "(Actor 1)"}, {"[spoiler="}},
           {"episode|pt-BR|", {"[spoiler=Temporada 3]"}, {"Episódio:"}},
       }) {
    SetUp();
    tmdb.answers[c.failing] = Unexpected(errors::New("tmdb: http 500"));
    std::string got = build();
    for (const std::string& p : c.present) EXPECT_NE(got.find(p), std::string::npos) << c.failing << ": " << p;
    for (const std::string& p : c.absent) EXPECT_EQ(got.find(p), std::string::npos) << c.failing << ": " << p;
    EXPECT_NE(got.find("Upload realizado via pomex"), std::string::npos);
  }
  // Answers of the wrong shape count as failures too.
  SetUp();
  tmdb.answers["main||credits"] = std::string(R"({"credits":{"cast":{}}})");
  tmdb.answers["main|pt-BR|"] = std::string("[1,2]");
  tmdb.answers["episode|pt-BR|"] = std::string(R"({"name":"O Norte","overview":""})");  // no synopsis: no block
  std::string got = build();
  EXPECT_NE(got.find("Nome Gravado"), std::string::npos) << got;
  EXPECT_EQ(got.find("[spoiler="), std::string::npos) << got;
  EXPECT_EQ(got.find("Episódio:"), std::string::npos) << got;
}

TEST(ASCDescription, HomePageSafety) {
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {" https://www.example.com/film?a=1&b=x+y#top ", "https://www.example.com/film?a=1&b=x+y#top"},
           {"HTTP://example.com/", "http://example.com/"},
           {"ftp://example.com/film", ""},
           {"javascript:alert(1)", ""},
           {"www.example.com/film", ""},
           {"https:///film", ""},
           {"https://user:pass@example.com/", ""},
           {"https://example.com/a[b]", ""},
           {"https://example.com/a%5Db", ""},
           {"https://example.com/?q=%22x", ""},
           {"https://example.com/?q=%zz", ""},
           {"https://example.com/#%27", ""},
           {"https://example.com/\x7f", ""},
           {"", ""},
       })
    EXPECT_EQ(sanitizeHomepageURL(in), want) << in;
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
