// The GPW adapter: its group lookup and upload against a loopback GPW API, and the form, the
// questions and the description it builds.
#include "trackers/impl/gpw/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_adapter_fixture.h"

namespace pomex::trackers::impl::gpw {
namespace {

using pomex::testing::FakeResponse;
using testfixture::PartText;

// The "+" and "&" would change the query if sent raw: one reads as a space, the other ends the
// parameter. The digits at the end are the same raw or escaped, so a search for them finds either
// form.
constexpr const char* kKey = "gpw+key&0123456789";
constexpr const char* kEscapedKey = "gpw%2Bkey%260123456789";
constexpr const char* kSignature =
    "[align=right][url=https://github.com/pomex-app/pomex][size=1]Uploaded by pomex[/size][/url][/align]";

// Starts each test from a 1080p x264 film that has an IMDb id but no poster, director or genres.
// It is complete for an existing group and lacks data for a new one.
class GPWAdapterTest : public testfixture::AdapterFixture {
 protected:
  void SetUp() override {
    Prepare("GPW");
    // The spaces around the key let the query checks prove that it is trimmed.
    settings().APIKey = std::string("  ") + kKey + " ";
    meta.ReleaseName = "Some.Film.2019.1080p.BluRay.x264-GRP";
    meta.Release.Title = "Some Film";
    meta.Release.Resolution = "1080p";
    meta.Type = "ENCODE";
    meta.VideoEncode = "x264";
    meta.Container = "MKV";
    // Shorter than seven digits, so the lookup address has to show the zero padding.
    meta.ExternalIDs.IMDBID = 1234;
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\n").string();
  }
  // Creates the record on first use and then returns the same one, so a test can set its members
  // one after another.
  api::TMDBMetadata& tmdb() {
    if (!meta.ExternalMetadata.TMDB) meta.ExternalMetadata.TMDB.emplace();
    return *meta.ExternalMetadata.TMDB;
  }
  // Lookup and upload share the path /api.php; the method alone tells the canned replies apart,
  // GET here and POST in answer().
  void group(std::string body, int status = 200) { site.Respond("GET", "/api.php", FakeResponse::JSON(body, status)); }
  void answer(std::string body, int status = 200) {
    site.Respond("POST", "/api.php", FakeResponse::JSON(body, status));
  }
  // Supplies the poster and the director's IMDb id; the director's name and the tags still have to
  // come from elsewhere.
  void newGroupAnswers() {
    auto& a = meta.TrackerQuestionnaireAnswers["GPW"];
    a["poster_url"] = "https://img.example/poster.jpg";
    a["director_imdb"] = "nm0000233";
  }
  // Returns copies in the order the requests arrived, so a test can count lookups and uploads
  // separately.
  std::vector<pomex::testing::RecordedRequest> requests(const std::string& method) {
    std::vector<pomex::testing::RecordedRequest> out;
    for (auto& r : site.Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  definition gpw;
};

// Follows a whole upload: the lookup finds group 5678, the POST carries it, and the numeric
// torrent_id comes back as the text "91011".
TEST_F(GPWAdapterTest, ExistingGroupPostsTheTechnicalFieldsWithTheGroup) {
  group(R"({"status":"success","response":{"ID":5678}})");
  answer(R"({"status":"success","response":{"torrent_id":91011}})");
  auto got = gpw.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();

  auto lookups = requests("GET");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].raw_query, std::string("api_key=") + kEscapedKey + "&action=torrent&req=group&imdbID=tt0001234");
  auto posts = requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  const auto& req = posts[0];
  EXPECT_EQ(req.raw_query, std::string("api_key=") + kEscapedKey + "&action=upload") << "trimmed and escaped";
  // Decoding the query gives back the trimmed key, so the escaping loses nothing.
  EXPECT_EQ(req.QueryValue("api_key"), kKey);
  EXPECT_EQ(req.Header("User-Agent"), "pomex");
  EXPECT_EQ(PartText(req, "groupid"), "5678");
  EXPECT_EQ(PartText(req, "codec"), "AVC");
  EXPECT_EQ(PartText(req, "container"), "MKV");
  EXPECT_EQ(PartText(req, "processing"), "Encode");
  EXPECT_EQ(PartText(req, "source"), "Blu-ray");
  EXPECT_EQ(PartText(req, "resolution"), "1080p");
  // The report file ends in a newline; the field holds its text without it.
  EXPECT_EQ(PartText(req, "darodirar[]"), "General");
  EXPECT_EQ(PartText(req, "submit"), "true");
  EXPECT_EQ(PartText(req, "subtitle_type"), "3");
  // PartText returns "<missing>" for a part that was not sent, which differs from a part sent
  // empty.
  EXPECT_EQ(PartText(req, "name"), "<missing>") << "no new-group data for an existing group";
  EXPECT_EQ(PartText(req, "image"), "<missing>");
  ASSERT_TRUE(req.Part("file_input"));
  EXPECT_EQ(req.Part("file_input")->file_name, "GPW.placeholder.torrent");
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "91011");
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrents.php?torrentid=91011");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  // No torrent copy is reported here; TrackerTorrentWithTheDetailsPage sets an announce URL and
  // reads the copy from this path.
  EXPECT_EQ(t.TorrentPath, "");
}

// Each reply leads lookupGroupID to "" by another way: a response that is no object, a body that
// is no JSON, an object without ID, and a body cut at the limit.
TEST_F(GPWAdapterTest, LookupsThatFindNoGroupMakeANewGroup) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty list", R"({"status":"success","response":[]})"},
      {"html", "<html>Not found</html>"},
      {"no ID", R"({"status":"failure","response":{"name":"x"}})"},
      {"past the cap", testfixture::PaddedJSON(R"("response":{"ID":5})", kMaxReplyBytes + 1)},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    group(body);
    auto entry = gpw.BuildUploadDryRun(ctx, request());
    ASSERT_TRUE(entry) << entry.error().Message();
    // The key has to be absent altogether: a new group is marked by no groupid rather than by an
    // empty one.
    EXPECT_EQ(entry->Payload.count("groupid"), 0u);
    EXPECT_EQ(entry->Status, "blocked");
    EXPECT_TRUE(strings::HasPrefix(entry->Message, "missing required new-group data: ")) << entry->Message;
  }
  // The same ID counts when the body is exactly kMaxReplyBytes long, 1048576 bytes; one byte more
  // made it a new group in the loop above.
  group(testfixture::PaddedJSON(R"("response":{"ID":5})", kMaxReplyBytes));
  auto atCap = gpw.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(atCap);
  EXPECT_EQ(atCap->Payload.at("groupid"), "5");
  EXPECT_EQ(atCap->Message, "dry-run payload generated for existing group");
  // An existing group already has its film data, so there is nothing to ask.
  EXPECT_FALSE(atCap->Questionnaire);
}

