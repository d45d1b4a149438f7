// PTP's form fields, resolvers, multipart body and questionnaire.
#include "trackers/impl/ptp/fields.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace pomex::trackers::impl::ptp {
namespace {

// Creates the record on first use and keeps an existing one, so tests can set single fields in
// turn. A call alone already makes TMDB data present, which changes the path the resolvers take.
api::TMDBMetadata& tmdb(api::PreparedMetadata& m) {
  if (!m.ExternalMetadata.TMDB) m.ExternalMetadata.TMDB.emplace();
  return *m.ExternalMetadata.TMDB;
}
api::IMDBMetadata& imdb(api::PreparedMetadata& m) {
  if (!m.ExternalMetadata.IMDB) m.ExternalMetadata.IMDB.emplace();
  return *m.ExternalMetadata.IMDB;
}

// Complete enough for a new group, with edge cases built in: a genre repeated in other case, a
// blank director between two names and an IMDb id of only six digits.
api::PreparedMetadata film() {
  api::PreparedMetadata m;
  m.SourcePath = "/media/Film.2001.1080p.BluRay.x264-GRP.mkv";
  m.Release.Title = "Film";
  m.Release.Year = 2001;
  m.Release.Resolution = "1080p";
  m.Source = "Blu-ray";
  m.VideoCodec = "AVC";
  m.HasEncodeSettings = true;
  m.ExternalIDs.IMDBID = 123456;
  tmdb(m).Title = "The Film";
  tmdb(m).Year = 2001;
  tmdb(m).Poster = "https://image.tmdb.org/p.jpg";
  tmdb(m).Genres = "Action, Science Fiction, action";
  tmdb(m).Directors = {"A", " ", "B"};
  tmdb(m).YouTube = "https://youtube.com/watch?v=x";
  tmdb(m).Overview = "Plot.";
  return m;
}

// Covers the fallback id, two spellings of one id and the order of the result. In the third case
// English gives 3, both forced spellings give 50 once, and the unknown language adds nothing.
TEST(PTPFieldsTest, SubtitleIDs) {
  struct Case {
    const char* name;
    std::vector<std::string> langs;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"none", {}, "44"},
           {"unknown only", {"Klingon"}, "44"},
           {"forced spellings share an id", {"English", "English Forced", "ENGLISH - FORCED", "Klingon"}, "3,50"},
           {"order of first appearance", {"swedish", "English", "Swedish"}, "11,3"},
       }) {
    api::PreparedMetadata m;
    m.SubtitleLanguages = c.langs;
    EXPECT_EQ(joinInts(resolveSubtitles(m)), c.want) << c.name;
  }
}

// The later checks reuse one metadata object, so each builds on the fields set before it.
TEST(PTPFieldsTest, FieldRules) {
  api::PreparedMetadata bd;
  bd.DiscType = "bdmv";
  EXPECT_EQ(resolveCodec(bd), "BD50");
  EXPECT_EQ(resolveContainer(bd), "m2ts");
  api::PreparedMetadata dvd;
  dvd.DiscType = "DVD";
  dvd.Source = "PAL";
  EXPECT_EQ(resolveCodec(dvd), "DVD9");
  EXPECT_EQ(resolveContainer(dvd), "VOB IFO");
  EXPECT_EQ(resolveResolution(dvd).first, "PAL");
  EXPECT_EQ(resolveSource(dvd.Source), "DVD");
  // The suffix is cut off together with its leading space, leaving the bare standard.
  dvd.Source = "NTSC DVD";
  EXPECT_EQ(resolveResolution(dvd).first, "NTSC");

  api::PreparedMetadata m;
  EXPECT_EQ(resolveResolution(m), std::make_pair(std::string("Other"), std::string("Other")));
  m.Release.Resolution = "1080p";
  EXPECT_EQ(resolveResolution(m), std::make_pair(std::string("1080p"), std::string()));
  // The source table is case-sensitive, so only the spelling "Web" is known.
  EXPECT_EQ(resolveSource("WEB"), "OtherR");
  EXPECT_EQ(resolveSource("Web"), "WEB");
  EXPECT_EQ(resolveSource(" BluRay "), "Blu-ray");
  EXPECT_EQ(resolveCodec(m), "Other");
  m.VideoCodec = "AVC";
  EXPECT_EQ(resolveCodec(m), "H.264");
  m.HasEncodeSettings = true;
  EXPECT_EQ(resolveCodec(m), "x264");
  // With VideoCodec blank the encode name is used. The encode settings flag is still set, so HEVC
  // passes through "H.265" to "x265".
  m.VideoCodec = "";
  m.VideoEncode = "HEVC";
  EXPECT_EQ(resolveCodec(m), "x265");
  // An upper-case extension must be recognised as well; the next list has no extension at all and
  // falls to "Other".
  m.FileList = {"/x/Film.MKV"};
  EXPECT_EQ(resolveContainer(m), "MKV");
  m.FileList = {"/x/Film"};
  EXPECT_EQ(resolveContainer(m), "Other");
}

