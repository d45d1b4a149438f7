// The BT adapter against a loopback BT site, and its form for a film, a series, an anime and a
// Blu-ray disc with the technical sheet and the subtitle ids.
#include "trackers/impl/bt/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/steps/form_site.h"
#include "trackers/test_adapter_fixture.h"

namespace pomex::trackers::impl::bt {
namespace {

using pomex::testing::FakeResponse;
using testfixture::PartText;
using testfixture::PartTexts;

// Closes the description, and is the whole of it when there is nothing else to show.
constexpr const char* kSignature =
    "[center][url=https://github.com/pomex-app/pomex]Upload realizado via pomex[/url][/center]";

// Passing an empty raw link makes an image that has only its ImgURL, which is how the fallback
// between the two links is tested.
api::ScreenshotImage image(std::string raw, std::string img = "") {
  api::ScreenshotImage s;
  s.RawURL = std::move(raw);
  s.ImgURL = std::move(img);
  return s;
}

// Starts each test from a complete film that passes the blocking checks, so a test changes only
// what it is about.
class BTAdapterTest : public testfixture::AdapterFixture {
 protected:
  void SetUp() override {
    Prepare("BT");
    StoreCookie("sid", "abc");
    // The token input has its name ahead of its value, the order the token lookup matches.
    site.Respond("GET", "/upload.php",
                 FakeResponse::Text(R"(<form><input type="hidden" name="auth" value="btok"></form>)"));
    // A redirected post lands here. The page has no links, so in that case the id can only come
    // from the final address.
    site.Respond("GET", "/torrents.php", FakeResponse::Text("<html>group page</html>"));
    meta.ReleaseName = "Some.Film.2019.1080p.WEB-DL.DDP5.1.H.264-GRP";
    meta.Release.Title = "Some Film";
    meta.Release.Resolution = "1080p";
    meta.Type = "WEBDL";
    meta.VideoCodec = "AVC";
    meta.Container = "mkv";
    meta.Audio = "DD+ 5.1";
    meta.AudioLanguages = {"English"};
    // "English" and "eng" mean the same subtitle id, so these three entries lead to two ids, 3 and
    // 49.
    meta.SubtitleLanguages = {"English", "eng", "pt-BR"};
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 1234;
    meta.Edition = "Theatrical";
    tmdb().Title = "Some Film";
    tmdb().Overview = "An overview.";
    tmdb().Genres = "Drama";
    tmdb().Year = 2019;
    tmdb().Runtime = 95;
    tmdb().OriginalLanguage = "en";
    tmdb().Poster = "https://image.example/p.jpg";
    tmdb().Directors = {"A", "B"};
    tmdb().YouTube = "https://www.youtube.com/watch?v=abc123&t=10";
  }
  // Creates the record on first use, so a test can write to it at once, even after a reset. A
  // reference taken before a reset must not be used afterwards.
  api::TMDBMetadata& tmdb() {
    if (!meta.ExternalMetadata.TMDB) meta.ExternalMetadata.TMDB.emplace();
    return *meta.ExternalMetadata.TMDB;
  }
  // A later reply for the same route takes the place of the earlier one, which lets a test post
  // several times with different answers.
  void posted(FakeResponse r) { site.Respond("POST", "/upload.php", std::move(r)); }
  // Counts requests to the upload path only, so a visit to the group page after a redirect doesn't
  // disturb the numbers.
  std::vector<pomex::testing::RecordedRequest> requests(const std::string& method) {
    std::vector<pomex::testing::RecordedRequest> out;
    for (auto& r : site.Requests())
      if (r.method == method && r.path == "/upload.php") out.push_back(r);
    return out;
  }
  // Builds the form directly with a fixed description and token, without contacting the site.
  // Assets that were not set count as an empty set.
  Fields fields() { return buildFields("desc", "tok", request(), settings(), assets.value_or(DescriptionAssets{})); }
  // Tells a missing field from an empty one: "<absent>" means there is no such key, while an empty
  // string can also be a key with no values.
  static std::string one(const Fields& f, const std::string& k) {
    auto it = f.find(k);
    if (it == f.end()) return "<absent>";
    return strings::Join(it->second, ",");
  }
  definition bt;
};

TEST_F(BTAdapterTest, PostsRepeatedPartsWithCookiesAndToken) {
  // The id 4567 is read from the redirect's address, through the pattern for torrents.php?id=.
  posted(FakeResponse::Redirect("/torrents.php?id=4567"));
  auto got = bt.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto posts = requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  const auto& req = posts[0];
  // The stored cookie is sent as a name and value pair, and the token below is the one from the
  // fixture's upload page.
  EXPECT_EQ(req.Header("Cookie"), "sid=abc");
  EXPECT_FALSE(req.HasHeader("Referer"));
  EXPECT_EQ(PartText(req, "auth"), "btok");
  EXPECT_EQ(PartTexts(req, "subtitles[]"), (std::vector<std::string>{"3", "49"}));
  EXPECT_TRUE(PartTexts(req, "screen[]").empty()) << "no images, no part";
  EXPECT_EQ(PartText(req, "legenda"), "Sim");
  EXPECT_EQ(PartText(req, "desc"), "");
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "4567");
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrents.php?id=4567");
}

TEST_F(BTAdapterTest, PagesAPostLandsOn) {
  struct Case {
    const char* name;
    FakeResponse reply;
    std::string id;
  };
  // In the first case both groupid links say 99, one with an escaped ampersand, and the link with
  // id=12 is passed over because it doesn't carry a groupid. In the last case the page names a
  // single group, yet status 500 still makes the upload fail.
  const Case cases[] = {
      {"group links", FakeResponse::Text(R"(<a href="upload.php?groupid=99">add</a> <a href="torrents.php?id=12">x</a>
<a href="torrents.php?action=editgroup&amp;groupid=99">edit</a>)"),
       "99"},
      {"two groups", FakeResponse::Text(R"(<a href="upload.php?groupid=1">a</a><a href="upload.php?groupid=2">b</a>)"),
       ""},
      {"no id", FakeResponse::Text("<html>Erro: arquivo torrent inv\u00e1lido</html>"), ""},
      {"error status", FakeResponse::Text(R"(<a href="upload.php?groupid=9">a</a>)", 500), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the page saved by an earlier case; otherwise the check below could pass on an old
    // file.
    std::filesystem::remove(failureArtifact(".html"));
    posted(c.reply);
    auto got = bt.Upload(ctx, request());
    // An empty id in the table marks a case that is expected to fail.
    if (c.id.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: BT upload failed status="))
          << got.error().Message();
      EXPECT_TRUE(std::filesystem::exists(failureArtifact(".html")));
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, c.id);
    }
  }
}

TEST_F(BTAdapterTest, TokenPages) {
  posted(FakeResponse::Redirect("/torrents.php?id=1"));
  // A token is accepted even from a page answered with 403; what counts is finding the input.
  site.Respond("GET", "/upload.php", FakeResponse::Text(R"(<input name="auth" value="t403">)", 403));
  ASSERT_TRUE(bt.Upload(ctx, request()));
  // With value ahead of name the token isn't matched, and the upload ends with an error that names
  // the token.
  site.Respond("GET", "/upload.php", FakeResponse::Text(R"(<input value="t" name="auth">)"));
  auto got = bt.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: BT auth token not found");
}

TEST_F(BTAdapterTest, BlockingReasonsInOrder) {
  // All three required values are missing at once, but only the first reason, the poster, is
  // reported.
  tmdb().Poster = "";
  tmdb().Overview = "";
  tmdb().Genres = "";
  auto got = bt.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: BT missing poster URL");
  EXPECT_EQ(requests("GET").size(), 1u) << "the token page is fetched first";
  EXPECT_TRUE(requests("POST").empty());

  // With poster and overview back, the tags are the one gap left. A dry run reports that as a
  // blocked entry and not as an error, and asks for exactly that field.
  tmdb().Poster = "https://image.example/p.jpg";
  tmdb().Overview = "Overview.";
  auto entry = bt.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Status, "blocked");
  EXPECT_EQ(entry->Message, "missing tags");
  ASSERT_TRUE(entry->Questionnaire);
  ASSERT_EQ(entry->Questionnaire->Fields.size(), 1u);
  EXPECT_EQ(entry->Questionnaire->Fields[0].Key, "tags");

