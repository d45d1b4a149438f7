// The ANT adapter: its fields worked out from the release and the answers, and its upload
// against a loopback ANT API.
#include "trackers/impl/ant/adapter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_adapter_fixture.h"

namespace pomex::trackers::impl::ant {
namespace {

using pomex::testing::FakeResponse;
using testfixture::PartText;

// SetUp stores the key with blanks before it, and the tests expect it back without them.
constexpr const char* kKey = "ant-key-abcdef012345";

// Builds an image with a raw address, an ImgURL, or both, to exercise the fallback between them.
api::ScreenshotImage shot(std::string raw, std::string img = "") {
  api::ScreenshotImage s;
  s.RawURL = std::move(raw);
  s.ImgURL = std::move(img);
  return s;
}

// Sets up a complete movie release that can be uploaded as it stands; a test changes just the part
// it is about.
class ANTAdapterTest : public testfixture::AdapterFixture {
 protected:
  // Can be called again within a test to put back the values it assigns, which
  // PreparationFailuresSendNothing relies on.
  void SetUp() override {
    Prepare("ANT");
    settings().APIKey = std::string("  ") + kKey;
    meta.ReleaseName = "Some.Film.2019.1080p.BluRay.DTS-HD.MA.5.1.x264-GRP";
    meta.Tag = "-GRP";
    meta.Audio = "DTS-HD MA 5.1";
    meta.ExternalIDs.TMDBID = 603;
    meta.ExternalIDs.Category = "MOVIE";
    // The report ends in a line break so that the form test can show it is sent untrimmed.
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\nUnique ID : 1\n").string();
    tmdb().Genres = "Action, Thriller";
    assets.emplace();
    assets->Description = "Notes about this encode.";
  }
  // Creates the record when there is none. A test about a missing record must therefore reset it
  // and not call this afterwards.
  api::TMDBMetadata& tmdb() {
    if (!meta.ExternalMetadata.TMDB) meta.ExternalMetadata.TMDB.emplace();
    return *meta.ExternalMetadata.TMDB;
  }
  // Replaces an earlier answer under the same key; the other answers stay in place for the rest of
  // the test.
  void answerWith(std::string key, std::string value) { meta.TrackerQuestionnaireAnswers["ANT"][key] = value; }
  // A failed preparation is recorded with its message and an empty state returned, so the test
  // runs on and its later checks fail too rather than crash.
  uploadState prepared() {
    auto st = prepareUploadState(ctx, request());
    EXPECT_TRUE(st) << st.error().Message();
    return st ? *st : uploadState{};
  }
  // "<absent>" keeps a field that was not sent apart from one sent with an empty value, as
  // "screenshots" can be.
  std::string field(const uploadState& st, const std::string& name) {
    auto it = st.fields.find(name);
    return it == st.fields.end() ? "<absent>" : it->second;
  }
  // Sets what the local site replies to an upload; a test can call it again before its next
  // upload.
  void answer(std::string body, int status = 200) {
    site.Respond("POST", "/api.php", FakeResponse::JSON(body, status));
  }
  Definition ant;
};

// Follows one release through the whole path, from its metadata to the posted parts and on to the
// summary made from the reply.
TEST_F(ANTAdapterTest, MovieFormAsPosted) {
  // The apostrophe has to go before "Directors" can be found in the edition.
  meta.Edition = "Director's Cut IMAX";
  meta.HDR = "HDR10 DV";
  answer(R"({"success":true,"link":"https://anthelion.example/torrents.php?id=42"})");
  auto got = ant.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/api.php");
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  EXPECT_EQ(PartText(*req, "action"), "upload");
  EXPECT_EQ(PartText(*req, "api_key"), kKey);
  EXPECT_EQ(PartText(*req, "tmdbid"), "603");
  EXPECT_EQ(PartText(*req, "type"), "0");
  EXPECT_EQ(PartText(*req, "audioformat"), "DTSMA");
  EXPECT_EQ(PartText(*req, "release_desc"), "Notes about this encode.");
  // The part is present but empty, as the fixture has no images; a part that was not sent reads
  // "<missing>".
  EXPECT_EQ(PartText(*req, "screenshots"), "");
  EXPECT_EQ(PartText(*req, "darodirar"), "General\nUnique ID : 1\n");
  EXPECT_EQ(PartText(*req, "bdinfo"), "<missing>");
  // Each flag arrives as a part of its own, edition flags first and then the HDR ones.
  EXPECT_EQ(testfixture::PartTexts(*req, "flags[]"), (std::vector<std::string>{"Directors", "IMAX", "HDR10", "DV"}));
  EXPECT_EQ(PartText(*req, "tags"), "action,thriller");
  EXPECT_EQ(PartText(*req, "releasegroup"), "GRP");
  EXPECT_EQ(PartText(*req, "noreleasegroup"), "<missing>");
  EXPECT_EQ(PartText(*req, "flagchangereason"), "<missing>");
  const auto* file = req->Part("file_input");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file_name, "torrent.torrent");
  // The reply has just a "link", so it is used in place of "view", and 42 is taken from its query.
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "42");
  EXPECT_EQ(t.TorrentURL, "https://anthelion.example/torrents.php?id=42");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
}

// For a disc the summary in the BDInfo record replaces the text report, whose path is cleared to
// show that it is not needed.
TEST_F(ANTAdapterTest, BluRayDiscSendsItsSummary) {
  meta.DiscType = "BDMV";
  meta.Type = "DISC";
  meta.DarodIrarTextPath = "";
  meta.BDInfo = api::AnyMap::FromValue(json::Value{{"summary", "Disc Title: Some Film\nLength: 1:52:33"}});
  uploadState st = prepared();
  EXPECT_EQ(field(st, "container_type"), "m2ts");
  EXPECT_EQ(field(st, "bdinfo"), "Disc Title: Some Film\nLength: 1:52:33");
  EXPECT_EQ(field(st, "darodirar"), "<absent>");

  // With no summary left the preparation must fail rather than post an empty "bdinfo".
  meta.BDInfo = api::AnyMap();
  auto none = prepareUploadState(ctx, request());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "trackers: ANT missing BDInfo text");
}

