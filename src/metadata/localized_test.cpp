/*
 * Checks the Brazilian-Portuguese TMDB helpers on small literal answers, without client, network
 * or cache folder. The first test covers cache slugs and paths, the second the reading of parsed
 * JSON into localized fields, the third the merge of stored and fresh data with the completeness
 * test on its result. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "metadata/localized.h"

namespace pomex::metadata {
namespace {

TEST(LocalizedTest, CacheNamesAndSlugs) {
  EXPECT_EQ(localizedCacheSlug(" Credits,Videos,release_dates "), "credits_videos_release_dates");
  EXPECT_EQ(localizedCacheSlug("pt-BR"), "pt_br");
  // Text without a usable character gets the same slug as empty text, so the slug is not blank.
  EXPECT_EQ(localizedCacheSlug("é"), "none");
  EXPECT_EQ(localizedCacheSlug(""), "none");
  tmdb::LocalizedDataInput in;
  in.DataType = "main";
  in.Category = "movie";
  in.TMDBID = 603;
  in.Language = "pt-BR";
  in.AppendToResponse = "credits,videos,release_dates";
  EXPECT_EQ(localizedTMDBCachePath("", in), "");
}

TEST(LocalizedTest, ReadingAnswers) {
  json::Value main = json::Value::parse(R"({"name":"Série","overview":"","poster_path":"/x.jpg",
    "genres":[{"name":"Drama"},{"name":""},3,{"name":"Crime"}],
    "videos":{"results":[{"site":"YouTube","type":"Teaser","key":"a"},{"site":"YouTube","type":"Trailer","key":"k1"}]},
    "content_ratings":{"results":[{"iso_3166_1":"US","rating":" TV-MA "},{"iso_3166_1":"BR","rating":"16"}]}})");
  json::Value season = json::Value::parse(R"({"name":"Temporada 2","overview":"Sobre"})");
  auto d = parseTMDBLocalizedData(&main, &season, nullptr);
  EXPECT_EQ(d.Title, "Série");
  EXPECT_EQ(d.Overview, "");
  EXPECT_TRUE(d.Poster.ends_with("/t/p/original/x.jpg")) << d.Poster;
  EXPECT_EQ(d.Genres, "Drama, Crime");
  EXPECT_TRUE(d.TrailerURL.ends_with("/watch?v=k1")) << d.TrailerURL;
  EXPECT_EQ(d.ContentRating, "16 anos");
  // No episode answer was passed, so the season's name and overview land in the episode fields.
  EXPECT_EQ(d.EpisodeTitle, "Temporada 2");
  EXPECT_EQ(d.EpisodeOverview, "Sobre");

  // "A16" is not accepted as a Brazilian rating, so the US entry is used, trimmed from " TV-MA "
  // to "TV-MA".
  main["content_ratings"]["results"][1]["rating"] = "A16";
  EXPECT_EQ(parseTMDBLocalizedData(&main, nullptr, nullptr).ContentRating, "TV-MA");
  // The first certification is empty and gets skipped; the second, "L", is spelled out as "Livre".
  json::Value movie = json::Value::parse(R"({"title":"Filme","release_dates":{"results":[
    {"iso_3166_1":"BR","release_dates":[{"certification":""},{"certification":"L"}]}]}})");
  EXPECT_EQ(parseTMDBLocalizedData(&movie, nullptr, nullptr).ContentRating, "Livre");

  EXPECT_EQ(localizedPosterURL("https://img/x.jpg"), "https://img/x.jpg");
  // Refused forms give empty text.
  EXPECT_EQ(localizedPosterURL("ftp://img/x.jpg"), "");
  EXPECT_EQ(localizedPosterURL("a\\b.jpg"), "");
  EXPECT_EQ(localizedPosterURL("//img/x.jpg"), "");
}

TEST(LocalizedTest, MergeAndCompleteness) {
  api::TMDBLocalizedData stored, fresh;
  stored.Title = "Filme";
  stored.Overview = "Antigo";
  // Blank counts as empty here, so the stored overview must survive the merge.
  fresh.Overview = "  ";
  fresh.Genres = "Drama";
  auto merged = mergeLocalizedPTBR(stored, fresh);
  EXPECT_EQ(merged.Overview, "Antigo");
  EXPECT_EQ(merged.Genres, "Drama");
  EXPECT_TRUE(localizedPTBRComplete(false, merged));
  EXPECT_FALSE(localizedPTBRComplete(true, merged)) << "a season needs its own overview";
  EXPECT_TRUE(needsPTBRLocalizedMetadata(" bt "));
  EXPECT_FALSE(needsPTBRLocalizedMetadata("BLU"));
}

}  // namespace
}  // namespace pomex::metadata