  // The answer is stored under the tracker id and field key. It fills the field, so the block and
  // the question both disappear.
  meta.TrackerQuestionnaireAnswers["BT"]["tags"] = "drama";
  auto answered = bt.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->Status, "ready");
  EXPECT_FALSE(answered->Questionnaire);
}

TEST_F(BTAdapterTest, DryRunFlattensAndSendsNothing) {
  auto entry = bt.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(site.RequestCount(), 0u);
  // No page is fetched in a dry run, so a fixed placeholder takes the token's place.
  EXPECT_EQ(entry->Payload.at("auth"), "dry-run-auth");
  // Repeated values are joined with a comma and a space for display, while a field without values
  // gets no entry at all.
  EXPECT_EQ(entry->Payload.at("subtitles[]"), "3, 49");
  EXPECT_EQ(entry->Payload.count("screen[]"), 0u);
  EXPECT_EQ(entry->DescriptionGroup, "bt");
  EXPECT_EQ(entry->Description, kSignature + std::string());
}

TEST_F(BTAdapterTest, RepliesAtAndPastTheirCap) {
  const std::string page = R"(<a href="upload.php?groupid=8">x</a>)";
  // Spaces pad the page to exactly the cap, which is still accepted.
  posted(FakeResponse::Text(page + std::string(kMaxFormReplyBytes - page.size(), ' ')));
  ASSERT_TRUE(bt.Upload(ctx, request()));
  // One byte more is refused, although the link stands at the very start. The error is about
  // reading the reply, so it can't be mistaken for a missing id.
  posted(FakeResponse::Text(page + std::string(kMaxFormReplyBytes + 1 - page.size(), ' ')));
  auto past = bt.Upload(ctx, request());
  ASSERT_FALSE(past);
  EXPECT_TRUE(strings::HasPrefix(past.error().Message(), "trackers: BT read upload response: "));
}