// Each step adds a stronger rule and leaves the weaker ones satisfied, so the test fixes their
// order as well as their results.
TEST(PTPFieldsTest, TypeRules) {
  api::PreparedMetadata m;
  EXPECT_EQ(resolveType(m), "Feature Film");
  m.ExternalIDs.Category = "tv";
  EXPECT_EQ(resolveType(m), "Short Film");
  m.TVPack = true;
  EXPECT_EQ(resolveType(m), "Miniseries");
  tmdb(m).Keywords = "a Documentary";
  EXPECT_EQ(resolveType(m), "Documentary");
  imdb(m).Type = "Concert film";
  EXPECT_EQ(resolveType(m), "Music");
}

// The first object sets many traits at once to pin the order of the parts; the second checks
// choices where only one label may appear.
TEST(PTPFieldsTest, RemasterTitle) {
  api::PreparedMetadata m;
  EXPECT_EQ(resolveRemasterTitle(m), "");
  m.Distributor = "cc";
  m.Edition = "Extended";
  m.Type = "remux";
  m.Audio = "TrueHD Atmos 7.1";
  // Two formats in one string must give two labels, Dolby Vision before HDR10.
  m.HDR = "DV HDR";
  m.HasCommentary = true;
  EXPECT_EQ(
      resolveRemasterTitle(m),
      "The Criterion Collection / Extended Edition / Remux / Dolby Atmos / Dolby Vision / HDR10 / With Commentary");
  api::PreparedMetadata n;
  // The plus form must not be reported as plain HDR10 too.
  n.HDR = "HDR10+";
  EXPECT_EQ(resolveRemasterTitle(n), "HDR10+");
  // The bit depth shows only once the HDR text is empty.
  n.HDR = "";
  n.BitDepth = "10";
  // Both words match, and the director's cut is tested first.
  n.Edition = "Director's Cut Extended";
  EXPECT_EQ(resolveRemasterTitle(n), "Director's Cut / 10-bit");
}

TEST(PTPFieldsTest, NewGroupCarriesTheGroupFacts) {
  api::PreparedMetadata m = film();
  // The spaces around the poster address are there to show that it is trimmed.
  auto f = buildUploadFields("desc", "", {}, " https://ptpimg.me/p.jpg ", m);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->at("title"), "The Film");
  EXPECT_EQ(f->at("year"), "2001");
  EXPECT_EQ(f->at("image"), "https://ptpimg.me/p.jpg");
  EXPECT_EQ(f->at("tags"), "action, science fiction");
  // The blank director is still in the joined value; it is dropped only when the parts are made.
  EXPECT_EQ(f->at("artist[]"), "A\n \nB");
  EXPECT_EQ(f->at("importance[]"), "1");
  EXPECT_EQ(f->at("imdb"), "0123456");
  EXPECT_EQ(f->at("other_codec"), "x264");
  EXPECT_EQ(f->at("other_container"), "MKV");
  EXPECT_EQ(f->at("other_source"), "Blu-ray");
  EXPECT_EQ(f->at("release_desc"), "desc");
  EXPECT_EQ(f->count("groupid"), 0u);
  // An empty remaster title must leave the flag out, not send it empty.
  EXPECT_EQ(f->count("remaster"), 0u);
  EXPECT_EQ(f->count("other_resolution"), 0u);
}

TEST(PTPFieldsTest, ExistingGroupNamesOnlyTheGroup) {
  api::PreparedMetadata m = film();
  // Without external data and with an empty poster a new group would be refused, so success here
  // shows that the early return comes before those checks.
  m.ExternalMetadata = {};
  auto f = buildUploadFields("desc", "777", {}, "", m);
  ASSERT_TRUE(f) << "a missing poster is no error for an existing group";
  EXPECT_EQ(f->at("groupid"), "777");
  for (const char* absent : {"title", "year", "image", "tags", "album_desc", "trailer", "artist[]", "importance[]"}) {
    EXPECT_EQ(f->count(absent), 0u) << absent;
  }
}

