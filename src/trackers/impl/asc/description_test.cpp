// The ASC description's texts: dates, notes, ratings and the frame an empty record still gets.
#include "trackers/impl/asc/description.h"

#include <gtest/gtest.h>

#include "trackers/impl/asc/test_db.h"

namespace pomex::trackers::impl::asc {
namespace {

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

}  // namespace
}  // namespace pomex::trackers::impl::asc