TEST_F(BTAdapterTest, ScreenLinksAreRepeatedValues) {
  assets.emplace();
  // The second image has no raw link and is counted through its ImgURL, which makes three values.
  assets->Screenshots = {image("https://i.example/1.png"), image("", "https://i.example/2.png"),
                         image("https://i.example/3.png")};
  EXPECT_EQ(fields().at("screen[]").size(), 3u);
}

TEST_F(BTAdapterTest, FilmFields) {
  Fields f = fields();
  // Several values are derived and not copied: AVC becomes x264, "DD+ 5.1" becomes E-AC-3, 1080p
  // splits into 1920 and 1080, and the number 1234 is padded to tt0001234. English audio on an
  // English original gives "Legendado".
  const std::map<std::string, std::string> want = {{"type", "0"},
                                                   {"title", "Some Film"},
                                                   {"sinopse", "An overview."},
                                                   {"tags", "drama"},
                                                   {"year", "2019"},
                                                   {"format", "MKV"},
                                                   {"bitrate", "WEB-DL"},
                                                   {"resolucao_1", "1920"},
                                                   {"resolucao_2", "1080"},
                                                   {"video_c", "x264"},
                                                   {"audio_c", "E-AC-3"},
                                                   {"audio", "Legendado"},
                                                   {"idioma_ori", "Ingl\u00eas"},
                                                   {"legenda", "Sim"},
                                                   {"subtitles[]", "3,49"},
                                                   {"diretor", "A, B"},
                                                   {"duracao", "95 min"},
                                                   {"image", "https://image.example/p.jpg"},
                                                   {"youtube", "abc123"},
                                                   {"3d", "Nao"},
                                                   {"adulto", "0"},
                                                   {"imdb_input", "tt0001234"},
                                                   {"nota_imdb", ""},
                                                   {"title_br", "Some Film"},
                                                   {"versao", "Theatrical Cut"},
                                                   {"screen[]", ""},
                                                   {"episodio", "<absent>"},
                                                   {"fundo_torrent", "<absent>"}};
  // Only the listed fields are compared, so a further field in the form doesn't fail this test.
  for (const auto& [k, v] : want) EXPECT_EQ(one(f, k), v) << k;
}