// Checks that one of the two group fields is sent and the other left out. "-RARBG" is held back
// while "-rarbg" goes through, which pins the case-sensitive comparison.
TEST_F(ANTAdapterTest, ReleaseGroups) {
  const std::pair<const char*, const char*> cases[] = {{"-RARBG", ""}, {"-rarbg", "rarbg"},         {"", ""},
                                                       {"-", ""},      {"-FraMeSToR", "FraMeSToR"}, {"-YTS", ""}};
  for (const auto& [tag, group] : cases) {
    SCOPED_TRACE(tag);
    meta.Tag = tag;
    uploadState st = prepared();
    if (*group) {
      EXPECT_EQ(field(st, "releasegroup"), group);
      EXPECT_EQ(field(st, "noreleasegroup"), "<absent>");
    } else {
      EXPECT_EQ(field(st, "releasegroup"), "<absent>");
      EXPECT_EQ(field(st, "noreleasegroup"), "1");
    }
  }
}

// The reason depends on where the tags came from, not just on whether there are any, so both
// fields are checked together.
TEST_F(ANTAdapterTest, TagsAndTheirFlagChangeReason) {
  struct Case {
    const char* name;
    const char* genres;  // nullptr: no TMDB record
    const char* answer;
    const char* tags;  // "<absent>" when not sent
    const char* reason;
  };
  // In the third case the answer is split, given its dot and freed of the repeated drama, and the
  // genre Action is ignored. In the last one TMDB has a genre but none that can be sent, so the
  // tags are missing and yet no reason is given.
  const Case cases[] = {
      {"genres filtered", "Action, Science Fiction, Thriller", "", "action,thriller", "<absent>"},
      {"no record, no answer", nullptr, "", "<absent>", "User prompted to add tags manually"},
      {"answer normalised", "Action", " Drama; sci fi, drama ", "drama,sci.fi", "User prompted to add tags manually"},
      {"no sendable genre", "Science Fiction", "", "<absent>", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the record from SetUp or from the case before, so that a null genres really means no
    // record.
    meta.ExternalMetadata.TMDB.reset();
    if (c.genres) tmdb().Genres = c.genres;
    // An empty answer counts as no answer, which lets the genres decide.
    answerWith("tags", c.answer);
    uploadState st = prepared();
    EXPECT_EQ(field(st, "tags"), c.tags);
    EXPECT_EQ(field(st, "flagchangereason"), c.reason);
  }
}

// The same adult release is prepared twice, without consent and with it.
TEST_F(ANTAdapterTest, AdultScreenshotsWaitForConsent) {
  tmdb().Keywords = "erotic thriller";
  // Six images, the second with blank addresses. Four of the remaining five fit, so 1, 3, 4 and 5
  // are sent and 6 is left out; image 3 has just an ImgURL.
  assets->Screenshots = {shot("https://i.example/1.png"),     shot(" ", " "),
                         shot("", "https://i.example/3.png"), shot("https://i.example/4.png"),
                         shot("https://i.example/5.png"),     shot("https://i.example/6.png")};
  uploadState st = prepared();
  EXPECT_TRUE(st.adult);
  EXPECT_EQ(field(st, "screenshots"), "");
  // No reason is due yet, because no adult screenshots are sent and the tags came from the genres.
  EXPECT_EQ(field(st, "flagchangereason"), "<absent>");
  auto q = buildQuestionnaire(meta, st);
  ASSERT_TRUE(q);
  // Consent is the sole question, as the movie category settles the type and the genres settle the
  // tags.
  ASSERT_EQ(q->Fields.size(), 1u);
  EXPECT_EQ(q->Fields[0].Key, "adult_screens");
  EXPECT_EQ(q->Fields[0].Value, "no");

  // Blanks and capitals in the answer do not matter.
  answerWith("adult_screens", " Yes ");
  st = prepared();
  EXPECT_EQ(field(st, "screenshots"),
            "https://i.example/1.png\nhttps://i.example/3.png\nhttps://i.example/4.png\nhttps://i.example/5.png");
  EXPECT_EQ(field(st, "flagchangereason"), "Adult with screens uploaded with pomex");
}

// Several rows depend on the order of the tests in resolveAudioFormat: "DD+ 5.1" also starts with
// DD, and "DTS-HD MA 7.1" also contains DTS. "LPCM 2.0" is found through the PCM inside it.
TEST_F(ANTAdapterTest, AudioFormats) {
  const std::pair<const char*, const char*> cases[] = {{"DDP5.1", "AC3"},
                                                       {"DD+ 5.1", "EAC3"},
                                                       {"DTS-HD MA 7.1", "DTSMA"},
                                                       {"DTS 5.1", "DTS"},
                                                       {"TrueHD 7.1 Atmos", "TrueHD"},
                                                       {"FLAC 2.0", "FLAC"},
                                                       {"LPCM 2.0", "PCM"},
                                                       {"Opus 2.0", "Opus"},
                                                       {"AAC 2.0", "AAC"},
                                                       {"MP3", "MP3"},
                                                       {"E-AC-3", "Other"},
                                                       {"", "Other"}};
  for (const auto& [audio, want] : cases) EXPECT_EQ(resolveAudioFormat(audio), want) << audio;
}

TEST_F(ANTAdapterTest, ContentTypes) {
  struct Case {
    const char* name;
    const char* answer;
    const char* imdbType;  // nullptr: no record
    int64_t imdbRuntime;
    const char* want;
  };
  // The 30 and 120 minute rows lie on either side of the 45 minute limit. "documentary" is not a
  // known type, so the IMDb kind decides, and the last row has no IMDb record and rests on the
  // MOVIE category from SetUp.
  const Case cases[] = {
      {"answer", "mini-series", nullptr, 0, "Miniseries"},
      {"short imdb movie", "", "movie", 30, "Short Film"},
      {"long imdb movie", "", "movie", 120, "Feature Film"},
      {"unknown answer falls through", "documentary", "tv mini series", 0, "Miniseries"},
      {"category movie", "", nullptr, 0, "Feature Film"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a record from the previous case would answer before the category is looked at.
    meta.ExternalMetadata.IMDB.reset();
    if (c.imdbType) {
      meta.ExternalMetadata.IMDB.emplace();
      meta.ExternalMetadata.IMDB->Type = c.imdbType;
      meta.ExternalMetadata.IMDB->RuntimeMinutes = c.imdbRuntime;
    }
    EXPECT_EQ(resolveType(meta, c.answer), c.want);
  }
  // The category must leave MOVIE first, since a movie is settled before the keywords are read.
  // With the keywords cleared as well no source is left, and the type is "".
  meta.ExternalIDs.Category = "TV";
  tmdb().Keywords = "stand-up comedy";
  EXPECT_EQ(resolveType(meta, ""), "Other");
  tmdb().Keywords = "";
  EXPECT_EQ(resolveType(meta, ""), "");
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(ANTAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  commonhttp::testhostile::ExpectHostileRepliesRefused(
      site, "POST", "/api.php", kMaxReplyBytes, 200,
      {"trackers: ANT read response: ", "trackers: ANT json decode error, the API is probably down", "trackers: ANT "},
      [&] { return ant.Upload(ctx, request()); });
}

// Runs complete uploads against canned answers, covering the accepting callback and the refusing
// one.
TEST_F(ANTAdapterTest, Replies) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    // Also picks the branch below: an empty id means the upload has to fail with the given error.
    std::string id;  // "" for a failure
    std::string error;
  };
  // The second row gives both links different ids, so 7 proves that "view" wins, and its "Success"
  // shows that case is ignored. The 2xx refusal keeps the site's own words, while the empty 403
  // and 500 answers fall back to the fixed texts.
  const Case cases[] = {
      {"link", 200, R"({"success":true,"link":"https://a.example/torrents.php?id=42"})", "42", ""},
      {"view first", 200, R"({"status":"Success","view":"https://a.example/t?id=7","link":"https://a.example/?id=8"})",
       "7", ""},
      {"success as text", 201, R"({"success":"true","view":"https://a.example/t?id=9"})", "9", ""},
      {"not json", 200, "<html>oops</html>", "", "trackers: ANT json decode error, the API is probably down"},
      {"2xx refusal", 200, R"({"success":false,"error":"Invalid tmdb id"})", "",
       "trackers: ANT upload failed status=200: Invalid tmdb id"},
      {"same infohash", 400, R"({"error":"Same infohash already exists","view":"https://a.example/t?id=3"})", "",
       "trackers: ANT same infohash already exists: https://a.example/t?id=3"},
      {"exact same", 400, R"({"error":"Exact same media file"})", "",
       "trackers: ANT exact same media file already exists"},
      {"forbidden", 403, "", "", "trackers: ANT wrong API key or insufficient permissions"},
      {"server error", 500, "", "", "trackers: ANT internal server error"},
      {"html error", 503, "<html><h1>Down for maintenance</h1></html>", "",
       "trackers: ANT upload failed status=503: Down for maintenance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.body, c.status);
    auto got = ant.Upload(ctx, request());
    if (c.id.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      // All failures here count as rejections, including a 200 whose body is not JSON.
      EXPECT_EQ(commonhttp::KindOf(got.error()), commonhttp::UploadErrorKind::kRejected);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, c.id);
    }
  }
}

// Pins the limit from both sides: a reply of exactly kMaxReplyBytes is accepted, one byte more is
// an error.
TEST_F(ANTAdapterTest, RepliesAtTheCapAreReadAndPastItFail) {
  const std::string members = R"("success":true,"link":"https://a.example/t?id=5")";
  answer(testfixture::PaddedJSON(members, kMaxReplyBytes));
  auto at = ant.Upload(ctx, request());
  ASSERT_TRUE(at) << at.error().Message();
  EXPECT_EQ(at->UploadedTorrents.at(0).TorrentID, "5");
  answer(testfixture::PaddedJSON(members, kMaxReplyBytes + 1));
  auto past = ant.Upload(ctx, request());
  ASSERT_FALSE(past);
  // The failure must come from reading the reply, not from parsing a shortened one, hence the
  // check on the "read response" step.
  EXPECT_TRUE(strings::HasPrefix(past.error().Message(), "trackers: ANT read response: ")) << past.error().Message();
}

// The copy of the torrent is made once the site has accepted the upload, and its path is reported
// in the summary.
TEST_F(ANTAdapterTest, TrackerTorrentAfterAcceptance) {
  // The blanks around the address belong to the test, as settings may be typed that way.
  settings().AnnounceURL = " https://anthelion.example/announce/0123456789abcdef ";
  answer(R"({"success":true,"link":"https://a.example/t?id=11"})");
  auto got = ant.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentPath, artifactPath());
  auto bytes = files::ReadFile(artifactPath(), 1 << 20);
  ASSERT_TRUE(bytes);
  // Torrent files store strings with their length in front, so this is the key "source" (6 bytes)
  // followed by the value "ANT" (3 bytes).
  EXPECT_NE(bytes->find("6:source3:ANT"), std::string::npos);
}

// Each case breaks one precondition and expects the upload and the dry run to give the same
// message.
TEST_F(ANTAdapterTest, PreparationFailuresSendNothing) {
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { settings().APIKey = " "; }, "trackers: ANT missing api_key"},
      {[&] { meta.ExternalIDs.TMDBID = 0; }, "trackers: ANT missing tmdb id"},
      {[&] { meta.DarodIrarTextPath = ""; }, "trackers: ANT missing darodirar text"},
  };
  for (const auto& [change, error] : cases) {
    // Undoes the change of the previous case; otherwise the blank key would hide the errors after
    // it, being checked first.
    SetUp();
    change();
    auto up = ant.Upload(ctx, request());
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().Message(), error);
    auto dry = ant.BuildUploadDryRun(ctx, request());
    ASSERT_FALSE(dry);
    EXPECT_EQ(dry.error().Message(), error);
  }
  // Counted over all the cases, so neither an upload nor a dry run may have reached the site.
  EXPECT_EQ(site.RequestCount(), 0u);
}