// With an IMDb id of 0 the lookup returns before any request, and the release is prepared as a new
// group.
TEST_F(GPWAdapterTest, NoIMDbIDNoLookup) {
  meta.ExternalIDs.IMDBID = 0;
  meta.ExternalIDs.TMDBID = 603;
  newGroupAnswers();
  tmdb().Directors = {" Lana Wachowski "};
  tmdb().Genres = "Action, Science Fiction";
  tmdb().Year = 1999;
  tmdb().Overview = "A hacker learns the truth.";
  auto entry = gpw.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  // Neither the lookup nor the dry run may contact the site.
  EXPECT_EQ(site.RequestCount(), 0u);
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->Message, "dry-run payload generated for new group");
  // The key is masked in the shown address while the rest of it stays readable.
  EXPECT_EQ(entry->Endpoint, site.BaseURL() + "/api.php?api_key=[REDACTED]&action=upload");
  const auto& p = entry->Payload;
  // Without an IMDb id the TMDB id serves as the identifier.
  EXPECT_EQ(p.at("identifier"), "603");
  EXPECT_EQ(p.at("data_source"), "imdb");
  EXPECT_EQ(p.at("image"), "https://img.example/poster.jpg");
  // The spaces around the director's name in the TMDB data are gone in the form.
  EXPECT_EQ(p.at("artists[]"), "Lana Wachowski");
  EXPECT_EQ(p.at("artist_ids[]"), "nm0000233");
  // Genres are lowercased and joined by bare commas, while the space inside "science fiction"
  // stays.
  EXPECT_EQ(p.at("tags"), "action,science fiction");
  EXPECT_EQ(p.at("year"), "1999");
  // One overview fills both desc and maindesc.
  EXPECT_EQ(p.at("desc"), "A hacker learns the truth.");
  EXPECT_EQ(p.at("maindesc"), "A hacker learns the truth.");
  EXPECT_EQ(p.at("name"), "Some Film");
  EXPECT_EQ(p.at("releasetype"), "1");
  EXPECT_EQ(p.at("main_artist_number"), "1");
  ASSERT_TRUE(entry->Questionnaire);
  ASSERT_EQ(entry->Questionnaire->Fields.size(), 5u);
  // The questions are checked by position, so a change in their order breaks these lines: 0 is the
  // poster, 2 the director's name and 3 an optional one.
  EXPECT_EQ(entry->Questionnaire->Fields[0].Key, "poster_url");
  EXPECT_EQ(entry->Questionnaire->Fields[2].Value, "Lana Wachowski");
  EXPECT_FALSE(entry->Questionnaire->Fields[3].Required);
}