TEST_F(BTAdapterTest, SeriesAndAnimeBlocks) {
  // The category alone turns the film into a series. Season and episode are joined as S02E03, and
  // the film's edition field is gone.
  meta.ExternalIDs.Category = "TV";
  meta.SeasonStr = "S02";
  meta.EpisodeStr = "E03";
  Fields series = fields();
  EXPECT_EQ(one(series, "type"), "1");
  EXPECT_EQ(one(series, "ntorrent"), "S02E03");
  EXPECT_EQ(one(series, "temporada_e"), "S02");
  EXPECT_EQ(one(series, "tipo"), "ep_individual");
  EXPECT_EQ(one(series, "3d"), "Nao");
  EXPECT_EQ(one(series, "versao"), "<absent>");

  // The pack flag changes "ep_individual" to "completa". The anime flag outranks the TV category,
  // giving type 5 instead of 1.
  meta.TVPack = true;
  meta.Anime = true;
  // The blanks around the address must be trimmed before it is posted.
  tmdb().Backdrop = " https://image.example/b.jpg ";
  settings().Anon = true;
  Fields anime = fields();
  EXPECT_EQ(one(anime, "type"), "5");
  EXPECT_EQ(one(anime, "temporada"), "S02");
  EXPECT_EQ(one(anime, "tipo"), "completa");
  EXPECT_EQ(one(anime, "fundo_torrent"), "https://image.example/b.jpg");
  EXPECT_EQ(one(anime, "releasedate"), "2019");
  EXPECT_EQ(one(anime, "horas"), "");
  // The anime form leaves out fields that the other kinds carry, so they have to be absent, not
  // just empty.
  EXPECT_EQ(one(anime, "3d"), "<absent>");
  EXPECT_EQ(one(anime, "title_br"), "<absent>");
  EXPECT_EQ(one(anime, "anonymous"), "1");
}

TEST_F(BTAdapterTest, BluRayDiscSheet) {
  meta.Type = "DISC";
  meta.DiscType = "BDMV";
  // A disc at 480p is given a width of 853, while the same resolution without a disc gives 854 in
  // the resolver test.
  meta.Release.Resolution = "480p";
  // The largest size that still counts as BD25: exactly 25,000,000,000 bytes. The single byte
  // added below moves it to BD50.
  meta.SourceSize = 25'000'000'000;
  Fields f = fields();
  EXPECT_EQ(one(f, "bitrate"), "BD25");
  EXPECT_EQ(one(f, "resolucao_1"), "853");
  EXPECT_EQ(one(f, "resolucao_2"), "480");
  meta.SourceSize += 1;
  EXPECT_EQ(resolveBitrate(meta), "BD50");
  meta.DiscType = "DVD";
  // For a DVD the release's own size label decides, written in upper case, and not the byte count
  // that is still set from before.
  meta.Release.Size = "dvd5";
  EXPECT_EQ(resolveBitrate(meta), "DVD5");
}

TEST_F(BTAdapterTest, TechnicalSheetResolvers) {
  api::PreparedMetadata m;
  m.Release.Resolution = "480p";
  EXPECT_EQ(resolveResolution(m), (std::pair<std::string, std::string>{"854", "480"}));
  // The lookup is case-sensitive, so "1080P" is unknown and, with no media file to turn to, both
  // halves stay empty.
  m.Release.Resolution = "1080P";
  EXPECT_EQ(resolveResolution(m), (std::pair<std::string, std::string>{"", ""}));
  // The resolution text is still the unknown one, so the numbers must come from this file. The
  // first video track has no height, yet 1920 and 1080 are found, and "1 920 pixels" is reduced to
  // its digits.
  m.DarodIrarJSONPath =
      dir.WriteFile("media/d.json", R"({"media":{"track":[{"@type":"General"},{"@type":"Video","Width":"1 920 pixels"},
{"@type":"Video","Width":"1 920 pixels","Height":"1 080 pixels"}]}})")
          .string();
  EXPECT_EQ(resolveResolution(m), (std::pair<std::string, std::string>{"1920", "1080"}));

  // Either the encoder text or the codec name can settle the value. An HDR entry adds a suffix,
  // and with nothing to go on the result is "Outro".
  const std::tuple<const char*, const char*, const char*, const char*> codecs[] = {
      {"x265 10bit", "", "HDR10", "x265 HDR"}, {"", "HEVC", "", "x265"}, {"", "AV1", "", "AV1"}, {"", "", "", "Outro"}};
  for (const auto& [enc, codec, hdr, want] : codecs) {
    api::PreparedMetadata c;
    c.VideoEncode = enc;
    c.VideoCodec = codec;
    c.HDR = hdr;
    EXPECT_EQ(resolveVideoCodec(c), want) << enc << codec;
  }
  // "DD+" also contains "DD", so the two must be told apart: E-AC-3 for the first, AC3 for the
  // second.
  const std::pair<const char*, const char*> audio[] = {{"TrueHD Atmos 7.1", "E-AC-3 JOC"},
                                                       {"DD+ 5.1", "E-AC-3"},
                                                       {"DD 2.0", "AC3"},
                                                       {"", "Outro"},
                                                       {"DTS-HD MA 5.1", "DTS-HD"}};
  for (const auto& [a, want] : audio) {
    api::PreparedMetadata c;
    c.Audio = a;
    EXPECT_EQ(resolveAudioCodec(c), want) << a;
  }

  api::PreparedMetadata s;
  // An unknown language and an empty list both fall back to id 44, so the list is never empty.
  // Forced English has its own id, 50, but still counts as "Nao".
  const std::tuple<std::vector<std::string>, const char*, std::vector<std::string>> subs[] = {
      {{"English", "eng", "pt-BR"}, "Sim", {"3", "49"}},
      {{"Klingon"}, "Nao", {"44"}},
      {{"English (Forced)"}, "Nao", {"50"}},
      {{}, "Nao", {"44"}}};
  for (const auto& [langs, legenda, ids] : subs) {
    s.SubtitleLanguages = langs;
    auto [l, got] = resolveSubtitle(s);
    EXPECT_EQ(l, legenda);
    EXPECT_EQ(got, ids);
  }

  api::PreparedMetadata a;
  // Portuguese audio alone on an English original is a dub. Adding the English track makes it dual
  // audio, and a Portuguese original gives "Nacional" even with both tracks present.
  a.AudioLanguages = {"pt"};
  a.ExternalMetadata.TMDB.emplace();
  a.ExternalMetadata.TMDB->OriginalLanguage = "en";
  EXPECT_EQ(resolveAudio(a), "Dublado");
  a.AudioLanguages = {"English", "pt"};
  EXPECT_EQ(resolveAudio(a), "Dual Audio");
  a.ExternalMetadata.TMDB->OriginalLanguage = "pt";
  EXPECT_EQ(resolveAudio(a), "Nacional");
}