// A category other than movie and no TMDB record leave both the type and the tags open, which
// brings up the two questions checked below.
TEST_F(ANTAdapterTest, DryRunWithQuestionnaire) {
  meta.ExternalIDs.Category = "TV";
  meta.ExternalMetadata.TMDB.reset();
  auto entry = ant.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Tracker, "ANT");
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->DescriptionGroup, "ant");
  EXPECT_EQ(entry->Endpoint, site.URL("/api.php"));
  EXPECT_EQ(entry->ReleaseName, meta.ReleaseName);
  EXPECT_EQ(entry->Payload.at("api_key"), kKey);
  // The unknown type is shown as 0 in the payload while the questionnaire still asks for it.
  EXPECT_EQ(entry->Payload.at("type"), "0");
  ASSERT_TRUE(entry->Questionnaire);
  ASSERT_EQ(entry->Questionnaire->Fields.size(), 2u);
  EXPECT_EQ(entry->Questionnaire->Tracker, "ANT");
  EXPECT_EQ(entry->Questionnaire->Fields[0].Key, "type");
  EXPECT_EQ(entry->Questionnaire->Fields[0].Options.size(), 4u);
  EXPECT_EQ(entry->Questionnaire->Fields[1].Key, "tags");
  EXPECT_EQ(entry->Questionnaire->Fields[1].Placeholder, "action, drama");
  EXPECT_EQ(site.RequestCount(), 0u);
}