// The base release has no provider data, so all four required items are named and the upload stops
// after the lookup.
TEST_F(GPWAdapterTest, ANewGroupWithoutPosterIsBlockedBeforeSending) {
  group(R"({"status":"success","response":[]})");
  auto got = gpw.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "trackers: GPW missing required new-group data: GPW has no group for this film yet and needs Poster URL, "
            "Director Name, Director IMDb ID, Tags to make one; answer them in the questions of GPW and run the dry "
            "run again");
  // The kind tells callers that the user has to supply something, as opposed to a transport or
  // settings failure.
  EXPECT_EQ(commonhttp::KindOf(got.error()), commonhttp::UploadErrorKind::kBlocked);
  // Only POSTs are counted, because the group lookup has already made a GET by then.
  EXPECT_TRUE(requests("POST").empty());
}

// A new group needs a poster, a director with an IMDb id and tags. The dry run takes what the
// providers tell and names, in the words of the questions, only what is left for the user.
TEST_F(GPWAdapterTest, ANewGroupNamesWhatTheUserMustSupply) {
  group(R"({"status":"success","response":[]})");
  struct Case {
    std::string name;
    // Applied to a fresh copy of the base release, so a case states only what differs from it.
    std::function<void(api::PreparedMetadata&)> change;
    std::string missing;  // "" when ready
  };
  // Gives the poster, the director's name and the tags, which leaves the director's IMDb id as the
  // one missing item.
  auto withTMDB = [](api::PreparedMetadata& m) {
    m.ExternalMetadata.TMDB.emplace();
    m.ExternalMetadata.TMDB->Poster = "https://image.example/t/p/original/poster.jpg";
    m.ExternalMetadata.TMDB->Directors = {"Bong Joon-ho"};
    m.ExternalMetadata.TMDB->Genres = "Drama, Thriller";
  };
  auto withIMDbDirector = [](std::string name, std::string id) {
    // name and id are captured by copy because the returned function runs after this call has
    // ended.
    return [name, id](api::PreparedMetadata& m) {
      m.ExternalMetadata.IMDB.emplace();
      m.ExternalMetadata.IMDB->Directors = {{id, name}};
    };
  };
  const Case cases[] = {
      {"no provider data", [](api::PreparedMetadata&) {}, "Poster URL, Director Name, Director IMDb ID, Tags"},
      {"TMDB alone: no director id", withTMDB, "Director IMDb ID"},
      {"TMDB and the same director on IMDb",
       [&](api::PreparedMetadata& m) {
         // The two providers spell the name in different letter case, "Bong Joon-ho" and "bong
         // joon-ho", and it still counts as the same person, so the IMDb id is taken.
         withTMDB(m);
         withIMDbDirector("bong joon-ho", "nm0094435")(m);
       },
       ""},
      {"another director on IMDb gets no guessed id",
       [&](api::PreparedMetadata& m) {
         // The names differ, so the id must not be borrowed: it would credit the film to the wrong
         // person.
         withTMDB(m);
         withIMDbDirector("Someone Else", "nm0000001")(m);
       },
       "Director IMDb ID"},
      {"answers fill the rest",
       [&](api::PreparedMetadata& m) {
         withTMDB(m);
         // The stored answer supplies the id that TMDB lacks, with no IMDb record at all.
         m.TrackerQuestionnaireAnswers["GPW"]["director_imdb"] = "nm0094435";
       },
       ""},
  };
  const api::PreparedMetadata plain = meta;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the provider data and answers of one case would leak into the next.
    meta = plain;
    c.change(meta);
    auto entry = gpw.BuildUploadDryRun(ctx, request());
    ASSERT_TRUE(entry) << entry.error().Message();
    if (c.missing.empty()) {
      EXPECT_EQ(entry->Status, "ready") << entry->Message;
      // The ready cases share the TMDB poster and the same director id, whether it came from IMDb
      // or from an answer.
      EXPECT_EQ(entry->Payload.at("image"), "https://image.example/t/p/original/poster.jpg");
      EXPECT_EQ(entry->Payload.at("artist_ids[]"), "nm0094435");
      ASSERT_TRUE(entry->Questionnaire);
      EXPECT_EQ(entry->Questionnaire->Fields[1].Value, "nm0094435") << "the question shows what is sent";
      continue;
    }
    EXPECT_EQ(entry->Status, "blocked");
    // The wording follows the number of items: a comma in the list means several and gives "them",
    // a single item gives "it".
    EXPECT_EQ(entry->Message, "missing required new-group data: GPW has no group for this film yet and needs " +
                                  c.missing + " to make one; answer " +
                                  (strings::Contains(c.missing, ",") ? "them" : "it") +
                                  " in the questions of GPW and run the dry run again");
  }
}

