// The ASC form: its fields for a film and an anime series, the questions, and the order of the
// checks that hold an upload back.
#include "trackers/impl/asc/form.h"

#include <gtest/gtest.h>

#include "trackers/impl/asc/test_db.h"

namespace pomex::trackers::impl::asc {
namespace {

// Has all that validation asks for and opens no question, so each case can blank or change one
// thing and see its effect. The year is left unset on purpose of the "0" checked below.
api::PreparedMetadata film() {
  api::PreparedMetadata m;
  m.Release.Title = "Film";
  m.ExternalIDs.Category = "MOVIE";
  m.ExternalIDs.IMDBID = 133093;
  auto& tmdb = m.ExternalMetadata.TMDB.emplace();
  tmdb.OriginalLanguage = "en";
  tmdb.Poster = "https://image.example/poster.jpg";
  tmdb.Genres = "Drama";
  tmdb.Overview = "A story.";
  m.Type = "ENCODE";
  m.Container = "mkv";
  return m;
}

TEST(ASCForm, FilmFields) {
  api::PreparedMetadata m = film();
  config::TrackerConfig tc;
  tc.CustomLayout = " 7 ";
  DescriptionAssets assets;
  // Seven links, of which the second is on TMDB and the fourth is empty. Links 1, 3, 4 and 5
  // therefore fill the four screenshot fields, the third one trimmed, and link 6 falls past the
  // limit.
  for (const char* url : {"https://img.example/1.png", "https://image.tmdb.org/2.png", " https://img.example/3.png ",
                          "", "https://img.example/4.png", "https://img.example/5.png", "https://img.example/6.png"}) {
    api::ScreenshotImage shot;
    shot.RawURL = url;
    assets.Screenshots.push_back(shot);
  }
  Payload p = buildPayload("[b]d[/b]", m, tc, assets, {});
  EXPECT_EQ(p.uploadTitle, "Film");
  // The whole map is compared, so an added field fails the case just as a lost or changed one
  // does. The id 133093 is padded to "tt0133093".
  FormFields want = {{"takeupload", "yes"},
                     {"ano", "0"},
                     {"audio", "7"},
                     {"capa", "https://image.example/poster.jpg"},
                     {"codecaudio", "20"},
                     {"codecvideo", "16"},
                     {"descr", "[b]d[/b]"},
                     {"extencao", "6"},
                     {"genre", "Drama"},
                     {"imdb", "tt0133093"},
                     {"layout", "7"},
                     {"legenda", "S_legenda"},
                     {"name", "Film"},
                     {"qualidade", "9"},
                     {"tresd", "2"},
                     {"tube", ""},
                     {"largura", ""},
                     {"altura", ""},
                     {"lang", "1"},
                     {"screens1", "https://img.example/1.png"},
                     {"screens2", "https://img.example/3.png"},
                     {"screens3", "https://img.example/4.png"},
                     {"screens4", "https://img.example/5.png"}};
  EXPECT_EQ(p.fields, want);
  EXPECT_EQ(layoutSetting(config::TrackerConfig{}), "2");
}

TEST(ASCForm, AnimeSeriesFields) {
  api::PreparedMetadata m = film();
  m.Anime = true;
  m.ExternalIDs.Category = "TV";
  // Building the form does not need an IMDb id; that rule belongs to validation.
  m.ExternalIDs.IMDBID = 0;
  m.SeasonInt = 1;
  m.Release.Year = 2001;
  m.ExternalMetadata.TMDB->OriginalLanguage = "ja";
  // Differs from the release year, so that the "ano" check shows which of the two wins.
  m.ExternalMetadata.TMDB->Year = 1999;
  m.AudioLanguages = {"Japanese", "Portuguese"};
  Payload p = buildPayload("", m, {}, {}, {});
  EXPECT_EQ(p.fields.at("type"), "118");
  EXPECT_EQ(p.fields.at("idioma"), "8");
  EXPECT_EQ(p.fields.at("lang"), "8") << "Portuguese audio";
  EXPECT_EQ(p.fields.at("ano"), "2001");
  // The same anime turned into a film: the category decides between "118" and "116".
  m.ExternalIDs.Category = "MOVIE";
  m.SeasonInt = 0;
  EXPECT_EQ(buildPayload("", m, {}, {}, {}).fields.at("type"), "116");
  // A film that is not anime gets no "type" field, not even a blank one.
  EXPECT_FALSE(buildPayload("", film(), {}, {}, {}).fields.contains("type"));
}

TEST(ASCForm, Questionnaire) {
  EXPECT_FALSE(buildQuestionnaire(film(), {}).has_value());
  api::PreparedMetadata m = film();
  m.ExternalMetadata.TMDB->Genres = "";
  m.ExternalMetadata.TMDB->Overview = "";
  // An answer made of spaces counts as none, so the genre question is asked along with the
  // overview.
  m.TrackerQuestionnaireAnswers["ASC"] = {{"genre", "  "}};
  auto q = buildQuestionnaire(m, {});
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->Tracker, "ASC");
  // The order matters to the checks below: the overview comes first, then the genres.
  ASSERT_EQ(q->Fields.size(), 2u);
  EXPECT_EQ(q->Fields[0].Key, "overview");
  EXPECT_EQ(q->Fields[0].Label, "Sinopse");
  EXPECT_EQ(q->Fields[0].Kind, "textarea");
  EXPECT_EQ(q->Fields[1].Key, "genre");
  EXPECT_EQ(q->Fields[1].Label, "Gêneros");
  EXPECT_EQ(q->Fields[1].Placeholder, "Drama, Action");
  EXPECT_TRUE(q->Fields[1].Required);