// Covers stored final text, which is trimmed but otherwise kept, and notes that are cleaned up
// while the description is built.
TEST_F(ANTAdapterTest, Descriptions) {
  struct Case {
    const char* name;
    std::string notes;
    bool final;
    std::string want;
  };
  // The bullet survives in the final text but becomes a hyphen in the ordinary one, where the dash
  // and the curly apostrophe are replaced and the link without text disappears. The second row
  // holds nothing but the signature, so nothing is left of it.
  const Case cases[] = {
      {"final kept as stored", "  Stored \u2022 text  ", true, "Stored \u2022 text"},
      {"signature only", "[right][url=https://github.com/pomex-app/pomex]Uploaded by pomex[/url][/right]", false, ""},
      {"characters and empty links", "A \u2022 B \u2013 C\u2019s [url=https://x.example][/url]", false, "A - B - C's"},
  };
  cfg.Description.CustomDescriptionHeader = "Header";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    assets->Description = c.notes;
    assets->Final = c.final;
    auto got = ant.BuildDescription(ctx, descriptionRequest());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Group, "ant");
    // The header is expected just above ordinary notes that still have text. Final text goes
    // without it, and so do notes that end up empty.
    EXPECT_EQ(got->Description, c.want.empty() || c.final ? c.want : "Header\n\n" + c.want);
  }
}

// The logo address changes its ending from .svg to .png, and the centred image stands above the
// notes with a blank line between them.
TEST_F(ANTAdapterTest, SVGLogoIsShownAsPNG) {
  cfg.Description.AddLogo = true;
  tmdb().Logo = "https://image.example/logo.svg";
  auto got = ant.BuildDescription(ctx, descriptionRequest());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Description,
            "[align=center][img]https://image.example/logo.png[/img][/align]\n\nNotes about this encode.");
}

}  // namespace
}  // namespace pomex::trackers::impl::ant
