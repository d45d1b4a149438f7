/*
 * Checks the path of an upload up to the answered form: picking season and episode, building the
 * request, reading the returned page and judging it. Most cases start from one canonical TV
 * episode and change a field or two, often reusing the object, so later checks depend on earlier
 * edits. Requests are compared as ordered lists, which makes the order of the form values part of
 * what is tested.
 */
#include "trackers/impl/btn/form.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::btn {
namespace {

// The release name stays S01E05 whatever numbers are passed, and the parsed season and episode are
// left unset. A test that needs parsed values has to set them itself.
api::PreparedMetadata tvEpisode(int64_t season, int64_t episode) {
  api::PreparedMetadata m;
  m.ExternalIDs.Category = "tv";
  m.SeasonInt = season;
  m.EpisodeInt = episode;
  m.ReleaseName = "Show.S01E05.720p.HDTV.x264-GRP";
  m.Tag = "-GRP";
  return m;
}

TEST(BTNForm, IMDbEpisodeNumbers) {
  const std::vector<std::pair<std::string, int64_t>> cases = {{"7", 7},     {"E07", 7}, {"Episode 12", 12},
                                                              {"Pilot", 0}, {"", 0},    {" 3 ", 3}};
  for (const auto& [in, want] : cases) EXPECT_EQ(btnIMDBEpisodeNumber(in), want) << in;
}

TEST(BTNForm, AutofillRequestWithTVDB) {
  auto m = tvEpisode(1, 5);
  m.ExternalMetadata.TVDB.emplace();
  m.ExternalMetadata.TVDB->TVDBID = 12345;
  auto [values, type] = buildBTNAutofillPayload(m);
  EXPECT_EQ(type, "Episode");
  const FormValues want = {{"type", "Episode"},
                           {"tvdb", "Get Info"},
                           {"scene_yesno", "No"},
                           {"auto_series", "12345"},
                           {"auto_title", "S01E05"}};
  EXPECT_EQ(values, want);

  // The episode number is still 5, so Season here proves that the pack flag outweighs it. TVDB
  // holds an id but no season, so the 3 comes from the canonical field.
  m.TVPack = true;
  m.SeasonInt = 3;
  std::tie(values, type) = buildBTNAutofillPayload(m);
  EXPECT_EQ(type, "Season");
  EXPECT_EQ(values.back(), (std::pair<std::string, std::string>{"auto_season", "S03"}));
}

TEST(BTNForm, AutofillRequestWithoutTVDB) {
  auto m = tvEpisode(1, 5);
  m.ExternalMetadata.TVDB.emplace();  // an id of 0 counts as none
  auto [values, type] = buildBTNAutofillPayload(m);
  const FormValues want = {{"type", "Episode"},
                           {"tvdb", "Get Info"},
                           {"scene_yesno", "Yes"},
                           {"autofill", "Show.S01E05.720p.HDTV.x264-GRP"}};
  EXPECT_EQ(values, want);
}

TEST(BTNForm, SeasonAndEpisodeSources) {
  auto m = tvEpisode(2, 3);
  m.ExternalMetadata.IMDB.emplace();
  api::IMDBEpisode a, b;
  a.Season = 2;
  a.EpisodeText = "E03";
  b.Season = 9;
  b.EpisodeText = "E09";
  // The matching episode is placed second, so returning the first entry would fail the next check.
  m.ExternalMetadata.IMDB->Episodes = {b, a};
  EXPECT_EQ(preferredBTNIMDBEpisode(m), &m.ExternalMetadata.IMDB->Episodes[1]);
  m.SeasonInt = 0;
  EXPECT_EQ(preferredBTNIMDBEpisode(m), nullptr);  // two episodes, no canonical pair
  // With one episode left, it is used without a canonical pair, and its text E09 supplies the 9.
  m.ExternalMetadata.IMDB->Episodes = {b};
  EXPECT_EQ(resolveBTNTVSeasonEpisode(m), (std::pair<int64_t, int64_t>{9, 9}));
  m.ExternalMetadata.TVDB.emplace();
  m.ExternalMetadata.TVDB->EpisodeSeason = 4;
  m.ExternalMetadata.TVDB->EpisodeNumber = 1;
  EXPECT_EQ(resolveBTNTVSeasonEpisode(m), (std::pair<int64_t, int64_t>{4, 1}));
}

TEST(BTNForm, TVMetadataCheck) {
  auto m = tvEpisode(0, 0);
  // Only the season has a parsed value, so the message lists both numbers as missing but just the
  // season as ignored.
  m.Release.Season = 2;
  auto [msg, err] = validateBTNTVPayloadMetadata(m);
  EXPECT_EQ(msg,
            "canonical TV season/episode missing; BTN upload requires TVDB or metadata season/episode ints and "
            "ignores parsed season fallback; refresh metadata or correct canonical season/episode before upload");
  // Stops the test here if there is no error, because the next line reads its message.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "trackers: BTN " + msg);

  m = tvEpisode(1, 0);
  EXPECT_NE(btnTVPayloadMetadataMessage(m), "");
  m.TVPack = true;  // a season pack needs no episode
  EXPECT_EQ(btnTVPayloadMetadataMessage(m), "");
  EXPECT_EQ(btnUploadType(m), "Season");
  m = tvEpisode(0, 0);
  // Both numbers are still 0; the category alone switches the check off.
  m.ExternalIDs.Category = "MOVIE";
  EXPECT_EQ(btnTVPayloadMetadataMessage(m), "");
}

TEST(BTNForm, ReadsTheAutofilledPage) {
  // Each element covers one reading rule: trimming and lower-casing of names, attribute order,
  // single quotes with an entity, markup in the description, a selected option, a selected but
  // empty option, and an option without a value.
  const std::string page =
      "<form><input type=\"hidden\" name=\"SeriesID\" value=\" 77 \">"
      "<input value=\"ignored\" name=\"year\">"
      "<input name='artist' value='Tom &amp; Jerry'>"
      "<textarea name=\"album_desc\">Line one<br />Line <b>two</b> &amp; more</textarea>"
      "<select name=\"Format\"><option value=\"AVI\">AVI</option><option value=\"MKV\" selected>MKV</option>"
      "<option value=\"MP4\">MP4</option></select>"
      "<select name=\"media\"><option value=\"\" selected>--</option><option value=\"HDTV\">HDTV</option></select>"
      "<select name=\"empty\"><option>none</option></select></form>";
  auto f = extractAutofillFields(page);
  EXPECT_EQ(f["seriesid"], "77");
  EXPECT_EQ(f.count("year"), 0u);  // value before name is not read
  EXPECT_EQ(f["artist"], "Tom & Jerry");
  EXPECT_EQ(f["album_desc"], "Line one\nLine two & more");
  EXPECT_EQ(f["format"], "MKV");
  EXPECT_EQ(f["media"], "HDTV");
  EXPECT_EQ(f.count("empty"), 0u);
  // The options are neither quoted nor closed and none is selected, so the first value is expected
  // from markup that only an HTML parser splits correctly.
  EXPECT_EQ(selectedBTNAutofillOptionValue("<option value=AVI><option value=MKV><option value=MP4>"), "AVI");
}

TEST(BTNForm, AutofillCheck) {
  EXPECT_TRUE(validateAutofill({{"artist", "Show"}, {"title", "S01E01"}}, "Episode"));
  EXPECT_FALSE(validateAutofill({{"artist", "Autofill FAIL"}, {"title", "x"}}, "Episode"));
  // A season does not need a title, yet one that reports failure still rejects the page, whatever
  // its letter case.
  EXPECT_FALSE(validateAutofill({{"artist", "Show"}, {"title", "autofill fail"}}, "Season"));
  EXPECT_FALSE(validateAutofill({{"artist", "Show"}}, "Episode"));
  EXPECT_TRUE(validateAutofill({{"artist", "Show"}}, "Season"));
  EXPECT_FALSE(validateAutofill({{"title", "x"}}, "Season"));
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