  // The TMDB overview and genres are still blank here, so the answers alone close both questions,
  // and the genre answer reaches the form.
  m.TrackerQuestionnaireAnswers["ASC"] = {{"overview", " Uma história. "}, {"genre", "Drama"}};
  EXPECT_FALSE(buildQuestionnaire(m, {}).has_value()) << "answered questions close";
  EXPECT_EQ(buildPayload("", m, {}, {}, {}).fields.at("genre"), "Drama");
}

TEST(ASCForm, ValidationOrder) {
  // Two databases, one without cookies and one with them, let the same form be checked on either
  // side of the cookie rule.
  testing::TempDir noCookies, withCookies;
  const std::string bare = testsupport::DatabaseWithCookies(noCookies, false),
                    db = testsupport::DatabaseWithCookies(withCookies, true);
  Context ctx;
  api::PreparedMetadata m = film();
  FormFields f = buildPayload("", m, {}, {}, {}).fields;
  // The untouched form passes, so each message below comes from the changes made after this point.
  EXPECT_EQ(validatePayload(ctx, f, db, m), "");
  f["capa"] = " ";
  EXPECT_EQ(validatePayload(ctx, f, bare, m), "missing valid ASC cookies") << "cookies mask every later rule";
  EXPECT_EQ(validatePayload(ctx, f, db, m), "missing poster URL");
  // The poster is still blank too, so this shows that the IMDb id is checked before it.
  f["imdb"] = "";
  EXPECT_EQ(validatePayload(ctx, f, db, m), "missing IMDb ID");
  // The form is unchanged and its "imdb" is still blank; as anime it passes that rule and stops at
  // the poster.
  m.Anime = true;
  EXPECT_EQ(validatePayload(ctx, f, db, m), "missing poster URL") << "anime needs no IMDb id";
  f["capa"] = "p";
  f["genre"] = "";
  EXPECT_EQ(validatePayload(ctx, f, db, m), "missing genre");
  f["genre"] = "Drama";
  // Blanked in the metadata, as validation does not look for the overview among the form's fields.
  m.ExternalMetadata.TMDB->Overview = "";
  EXPECT_EQ(validatePayload(ctx, f, db, m), "missing overview");
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