TEST_F(BTAdapterTest, DescriptiveResolvers) {
  // Watch, short and embed links all come down to the same id, with trailing parameters such as
  // t=10 cut off. A bare id passes through as it is.
  const std::pair<const char*, const char*> trailers[] = {{"https://www.youtube.com/watch?v=abc123&t=10", "abc123"},
                                                          {"https://youtu.be/abc123?si=x", "abc123"},
                                                          {"https://www.youtube.com/embed/abc123", "abc123"},
                                                          {"abc123", "abc123"}};
  for (const auto& [link, want] : trailers) {
    tmdb().YouTube = link;
    EXPECT_EQ(resolveYouTube(meta), want) << link;
  }
  // The repeated A is dropped and the list stops at five names, so F is left out.
  tmdb().Directors = {"A", "B", "A", "C", "D", "E", "F"};
  EXPECT_EQ(resolveDirectors(meta), "A, B, C, D, E");
  meta.ExternalMetadata.TMDB.reset();
  EXPECT_EQ(resolveDirectors(meta), "N/A");

  DescriptionAssets a;
  // Menu images come first. The blank raw link falls back to ImgURL, and menu.png, which appears
  // again among the screenshots, is kept once, leaving three links.
  a.MenuImages = {image("https://i.example/menu.png")};
  a.Screenshots = {image(" ", "https://i.example/1.png"), image("", "https://i.example/menu.png"),
                   image("", "https://i.example/2.png")};
  EXPECT_EQ(resolveScreens(a), (std::vector<std::string>{"https://i.example/menu.png", "https://i.example/1.png",
                                                         "https://i.example/2.png"}));
}

TEST_F(BTAdapterTest, Descriptions) {
  // Uses a fresh request and not the fixture's film, so that only the values set here can show up
  // in the text.
  UploadRequest r;
  r.Meta.ExternalMetadata.TMDB.emplace();
  // The logo is a path and not a full address; the expected text puts the image host and the w300
  // size in front of it.
  r.Meta.ExternalMetadata.TMDB->TMDBLogo = "/abc.png";
  r.Meta.EpisodeTitle = "Pilot";
  r.Meta.ExternalMetadata.TMDB->Localized["pt-BR"].EpisodeOverview = "Piloto.";
  r.Meta.DiscType = "BDMV";
  EXPECT_EQ(buildDescription(r, {}),
            std::string("[center][img]https://image.tmdb.org/t/p/w300/abc.png[/img][/center]\n\n"
                        "[center]Pilot[/center]\n\n[center]Piloto.[/center]\n\n") +
                kSignature)
      << "no BDInfo block for a disc";
}

}  // namespace
}  // namespace pomex::trackers::impl::bt