// Runs replies through both handlers: 2xx bodies reach accept, while the 502 and 403 reach
// refused.
TEST_F(GPWAdapterTest, UploadReplies) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string id;  // "" for a failure
    std::string error;
    // Checked only when true; false makes no claim about whether a file was written.
    bool artifact = false;
  };
  // The first three succeed with differing status and id types. In "nothing to say" the reply has
  // no error or message, so the detail is drawn from its status. A null id counts as no id.
  const Case cases[] = {
      {"status OK", 200, R"({"status":"OK","response":{"torrent_id":"7"}})", "7", ""},
      {"status 200", 200, R"({"status":200,"response":{"torrent_id":1234567}})", "1234567", ""},
      {"list", 200, R"({"status":"success","response":[{"torrent_id":"42"}]})", "42", ""},
      {"failure with error", 200, R"({"status":"failure","error":"Dupe of torrent 5"})", "",
       "trackers: GPW Dupe of torrent 5", true},
      {"success without id", 200, R"({"status":"success","response":{}})", "",
       "trackers: GPW upload reply carried no torrent id", true},
      {"null id", 200, R"({"status":"success","response":{"torrent_id":null}})", "",
       "trackers: GPW upload reply carried no torrent id", true},
      {"nothing to say", 200, R"({"status":"failure"})", "", "trackers: GPW status: failure", true},
      {"html 2xx", 200, "<html>oops</html>", "", "trackers: GPW decode response: "},
      {"html refusal", 502, "<html><h1>Bad Gateway</h1></html>", "",
       "trackers: GPW upload failed status=502: Bad Gateway"},
      {"json refusal", 403, R"({"status":"failure","error":"Invalid API key"})", "", "trackers: GPW Invalid API key"},
  };
  // An existing group keeps the missing new-group data from blocking the upload before its POST.
  group(R"({"status":"success","response":{"ID":1}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier case left, so a file found afterwards was written by this one.
    std::filesystem::remove(failureArtifact(".json"));
    answer(c.body, c.status);
    auto got = gpw.Upload(ctx, request());
    if (c.id.empty()) {
      ASSERT_FALSE(got);
      // Compared by prefix because the decode error goes on with the parser's own words.
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.error)) << got.error().Message();
      if (c.artifact) {
        EXPECT_TRUE(std::filesystem::exists(failureArtifact(".json")));
      }
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, c.id);
    }
  }
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(GPWAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  // The lookup gets a good reply, so only the upload reply is hostile.
  group(R"({"status":"success","response":{"ID":1}})");
  commonhttp::testhostile::ExpectHostileRepliesRefused(
      site, "POST", "/api.php", kMaxReplyBytes, 200,
      {"trackers: GPW read upload response: ",
       "trackers: GPW decode response: line 1, column 80001: exceeded max depth", "trackers: GPW "},
      [&] { return gpw.Upload(ctx, request()); });
}

// An oversized upload reply is an error, unlike an oversized lookup, which only means a new group:
// here the outcome of a sent upload would be unknown.
TEST_F(GPWAdapterTest, UploadRepliesAtTheCapAreReadAndPastItFail) {
  group(R"({"status":"success","response":{"ID":1}})");
  const std::string members = R"("status":"success","response":{"torrent_id":3})";
  // Padded to exactly the limit, so the whole body is still read and the id 3 found.
  answer(testfixture::PaddedJSON(members, kMaxReplyBytes));
  auto at = gpw.Upload(ctx, request());
  ASSERT_TRUE(at) << at.error().Message();
  // One byte past the limit fails in the read step, before any decoding, as the message prefix
  // shows.
  answer(testfixture::PaddedJSON(members, kMaxReplyBytes + 1));
  auto past = gpw.Upload(ctx, request());
  ASSERT_FALSE(past);
  EXPECT_TRUE(strings::HasPrefix(past.error().Message(), "trackers: GPW read upload response: "));
}