// Title and poster are both missing in the first call, which shows that the title is checked
// first. The second call has a title and a poster of spaces only.
TEST(PTPFieldsTest, NewGroupFailuresAndAnswers) {
  api::PreparedMetadata none;
  auto f = buildUploadFields("", "", {}, "", none);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "trackers: PTP missing title for new group upload");
  none.Release.Title = "Named";
  f = buildUploadFields("", "", {}, " ", none);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "trackers: PTP missing poster for new group upload");

  api::PreparedMetadata m = film();
  // One blank and two real answers in a single call: the blank one falls back to the metadata, the
  // others replace it.
  f = buildUploadFields("", "", {{"title", "  "}, {"tags", "drama"}, {"year", "1999"}}, "p", m);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->at("title"), "The Film") << "a blank answer is ignored";
  EXPECT_EQ(f->at("tags"), "drama");
  EXPECT_EQ(f->at("year"), "1999");

  m.TrackerQuestionnaireAnswers["ptp"] = {{"title", "lower"}};
  EXPECT_TRUE(questionnaireAnswers("PTP", m).empty()) << "answers under a lower-case id are not found";
  // The lookup uses the upper-case id whatever the caller's spelling, so "ptp" finds this entry
  // and not the lower-case one stored above.
  m.TrackerQuestionnaireAnswers["PTP"] = {{"title", "upper"}};
  EXPECT_EQ(questionnaireAnswers("ptp", m).at("title"), "upper");
}

TEST(PTPFieldsTest, TitleYearTagsAndName) {
  api::PreparedMetadata m;
  // TMDB gives a title but no year here, so the year has to come from the release.
  m.Release.Year = 2010;
  tmdb(m).Title = "T";
  EXPECT_EQ(resolveGroupTitleYear(m), std::make_pair(std::string("T"), std::string("2010")));
  m.ExternalMetadata.TMDB.reset();
  m.Release.Genre = "Drama";
  EXPECT_EQ(resolveTags(m), "drama");
  m.Release.Genre = "";
  EXPECT_EQ(resolveTags(m), "action");
  // The trailing slash checks that the folder's name is found, not an empty component. Setting
  // Filename afterwards shows that it goes before the path.
  m.SourcePath = "/media/Some Folder/";
  EXPECT_EQ(resolveUploadName(m), "Some Folder");
  m.Filename = "file.mkv";
  EXPECT_EQ(resolveUploadName(m), "file.mkv");
}

// Checks the exact sequence of part names, including repeated ones and those with empty values. A
// new field in buildUploadFields has to be added to the expected list at its sorted place.
TEST(PTPFieldsTest, MultipartPartsInOrder) {
  pomex::testing::TempDir dir;
  // The content is read and attached but not parsed, so a tiny torrent is enough.
  const std::string torrent = dir.WriteFile("x.torrent", "d4:infod4:name1:xee").string();
  api::PreparedMetadata m = film();
  auto f = buildUploadFields("desc", "", {}, "p", m);
  ASSERT_TRUE(f);
  (*f)["AntiCsrfToken"] = "tok";
  auto form = multipartFields(*f);
  ASSERT_TRUE(form);
  std::vector<std::string> names;
  for (const auto& [k, v] : form->fields) names.push_back(k);
  // Upper-case letters sort before lower-case ones in byte order, so the token added last comes
  // out first. Two artist[] parts remain of three directors.
  const std::vector<std::string> want = {
      "AntiCsrfToken",  "album_desc",    "artist[]",   "artist[]",    "codec",           "container",    "image",
      "imdb",           "importance[]",  "nfo_text",   "other_codec", "other_container", "other_source", "release_desc",
      "remaster_title", "remaster_year", "resolution", "source",      "submit",          "subtitles[]",  "tags",
      "title",          "trailer",       "type",       "year"};
  EXPECT_EQ(names, want) << "trumpable[] never gives a part; blank directors are dropped";
  auto body = buildMultipartPayload(*f, torrent, kFileField);
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_NE(body->body.find("filename=\"placeholder.torrent\""), std::string::npos);
  EXPECT_NE(body->contentType.find("multipart/form-data; boundary="), std::string::npos);
  // A torrent that cannot be read must fail the whole payload instead of giving a body without a
  // file.
  auto missing = buildMultipartPayload(*f, dir.Join("none.torrent").string(), kFileField);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("trackers: PTP open torrent file: "));
}

// The fields are checked by index, so the order of the questions in buildQuestionnaire is part of
// what is tested.
TEST(PTPFieldsTest, QuestionnaireOnlyForNewGroups) {
  api::PreparedMetadata m = film();
  EXPECT_FALSE(buildQuestionnaire("12", m));
  auto q = buildQuestionnaire("", m);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Tracker, "PTP");
  ASSERT_EQ(q->Fields.size(), 6u);
  EXPECT_EQ(q->Fields[0].Key, "title");
  EXPECT_EQ(q->Fields[0].Value, "The Film");
  EXPECT_TRUE(q->Fields[0].Required);
  EXPECT_EQ(q->Fields[1].Placeholder, "Release year");
  EXPECT_FALSE(q->Fields[1].Required);
  EXPECT_EQ(q->Fields[2].Value, "https://image.tmdb.org/p.jpg");
  EXPECT_EQ(q->Fields[5].Kind, "textarea");
  EXPECT_EQ(q->Fields[5].Value, "Plot.");
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp
