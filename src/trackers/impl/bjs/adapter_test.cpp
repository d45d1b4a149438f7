// The BJS adapter against a loopback BJS site: the token page, the posted form, the pages a
// post lands on, and the form's fields for a film, a season and a Blu-ray disc.
#include "trackers/impl/bjs/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/steps/form_site.h"
#include "trackers/test_adapter_fixture.h"

namespace pomex::trackers::impl::bjs {
namespace {

using pomex::testing::FakeResponse;
using testfixture::PartText;

// The name attribute comes before value here, which the token search relies on; the "value first"
// row of TokenPages shows the reverse order failing.
constexpr const char* kTokenPage =
    "<html><form action=\"upload.php\" method=\"post\"><input type=\"hidden\" name=\"auth\" value=\"tok123\">"
    "<input name=\"file_input\" type=\"file\"></form></html>";
// A release with nothing to describe yields exactly this block, and richer descriptions end with
// it.
constexpr const char* kSignature =
    "[align=center][url=https://github.com/pomex-app/pomex]Upload realizado via pomex[/url][/align]";

// Gives each test a site that serves the token page, a stored cookie and a film that passes
// validation, so a test changes only what it is about. No reply to the POST is set here: a test
// that expects an upload to go through must call posted() first.
class BJSAdapterTest : public testfixture::AdapterFixture {
 protected:
  void SetUp() override {
    Prepare("BJS");
    StoreCookie("session", "live");
    site.Respond("GET", "/upload.php", FakeResponse::Text(kTokenPage));
    // Redirected posts land on this page. It holds no id, so a test that gets one from a redirect
    // must have got it from the address.
    site.Respond("GET", "/torrents.php", FakeResponse::Text("<html>torrent page</html>"));
    film();
  }
  // Creates the record on first use, so tests can write to it in any order without checking that
  // it exists.
  api::TMDBMetadata& tmdb() {
    if (!meta.ExternalMetadata.TMDB) meta.ExternalMetadata.TMDB.emplace();
    return *meta.ExternalMetadata.TMDB;
  }
  // The values are picked to tell sources apart: the release title, original title and pt-BR title
  // all differ, so a field filled from the wrong one shows up in FilmFields.
  void film() {
    meta.ReleaseName = "Some.Film.2019.1080p.BluRay.DTS-HD.MA.5.1.x264-GRP";
    meta.Release.Title = "Some Film";
    meta.Release.Resolution = "1080p";
    meta.Type = "ENCODE";
    meta.VideoEncode = "x264";
    meta.Container = "MKV";
    meta.Audio = "DTS-HD MA 5.1";
    meta.AudioLanguages = {"English", "pt"};
    meta.SubtitleLanguages = {"Portuguese"};
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 1234;
    tmdb().Title = "Some Film";
    tmdb().OriginalTitle = "Ein Film";
    tmdb().Overview = "Overview in English.";
    tmdb().Year = 2019;
    tmdb().Runtime = 112;
    tmdb().ReleaseDate = "2019-03-05";
    // The blank entry must be dropped and the padded name trimmed, leaving "Jane Doe" in the form.
    tmdb().Directors = {"", " Jane Doe "};
    tmdb().Genres = "Science Fiction, Drama";
    tmdb().OriginalLanguage = "de";
    tmdb().Localized["pt-BR"].Title = "Um Filme";
    tmdb().Localized["pt-BR"].Overview = "Sinopse em portugu\u00eas.";
    tmdb().Poster = "https://image.example/poster.jpg";
  }
  void posted(FakeResponse r) { site.Respond("POST", "/upload.php", std::move(r)); }
  // Goes through a dry run, so it reads the form without posting. On failure it records the error
  // and returns an empty map, on which a later at() throws.
  Fields fields() {
    auto entry = bjs.BuildUploadDryRun(ctx, request());
    EXPECT_TRUE(entry) << entry.error().Message();
    return entry ? Fields(entry->Payload.begin(), entry->Payload.end()) : Fields{};
  }
  std::vector<pomex::testing::RecordedRequest> requests(const std::string& method) {
    std::vector<pomex::testing::RecordedRequest> out;
    for (auto& r : site.Requests())
      if (r.method == method && r.path == "/upload.php") out.push_back(r);
    return out;
  }
  definition bjs;
};

TEST_F(BJSAdapterTest, PostsTheFormWithCookiesAndTheToken) {
  // The address carries two ids; only the number after torrentid= may be taken, so 77 must be
  // ignored.
  posted(FakeResponse::Redirect("/torrents.php?id=77&torrentid=4567", 302));
  auto got = bjs.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto gets = requests("GET");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].Header("Cookie"), "session=live");
  auto posts = requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  const auto& req = posts[0];
  EXPECT_EQ(req.Header("Cookie"), "session=live");
  EXPECT_EQ(req.Header("Referer"), site.URL("/upload.php"));
  EXPECT_EQ(req.Header("User-Agent"), "pomex");
  EXPECT_EQ(PartText(req, "auth"), "tok123");
  ASSERT_TRUE(req.Part("file_input"));
  EXPECT_EQ(req.Part("file_input")->file_name,
            std::filesystem::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).filename().string())
      << "the upload torrent's own name";
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "4567");
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrents.php?torrentid=4567");
  // The download address is the torrent's page and the path is empty here;
  // TrackerTorrentAfterAcceptance shows the case where a torrent file is written.
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  EXPECT_EQ(t.TorrentPath, "");
}

// Each row serves one upload page and expects either its token in the post or an error with
// nothing posted. A 403 page that holds the token is still accepted, and a login page gets a
// longer message that hints at expired cookies.
TEST_F(BJSAdapterTest, TokenPages) {
  struct Case {
    const char* name;
    int status;
    std::string page;
    std::string token;  // "" for a failure
    std::string error;
  };
  // Fills the whole allowance with blanks, so the input appended to it starts just past the part
  // that is searched.
  const std::string far(kMaxTokenPageBytes, ' ');
  const Case cases[] = {
      {"blanks around", 200, R"(<input type="hidden" name="auth" value=" tok9 ">)", "tok9", ""},
      {"line break", 200, "<input name=\"auth\"\n   value=\"tokA\">", "tokA", ""},
      {"status 403", 403, R"(<input name="auth" value="tokB">)", "tokB", ""},
      {"value first", 200, R"(<input value="tokC" name="auth">)", "", "trackers: BJS auth token not found"},
      {"logged out", 200, std::string(pomex::testing::kLoggedOutPage), "",
       "trackers: BJS auth token not found: the site shows its login page (stored cookies expired?)"},
      {"past the cap", 200, far + R"(<input name="auth" value="tokD">)", "", "trackers: BJS auth token not found"},
  };
  // Set once for all rows, since only the GET reply changes between them.
  posted(FakeResponse::Redirect("/torrents.php?torrentid=1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.Respond("GET", "/upload.php", FakeResponse::Text(c.page, c.status));
    // Drops the requests of earlier rows; otherwise the POST looked up below could belong to one
    // of them.
    site.ClearRequests();
    auto got = bjs.Upload(ctx, request());
    if (c.token.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      // A missing token has to stop the upload before anything is sent.
      EXPECT_TRUE(requests("POST").empty());
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(PartText(requests("POST").at(0), "auth"), c.token);
    }
  }
}

// These replies do not redirect, so the address holds no torrent id and the page's download link
// has to supply it.
TEST_F(BJSAdapterTest, PagesAPostLandsOn) {
  struct Case {
    const char* name;
    FakeResponse reply;
    std::string id;  // "" for a failure
  };
  // In the first row the link's 99 wins over the bare text torrentid=12, since that pattern
  // applies to the address and not the page. Two differing links, an id outside an href and an
  // error status all count as failure.
  const Case cases[] = {
      {"download link",
       FakeResponse::Text(R"(<a href="torrents.php?action=download&amp;id=99&authkey=x">DL</a> torrentid=12)"), "99"},
      {"two torrents", FakeResponse::Text(R"(<a href="torrents.php?action=download&id=5">a</a>
<a href="torrents.php?action=download&id=6">b</a>)"),
       ""},
      {"id only in text", FakeResponse::Text("<html>see torrentid=12 and action=download&id=3</html>"), ""},
      {"no id", FakeResponse::Text("<html>Upload failed: missing file</html>"), ""},
      {"error status with an id", FakeResponse::Text(R"(<a href="torrents.php?action=download&id=9">x</a>)", 500), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the page saved by an earlier row, or the existence check below would pass on a stale
    // file.
    std::filesystem::remove(failureArtifact(".html"));
    posted(c.reply);
    auto got = bjs.Upload(ctx, request());
    if (c.id.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: BJS upload failed status="))
          << got.error().Message();
      EXPECT_TRUE(std::filesystem::exists(failureArtifact(".html")));
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, c.id);
    }
  }
}

// Both replies start with a usable link, so only the size decides the result: exactly the cap is
// accepted, one byte more is a read error rather than a cut-off page.
TEST_F(BJSAdapterTest, LandingPagesAtAndPastTheirCap) {
  const std::string link = R"(<a href="torrents.php?action=download&id=8">x</a>)";
  // The padding is the cap minus the link's length, which makes the body exactly
  // kMaxFormReplyBytes long.
  posted(FakeResponse::Text(link + std::string(kMaxFormReplyBytes - link.size(), ' ')));
  auto at = bjs.Upload(ctx, request());
  ASSERT_TRUE(at) << at.error().Message();
  posted(FakeResponse::Text(link + std::string(kMaxFormReplyBytes + 1 - link.size(), ' ')));
  auto past = bjs.Upload(ctx, request());
  ASSERT_FALSE(past);
  EXPECT_TRUE(strings::HasPrefix(past.error().Message(), "trackers: BJS read upload response: "))
      << past.error().Message();
}

TEST_F(BJSAdapterTest, ABlockedReleaseFetchesTheTokenAndPostsNothing) {
  // Both the general and the pt-BR overview are emptied, so no text is left for the field
  // "sinopse".
  tmdb().Overview = "";
  tmdb().Localized["pt-BR"].Overview = "";
  auto got = bjs.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: BJS missing overview");
  // The token is fetched before the fields are checked, hence one GET although the upload is
  // refused.
  EXPECT_EQ(requests("GET").size(), 1u);
  EXPECT_TRUE(requests("POST").empty());
}

TEST_F(BJSAdapterTest, DryRunSendsNothingAndNeedsCookies) {
  auto entry = bjs.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  // No request means no real token either, so the payload below carries the fixed text
  // "dry-run-auth".
  EXPECT_EQ(site.RequestCount(), 0u);
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->Message, "dry-run payload generated");
  EXPECT_EQ(entry->Payload.at("auth"), "dry-run-auth");
  EXPECT_EQ(entry->Endpoint, site.URL("/upload.php"));
  EXPECT_EQ(entry->ReleaseName, meta.ReleaseName);
  EXPECT_EQ(entry->DescriptionGroup, "bjs");
  ASSERT_EQ(entry->Files.size(), 1u);
  EXPECT_EQ(entry->Files[0].Field, "file_input");

  // Cookies are loaded even though a dry run sends nothing, so deleting the file makes it fail
  // instead of reporting "ready".
  std::filesystem::remove(dir.Join("data/cookies/BJS.txt"));
  auto none = bjs.BuildUploadDryRun(ctx, request());
  ASSERT_FALSE(none);
  EXPECT_TRUE(strings::HasPrefix(none.error().Message(), "trackers: cookies: ")) << none.error().Message();
}

TEST_F(BJSAdapterTest, TrackerTorrentAfterAcceptance) {
  // With an announce address set, an accepted upload also produces a torrent file, whose path is
  // read back below.
  settings().AnnounceURL = "  https://bj.example/announce/abcdef0123  ";
  posted(FakeResponse::Redirect("/torrents.php?torrentid=31"));
  auto got = bjs.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto bytes = files::ReadFile(got->UploadedTorrents.at(0).TorrentPath, 1 << 20);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("https://bj.example/announce/abcdef0123"), std::string::npos);
  // Bencoded strings carry their length: the 6-character key "source" is followed by the
  // 2-character value "BJ", taken from kTorrentSource.
  EXPECT_NE(bytes->find("6:source2:BJ"), std::string::npos);
}

TEST_F(BJSAdapterTest, FilmFields) {
  Fields f = fields();
  // Some values are worked out: a runtime of 112 minutes splits into 1 hour and 52 minutes, and
  // IMDb id 1234 is padded to tt0001234. English and "pt" audio together give the dual-audio
  // label.
  const Fields want = {
      {"auth", "dry-run-auth"},
      {"submit", "true"},
      {"duracaotipo", "selectbox"},
      {"duracaoHR", "1"},
      {"duracaoMIN", "52"},
      {"titulobrasileiro", "Um Filme"},
      {"title", "Ein Film"},
      {"sinopse", "Sinopse em portugu\u00eas."},
      {"tags", "ficcao.cientifica, drama"},
      {"type", "0"},
      {"year", "2019"},
      {"imdblink", "tt0001234"},
      {"formato", "MKV"},
      {"qualidade", "Outro"},
      {"resolucaow", "1920"},
      {"resolucaoh", "1080"},
      {"codecvideo", "H.264"},
      {"codecaudio", "DTS-HD"},
      {"audio", "Dual \u00c1udio"},
      {"idioma", "Alem\u00e3o"},
      {"tipolegenda", "Embutida"},
      {"remaster_title", ""},
      {"release", ""},
      {"traileryoutube", ""},
      {"adulto", "2"},
      {"diretor", "Jane Doe"},
      {"datalancamento", "05 Mar 2019"},
      {"validimdb", "yes"},
      {"imdbrating", ""},
      {"elenco", ""},
      {"image", "https://image.example/poster.jpg"},
  };
  // Several expected values are empty strings, so an absent field is shown as "<absent>" to keep
  // the two apart.
  for (const auto& [k, v] : want) EXPECT_EQ(f.count(k) ? f.at(k) : "<absent>", v) << k;
  // This field is left out of the table. With it removed, equal sizes plus the matches above prove
  // the form has no unexpected field.
  f.erase("fichatecnica");
  EXPECT_EQ(f.size(), want.size());
}

// Turns the film into a season pack and checks the fields that differ for TV, including that
// "adulto" is not sent.
TEST_F(BJSAdapterTest, SeasonFields) {
  meta.ExternalIDs.Category = "TV";
  meta.TVPack = true;
  meta.SeasonInt = 2;
  meta.Type = "WEBDL";
  tmdb().Creators = {"Creator One"};
  // The known code is translated into a Portuguese country name, while the unknown ZZ passes
  // through unchanged.
  tmdb().OriginCountry = {"US", "ZZ"};
  // The first name is trimmed and the blank one dropped, so no stray separator follows HBO.
  tmdb().Networks = {{1, " HBO ", "", ""}, {2, " ", "", ""}};
  tmdb().Localized["pt-BR"].EpisodeOverview = "Temporada dois.";
  meta.ExternalMetadata.IMDB.emplace();
  meta.ExternalMetadata.IMDB->EndYear = 2023;
  // Rounded to one decimal, 7.86 becomes 7.9 in both rating fields.
  meta.ExternalMetadata.IMDB->Rating = 7.86;
  // The number of entries, not their content, supplies the season count of 3.
  meta.ExternalMetadata.IMDB->SeasonsSummary.resize(3);
  Fields f = fields();
  EXPECT_EQ(f.at("type"), "1");
  EXPECT_EQ(f.at("tipo"), "season");
  EXPECT_EQ(f.at("season"), "2");
  // A season pack has no single episode, so the number is sent as 0 rather than left out.
  EXPECT_EQ(f.at("episode"), "0");
  // For TV this field takes the creator, and the director moves to "diretorserie".
  EXPECT_EQ(f.at("diretor"), "Creator One");
  EXPECT_EQ(f.at("diretorserie"), "Jane Doe");
  EXPECT_EQ(f.at("network"), "HBO");
  EXPECT_EQ(f.at("numtemporadas"), "3");
  EXPECT_EQ(f.at("pais"), "Estados Unidos da Am\u00e9rica, ZZ");
  EXPECT_EQ(f.at("avaliacao"), "7.9");
  EXPECT_EQ(f.at("imdbrating"), "7.9");
  // Joins the TMDb year 2019 with the IMDb end year 2023.
  EXPECT_EQ(f.at("year"), "2019-2023");
  EXPECT_EQ(f.at("sinopse"), "Temporada dois.");
  EXPECT_EQ(f.at("qualidade"), "WEB-DL");
  EXPECT_EQ(f.count("adulto"), 0u);
}

TEST_F(BJSAdapterTest, BluRayDiscFieldsAndDescription) {
  meta.Type = "DISC";
  meta.DiscType = "BDMV";
  // The int64_t is needed because 25 times 2^30 is 26,843,545,600, beyond a 32-bit int. This is
  // the largest size still labelled BD25.
  meta.SourceSize = int64_t{25} << 30;
  meta.Container = "m2ts";
  Fields f = fields();
  EXPECT_EQ(f.at("qualidade"), "BD25");
  EXPECT_EQ(f.at("formato"), "M2TS");
  EXPECT_NE(f.at("fichatecnica").find("[hide=BDInfo][pre][/pre][/hide]"), std::string::npos)
      << "a disc without its summary still shows the block";
}

// Calls the resolvers directly on small records, to reach boundary and fallback values that the
// whole-form tests do not cover.
TEST_F(BJSAdapterTest, Resolvers) {
  api::PreparedMetadata m;
  // "pt" and "Portuguese" count as the same language. Portuguese alone means dubbed, Portuguese
  // with another language means dual audio, and no Portuguese, or no languages at all, means
  // subtitled.
  const std::pair<std::vector<std::string>, const char*> audio[] = {{{"Portuguese"}, "Dublado"},
                                                                    {{"English", "pt"}, "Dual \u00c1udio"},
                                                                    {{"English"}, "Legendado"},
                                                                    {{}, "Legendado"}};
  for (const auto& [langs, want] : audio) {
    m.AudioLanguages = langs;
    EXPECT_EQ(resolveAudio(m), want);
  }
  // Interlaced 1080i shares the size of 1080p. Matching is case-sensitive, so 1080P falls back to
  // zeros just as the unlisted 576p does.
  const std::pair<const char*, std::pair<std::string, std::string>> res[] = {
      {"1080i", {"1920", "1080"}}, {"576p", {"0", "0"}}, {"1080P", {"0", "0"}}, {"2160p", {"3840", "2160"}}};
  for (const auto& [r, want] : res) {
    m.Release.Resolution = r;
    EXPECT_EQ(resolveResolution(m), want) << r;
  }
  m.Type = "DISC";
  m.DiscType = "BDMV";
  // The upper limits are inclusive: 25 GiB is BD25 and a single byte more moves to BD50, just as
  // one byte over 66 GiB gives BD100.
  const std::pair<int64_t, const char*> sizes[] = {
      {int64_t{25} << 30, "BD25"}, {(int64_t{25} << 30) + 1, "BD50"}, {(int64_t{66} << 30) + 1, "BD100"}};
  for (const auto& [size, want] : sizes) {
    m.SourceSize = size;
    EXPECT_EQ(resolveQuality(m), want);
  }
  m.DiscType = "DVD";
  m.SourceSize = int64_t{4} << 30;
  EXPECT_EQ(resolveQuality(m), "DVD9");

  api::PreparedMetadata l;
  l.ExternalMetadata.TMDB.emplace();
  l.ExternalMetadata.TMDB->OriginalLanguage = "pt";
  l.ExternalMetadata.TMDB->OriginCountry = {"BR"};
  EXPECT_EQ(resolveLanguage(l), "Portugu\u00eas");
  // A "pt" among the origin countries adds the suffix, even next to BR and in lower case.
  l.ExternalMetadata.TMDB->OriginCountry = {"BR", "pt"};
  EXPECT_EQ(resolveLanguage(l), "Portugu\u00eas (pt)");
  // An unknown language code falls back to "Outro" instead of being passed through.
  l.ExternalMetadata.TMDB->OriginalLanguage = "xx";
  EXPECT_EQ(resolveLanguage(l), "Outro");

  api::PreparedMetadata i;
  // Without an IMDb id the TMDb id is used, and the still empty category counts as a movie.
  i.ExternalIDs.TMDBID = 55;
  EXPECT_EQ(resolveIDLink(i), "movie/55");
  i.ExternalIDs.Category = "TV";
  EXPECT_EQ(resolveIDLink(i), "tv/55");
  // With no end year known, a TV range stays open after the dash.
  i.Release.Year = 2019;
  EXPECT_EQ(resolveYearLabel(i), "2019-");
  i.ExternalMetadata.TMDB.emplace();
  i.ExternalMetadata.TMDB->ReleaseDate = "2021-3-5";
  EXPECT_EQ(resolveReleaseDate(i), "");

  api::PreparedMetadata r;
  r.Edition = "Director's Cut Remastered";
  r.Audio = "TrueHD Atmos 7.1";
  r.BitDepth = "10";
  r.HDR = "HDR10+";
  EXPECT_EQ(resolveRemasterTitle(r), "Dolby Atmos / Director's Cut / 10-bit / HDR10+");
  EXPECT_EQ(resolveAudioCodec(r), "E-AC-3 JOC");
  r.HDR = "DV HDR10";
  // Clears the other sources so that only the HDR text contributes; "DV" is spelled out and split
  // from HDR10.
  r.Edition = "";
  r.Audio = "";
  r.BitDepth = "";
  EXPECT_EQ(resolveRemasterTitle(r), "Dolby Vision / HDR10");
  // Each cut as the release parser names it keeps its label.
  r.HDR = "";
  for (const auto& [edition, label] : std::vector<std::pair<std::string, std::string>>{
           {"Directors Cut", "Director's Cut"}, {"Extended", "Extended Edition"}, {"Uncut", "Uncut"},
           {"Open Matte", "Open Matte"}}) {
    r.Edition = edition;
    EXPECT_EQ(resolveRemasterTitle(r), label) << edition;
  }

  api::PreparedMetadata c;
  c.ExternalMetadata.TMDB.emplace();
  // The repeated A and the blank are skipped before counting, so E is the fifth name and F is cut
  // off.
  c.ExternalMetadata.TMDB->Cast = {"A", "B", "A", " ", "C", "D", "E", "F"};
  EXPECT_EQ(resolveCast(c), "A, B, C, D, E");
  c.ExternalMetadata.TMDB->Keywords = "pornographic";
  EXPECT_EQ(resolveAdult(c), "1");
}

// Follows a release from blocked to ready: missing values raise questions, and the user's answers
// then fill the fields.
TEST_F(BJSAdapterTest, QuestionnaireAndBlockingReasons) {
  tmdb().Overview = "";
  tmdb().Localized["pt-BR"].Overview = "";
  tmdb().Genres = "";
  auto entry = bjs.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Status, "blocked");
  // Empty tags raise a question but are not given as a reason; only the overview is named.
  EXPECT_EQ(entry->Message, "missing overview");
  ASSERT_TRUE(entry->Questionnaire);
  ASSERT_EQ(entry->Questionnaire->Fields.size(), 2u);
  EXPECT_EQ(entry->Questionnaire->Fields[0].Key, "overview");
  EXPECT_EQ(entry->Questionnaire->Fields[0].Kind, "textarea");
  EXPECT_EQ(entry->Questionnaire->Fields[1].Key, "tags");

  // The outer key is the tracker and the inner keys are the question keys checked above.
  meta.TrackerQuestionnaireAnswers["BJS"] = {{"overview", "Resumo do usu\u00e1rio"}, {"tags", "drama"}};
  auto answered = bjs.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->Status, "ready");
  EXPECT_EQ(answered->Payload.at("sinopse"), "Resumo do usu\u00e1rio");
  EXPECT_FALSE(answered->Questionnaire);

  // Rows with more than one gap show the order of the checks: the identifier is reported before
  // the overview, and the overview before the credits. The text "SKIPPED" counts as no credits,
  // the same as an absent field.
  const std::pair<Fields, std::string> reasons[] = {
      {{{"sinopse", ""}, {"diretor", "x"}}, "missing IMDb or TMDb identifier"},
      {{{"imdblink", "tt1"}, {"sinopse", " "}}, "missing overview"},
      {{{"imdblink", "tt1"}, {"sinopse", "s"}, {"diretor", "SKIPPED"}}, "missing director/creator credits"},
      {{{"imdblink", "tt1"}, {"sinopse", "s"}}, "missing director/creator credits"},
      {{{"imdblink", "tt1"}, {"sinopse", "s"}, {"diretor", "x"}}, ""},
  };
  for (const auto& [f, want] : reasons) EXPECT_EQ(validateFields(f), want);
}

TEST_F(BJSAdapterTest, Descriptions) {
  api::PreparedMetadata bare;
  UploadRequest r;
  r.Meta = bare;
  // Default metadata and empty assets leave only the signature.
  EXPECT_EQ(buildDescription(r, {}), kSignature);

  r.Meta.ExternalMetadata.TMDB.emplace();
  // The logo is stored as a path with its leading slash, so it can be joined directly to the image
  // address ending in w300.
  r.Meta.ExternalMetadata.TMDB->TMDBLogo = "/abc.png";
  r.Meta.EpisodeTitle = "Pilot";
  r.Meta.ExternalMetadata.TMDB->Localized["pt-BR"].EpisodeOverview = "Piloto.";
  EXPECT_EQ(buildDescription(r, {}),
            std::string("[align=center][img]https://image.tmdb.org/t/p/w300/abc.png[/img][/align]\n\n"
                        "[align=center]Pilot[/align]\n\n[align=center]Piloto.[/align]\n\n") +
                kSignature);

  r.Meta = bare;
  // An episode title is shown only together with an overview; alone it adds no block.
  r.Meta.EpisodeTitle = "Title without overview";
  EXPECT_EQ(buildDescription(r, {}), kSignature);
}

}  // namespace
}  // namespace pomex::trackers::impl::bjs