TEST_F(GPWAdapterTest, TheKeyStaysOutOfErrorsAndLogs) {
  // Points at a loopback port where no server is expected, so the lookup fails in transport, where
  // an error may quote an address that holds the key.
  settings().URL = "http://127.0.0.1:1";
  group("{}");
  auto got = gpw.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: GPW ")) << got.error().Message();
  // The log lines and the final error are searched together, because a failed lookup goes to the
  // log and not into the returned error.
  for (const std::string& text : [&] {
         auto lines = logger->Lines();
         lines.push_back(got.error().Message());
         return lines;
       }()) {
    // Looks for the digits that escaping leaves alone, so a raw and an escaped key are both
    // caught.
    EXPECT_EQ(text.find("0123456789"), std::string::npos) << text;
  }
}

TEST_F(GPWAdapterTest, TrackerTorrentWithTheDetailsPage) {
  // The announce URL is set with spaces around it, as a user might paste it.
  settings().AnnounceURL = " https://gpw.example/announce/abcdef0123 ";
  group(R"({"status":"success","response":{"ID":1}})");
  answer(R"({"status":"success","response":{"torrent_id":12}})");
  auto got = gpw.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  // The limit of 1 << 20 bytes bounds the read of the small test torrent.
  auto bytes = files::ReadFile(got->UploadedTorrents.at(0).TorrentPath, 1 << 20);
  ASSERT_TRUE(bytes);
  // Bencoded strings carry their length: "source" has 6 bytes and "GreatPosterWall" has 15.
  EXPECT_NE(bytes->find("6:source15:GreatPosterWall"), std::string::npos);
  // The copy must link to the new torrent's page, which needs the id from the reply, so it can be
  // written only after the upload.
  EXPECT_NE(bytes->find("/torrents.php?torrentid=12"), std::string::npos);
}

TEST_F(GPWAdapterTest, Resolvers) {
  api::PreparedMetadata m;
  // VideoEncode decides first; a blank one falls through to VideoCodec, and a value with no match
  // such as MPEG-2 becomes "Other".
  const std::pair<std::function<void(api::PreparedMetadata&)>, std::string> codecs[] = {
      {[](auto& x) { x.VideoEncode = "x265"; }, "HEVC"},
      {[](auto& x) {
         x.VideoEncode = " ";
         x.VideoCodec = "AVC";
       },
       "AVC"},
      {[](auto& x) { x.VideoEncode = "MPEG-2"; }, "Other"},
      {[](auto& x) { x.VideoEncode = "VC-1"; }, "VC-1"},
  };
  for (const auto& [set, want] : codecs) {
    // A new object for each case keeps a codec set earlier from deciding a later one.
    api::PreparedMetadata x;
    set(x);
    EXPECT_EQ(resolveCodec(x), want);
  }
  // Letter case is ignored, and a container outside the form's choices, such as ts, becomes
  // "Other".
  m.Container = "mkv";
  EXPECT_EQ(resolveContainer(m), "MKV");
  m.Container = "ts";
  EXPECT_EQ(resolveContainer(m), "Other");
  // The value is matched without regard to case and given back in lower case; 4320p has no match
  // and becomes "Other".
  m.Release.Resolution = "1080P";
  EXPECT_EQ(resolveResolution(m), "1080p");
  m.Release.Resolution = "4320p";
  EXPECT_EQ(resolveResolution(m), "Other");
  m.Type = "DISC";
  m.DiscType = "bdmv";
  EXPECT_EQ(resolveSource(m), "Blu-ray");
  EXPECT_EQ(resolveProcessing(m), "Untouched");
  // Type is still DISC from above, so the change of source comes from DiscType alone.
  m.DiscType = "DVD";
  EXPECT_EQ(resolveSource(m), "DVD");
  // Codes are turned into names in any letter case; "fr" adds no entry to the result.
  m.SubtitleLanguages = {"EN", "fr", "zh"};
  EXPECT_EQ(resolveSubtitles(m), (std::vector<std::string>{"English", "Chinese"}));

  api::PreparedMetadata f;
  // Both HDR formats in one text set their own flag, and HDR10+ does not set hdr10 as well.
  f.HDR = "DV HDR10+";
  f.BitDepth = "10";
  f.Channels = "7.1";
  f.Audio = "TrueHD Atmos 7.1";
  f.PersonalRelease = true;
  f.DiscType = "BDMV";
  const std::map<std::string, std::string> want = {{"dolby_vision", "on"}, {"hdr10plus", "on"}, {"audio_71", "on"},
                                                   {"dolby_atmos", "on"},  {"buy", "on"},       {"jinzhuan", "on"}};
  // Comparing the whole map also proves what is absent: a bit depth of 10 adds no 10_bit flag next
  // to HDR.
  EXPECT_EQ(resolveMediaFlags(f, true), want);
  // The personal release flag stays set, yet with no disc type and a WEBDL source it now gives diy
  // in place of buy. Passing false for exclusive removes jinzhuan.
  f.HDR = "HDR10";
  f.DiscType = "";
  f.Type = "WEBDL";
  auto flags = resolveMediaFlags(f, false);
  EXPECT_TRUE(flags.contains("hdr10") && flags.contains("diy"));
  EXPECT_FALSE(flags.contains("10_bit") || flags.contains("buy") || flags.contains("jinzhuan"));
}

TEST_F(GPWAdapterTest, ReleaseTypeFromRuntimeOrAnswer) {
  // No IMDb id means no lookup, so each case is a new group and its payload has a releasetype.
  meta.ExternalIDs.IMDBID = 0;
  const std::tuple<int64_t, const char*, const char*> cases[] = {
      {44, "", "2"}, {45, "", "1"}, {0, "", "1"}, {44, "3", "3"}};
  for (const auto& [runtime, stored, want] : cases) {
    meta.ExternalMetadata.IMDB.emplace();
    meta.ExternalMetadata.IMDB->RuntimeMinutes = runtime;
    // An empty stored answer is treated as none, so the runtime decides.
    meta.TrackerQuestionnaireAnswers["GPW"]["release_type"] = stored;
    auto entry = gpw.BuildUploadDryRun(ctx, request());
    ASSERT_TRUE(entry);
    // These entries still lack other new-group data, but the payload is filled in even so.
    EXPECT_EQ(entry->Payload.at("releasetype"), want) << runtime;
  }
}

TEST_F(GPWAdapterTest, Descriptions) {
  assets.emplace();
  // Reads the current assets and settings at each call, so the steps below only change what they
  // test.
  auto build = [&] { return gpw.BuildDescription(ctx, descriptionRequest())->Description; };
  EXPECT_EQ(build(), kSignature) << "the signature alone, its alignment unchanged";

  assets->Description = "\n\n  Stored group text \n";
  // A final text is used as stored apart from its outer whitespace: no signature is added.
  assets->Final = true;
  EXPECT_EQ(build(), "Stored group text");

  assets->Final = false;
  assets->Description = "Notes";
  api::ScreenshotImage a, b;
  // Only the first image has a RawURL; the second has just a page address and is left out of the
  // block.
  a.RawURL = "https://i.example/a.png";
  b.WebURL = "https://i.example/b";
  assets->Screenshots = {a, b};
  // The header stands between the notes and the images, and the signature closes the text.
  cfg.Description.ScreenshotHeader = "Screens";
  EXPECT_EQ(build(), std::string("Notes\n\nScreens\n\n[align=center][img]https://i.example/a.png[/img][/align]\n\n") +
                         kSignature);

  cfg.Description.AddLogo = true;
  // Screenshots are cleared to leave the logo as the only image; the notes stay, which is why only
  // the start is compared.
  assets->Screenshots.clear();
  tmdb().Logo = "https://img.example/logo.svg";
  EXPECT_TRUE(strings::HasPrefix(build(), "[align=center][img=300]https://img.example/logo.png[/img][/align]"));
  // The swap of .svg for .png minds letter case, so ".SVG" goes out unchanged.
  tmdb().Logo = "https://img.example/logo.SVG";
  EXPECT_TRUE(strings::HasPrefix(build(), "[align=center][img=300]https://img.example/logo.SVG[/img][/align]"));
}

}  // namespace
}  // namespace pomex::trackers::impl::gpw
