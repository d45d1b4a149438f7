// The UNIT3D adapter against a loopback UNIT3D site that parses the multipart form: the fields
// of several site profiles for several releases, the headers, the file parts and every kind of
// reply.
#include "trackers/impl/unit3d/adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "config/secrets.h"
#include "logging/capture_for_test.h"
#include "redaction/held_secrets.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/test_fakes.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers::impl::unit3d {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The key that request() fills in. Tests search error messages and log lines for it, where it must
// not turn up.
constexpr std::string_view kKey = "u3dkey-0123456789abcdef0123456789abcdef";
constexpr std::string_view kDarodIrar = "General\nComplete name : release.mkv\n";
constexpr std::string_view kNotes = "Release notes here.";
// Written to the torrent file and compared byte for byte with the part that the site receives.
constexpr std::string_view kTorrentBytes = "d8:announce0:4:infod4:name3:abcee";

using Fields = std::map<std::string, std::string>;

// A loopback UNIT3D site with a data root and the files of one release.
struct siteFixture {
  testing::TempDir dir;
  testing::FakeTracker tracker;
  // Refers into tracker, so it has to be declared after it.
  testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  DescriptionAssets assets;

  // The assets are Final, so the adapter sends the notes without building a description, and their
  // padding shows that it trims them. The site accepts uploads until a test sets another answer.
  siteFixture() {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    assets.Description = "  " + std::string(kNotes) + "  ";
    assets.Final = true;
    reply(testing::FakeResponse::JSON(R"({"success":true,"message":"Torrent uploaded","data":"4242"})"));
  }
  // Sets the answer to the upload path. The reply table calls it once per row on one fixture, and
  // each new answer takes the place of the one before.
  void reply(testing::FakeResponse r) { site.Respond("POST", "/api/torrents/upload", std::move(r)); }

  // Files named after the release; the media text is kDarodIrar.
  api::PreparedMetadata withFiles(api::PreparedMetadata meta, std::string_view stem) const {
    meta.SourcePath = dir.WriteFile(std::string("media/") + std::string(stem) + ".mkv", "video").string();
    meta.DarodIrarTextPath = dir.WriteFile(std::string("reports/") + std::string(stem) + ".txt", kDarodIrar).string();
    // The "[x]." prefix makes the torrent's file name differ from the stem: "rel" gives
    // "[x].rel.torrent", which the form test expects unchanged as the part's file name.
    meta.TorrentPath = dir.WriteFile(std::string("torrents/[x].") + std::string(stem) + ".torrent", kTorrentBytes).string();
    // Without this flag prepareUnit3D refuses the release before it looks at any file.
    meta.ValidDarodIrarSettings = true;
    return meta;
  }

  // Fills in only what the test left empty. The default key is padded with spaces and the default
  // address ends in "/", so ordinary uploads also exercise the trimming. A key of spaces is not
  // empty and passes through as it is, which the blank-key case relies on. The request points at
  // the fixture's assets, so the fixture must outlive it.
  UploadRequest request(std::string tracker, api::PreparedMetadata meta, config::TrackerConfig tc) const {
    if (tc.APIKey.empty()) tc.APIKey = "  " + std::string(kKey) + " ";
    if (tc.URL.empty()) tc.URL = site.BaseURL() + "/";
    return UploadRequest{std::move(tracker), std::move(meta), std::move(tc), cfg, nullptr, nullptr, nullptr, &assets};
  }
};

// The three releases of the table.
api::PreparedMetadata movieEncode() {
  api::PreparedMetadata m;
  m.ReleaseName = "Heat 1995 1080p BluRay DD 5.1 x264-GRP";
  m.ReleaseNameNoTag = "Heat 1995 1080p BluRay DD 5.1 x264";
  m.Tag = "-GRP";
  m.Type = "ENCODE";
  m.Source = "BluRay";
  m.VideoEncode = "x264";
  m.Release.Resolution = "1080p";
  m.ExternalIDs.TMDBID = 949;
  m.ExternalIDs.IMDBID = 113277;
  m.ExternalIDs.Category = "MOVIE";
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  // The padding has to be gone from the form, which is expected to hold "heist, los angeles,
  // detective".
  m.ExternalMetadata.TMDB->Keywords = "  heist, los angeles, detective ";
  m.AudioLanguages = {"English"};
  m.SubtitleLanguages = {"English"};
  return m;
}

// An episode with season, episode and TVDB numbers, which become form fields of their own. The
// region " 12 " is expected as region_id "12" on SHRI and ACM and nowhere else in the table; the
// distributor is a name, not a number, and appears in no expected form. Portuguese audio with
// Brazilian subtitles tells the two PT flags apart: audio_pt is "1" and legenda_pt is "0".
api::PreparedMetadata tvEpisode() {
  api::PreparedMetadata m;
  m.ReleaseName = "Show S02E05 2160p WEB-DL DDP5.1 DV HDR H.265-GRP";
  m.Tag = "-GRP";
  m.Type = "WEBDL";
  m.Source = "WEB";
  m.Release.Resolution = "2160p";
  m.SeasonInt = 2;
  m.EpisodeInt = 5;
  m.ExternalIDs.TMDBID = 1399;
  m.ExternalIDs.IMDBID = 944947;
  m.ExternalIDs.TVDBID = 121361;
  m.ExternalIDs.MALID = 0;
  m.ExternalIDs.Category = "TV";
  m.HDR = "DV HDR";
  m.StreamOptimized = 1;
  m.Region = " 12 ";
  m.Distributor = "Criterion";
  m.AudioLanguages = {"Portuguese"};
  m.SubtitleLanguages = {"Portuguese (Brazil)"};
  return m;
}

// Covers what the other two releases leave out: an SD resolution, a personal release, a MAL id and
// an edition. The missing IMDb id is still sent, as "0", and without TMDB metadata the keywords
// field is sent empty.
api::PreparedMetadata sdRemux() {
  api::PreparedMetadata m;
  m.ReleaseName = "Old Film 1960 576i PAL BluRay REMUX MPEG-2 DD 2.0-GRP";
  m.Tag = "-GRP";
  m.Type = "REMUX";
  m.Release.Resolution = "576i";
  m.ExternalIDs.TMDBID = 5;
  m.ExternalIDs.IMDBID = 0;
  m.ExternalIDs.MALID = 77;
  m.ExternalIDs.Category = "MOVIE";
  // Spelled with a typographic apostrophe; LST is still expected to find edition_id "2" for it.
  m.Edition = "Director\u2019s Cut";
  m.PersonalRelease = true;
  m.AudioLanguages = {"Portuguese"};
  m.SubtitleLanguages = {"English"};
  return m;
}

// The fields every upload sends, before the site's own.
Fields commonFields(std::string name, std::string category, std::string type, std::string resolution) {
  // FormMatchesEachSiteProfileFieldByField compares whole maps, so a field added to or dropped
  // from every upload has to be changed here too. Flags that are off are sent as "0" and an absent
  // BDInfo as an empty string, not left out.
  return {{"igdb", "0"},
          {"featured", "0"},
          {"free", "0"},
          {"doubleup", "0"},
          {"sticky", "0"},
          {"name", std::move(name)},
          {"description", std::string(kNotes)},
          {"darodirar", std::string(kDarodIrar)},
          {"bdinfo", ""},
          {"category_id", std::move(category)},
          {"type_id", std::move(type)},
          {"resolution_id", std::move(resolution)},
          {"anonymous", "0"},
          {"stream", "0"},
          {"sd", "0"},
          {"personal_release", "0"},
          {"internal", "0"},
          {"mod_queue_opt_in", "0"}};
}

// What a release adds to the common fields.
struct releaseFields {
  // The helpers below fill this struct by position: TMDB, IMDb and MAL ids, keywords, then the
  // extra fields.
  std::string tmdb, imdb, mal, keywords;
  Fields extra;
};

// The release's extra fields are written last, so they replace common ones: an episode's "stream"
// of "1" overrides the "0" from commonFields.
Fields fieldsOf(const releaseFields& r, std::string name, std::string category, std::string type,
                std::string resolution) {
  Fields f = commonFields(std::move(name), std::move(category), std::move(type), std::move(resolution));
  f["tmdb"] = r.tmdb;
  f["imdb"] = r.imdb;
  f["mal"] = r.mal;
  f["keywords"] = r.keywords;
  for (const auto& [k, v] : r.extra) f[k] = v;
  return f;
}

// Expected values for movieEncode. The release sets no MAL id, so "0" is sent, and it adds no
// fields beyond the common ones.
Fields movieFields(std::string name, std::string category, std::string type, std::string resolution) {
  return fieldsOf({"949", "113277", "0", "heist, los angeles, detective", {}}, std::move(name), std::move(category),
                  std::move(type), std::move(resolution));
}

// Expected values for tvEpisode: StreamOptimized turns "stream" on, and the series numbers arrive
// as the plain decimals "2" and "5", without the zeros of S02E05.
Fields episodeFields(std::string name, std::string category, std::string type, std::string resolution) {
  return fieldsOf({"1399", "944947", "0", "",
                   {{"stream", "1"}, {"tvdb", "121361"}, {"season_number", "2"}, {"episode_number", "5"}}},
                  std::move(name), std::move(category), std::move(type), std::move(resolution));
}

// Expected values for sdRemux: 576i turns "sd" on, and PersonalRelease turns on its own flag.
Fields sdFields(std::string name, std::string category, std::string type, std::string resolution) {
  return fieldsOf({"5", "0", "77", "", {{"sd", "1"}, {"personal_release", "1"}}}, std::move(name),
                  std::move(category), std::move(type), std::move(resolution));
}

// Works on a copy of the form. A change adds a field or overwrites one; it cannot remove one.
Fields with(Fields f, const Fields& changes) {
  for (const auto& [k, v] : changes) f[k] = v;
  return f;
}

// The release is kept as a function, so each use builds a fresh one that withFiles can complete.
// The tracker is written as a caller might type it, in lower case or padded, and must still reach
// the right profile.
struct formCase {
  std::string label;
  std::string tracker;
  api::PreparedMetadata (*release)();
  config::TrackerConfig settings;
  Fields want;
};

// The arguments are easy to swap: settings(false, false, true, false) turns on Exclusive alone.
// Key and address stay empty, so request() supplies them.
config::TrackerConfig settings(bool anon, bool modq, bool exclusive, bool draft) {
  config::TrackerConfig tc;
  tc.Anon = anon;
  tc.ModQ = modq;
  tc.Exclusive = exclusive;
  tc.Draft = draft;
  return tc;
}

// The same release gets different numbers from site to site: 1080p is resolution "3" by default
// but "2" on BLU, and an encode is type "3", "12" on BLU or "15" on SHRI. Only the ACM rows expect
// a name other than the stored one. ACM has no movie row because it refuses encodes, which
// SiteFailuresBeforeSendingStopWithoutARequest checks.
std::vector<formCase> formCases() {
  const std::string movie = "Heat 1995 1080p BluRay DD 5.1 x264-GRP";
  const std::string episode = "Show S02E05 2160p WEB-DL DDP5.1 DV HDR H.265-GRP";
  const std::string sd = "Old Film 1960 576i PAL BluRay REMUX MPEG-2 DD 2.0-GRP";
  config::TrackerConfig plain;
  return {
      // No profile: the default numbering.
      {"friki movie", "FRIKI", movieEncode, plain, movieFields(movie, "1", "3", "3")},
      {"friki episode", "friki", tvEpisode, settings(true, true, false, false),
       with(episodeFields(episode, "2", "4", "2"), {{"anonymous", "1"}, {"mod_queue_opt_in", "1"}})},
      {"friki sd remux", "FRIKI", sdRemux, plain, sdFields(sd, "1", "2", "7")},
      // BLU numbers types and resolutions its own way.
      {"blu movie", "BLU", movieEncode, settings(false, false, true, false),
       with(movieFields(movie, "1", "12", "2"), {{"exclusive", "1"}})},
      {"blu episode", " blu ", tvEpisode, plain, episodeFields(episode, "2", "4", "1")},
      {"blu sd remux", "BLU", sdRemux, plain, sdFields(sd, "1", "3", "7")},
      // LST: generic ids, the draft flag always and an edition id when it has one.
      {"lst movie", "LST", movieEncode, plain, with(movieFields(movie, "1", "3", "3"), {{"draft_queue_opt_in", "0"}})},
      {"lst sd remux", "LST", sdRemux, settings(false, false, false, true),
       with(sdFields(sd, "1", "2", "7"), {{"draft_queue_opt_in", "1"}, {"edition_id", "2"}})},
      // PT: its own type and resolution ids and the European Portuguese flags.
      {"pt movie", "PT", movieEncode, plain,
       with(movieFields(movie, "1", "3", "3"), {{"audio_pt", "0"}, {"legenda_pt", "0"}})},
      {"pt episode", "PT", tvEpisode, plain,
       with(episodeFields(episode, "2", "4", "2"), {{"audio_pt", "1"}, {"legenda_pt", "0"}})},
      {"pt sd remux", "PT", sdRemux, plain,
       with(sdFields(sd, "1", "2", "7"), {{"audio_pt", "1"}, {"legenda_pt", "0"}})},
      // SHRI: its own type ids and the numeric region and distributor ids.
      {"shri movie", "SHRI", movieEncode, plain, movieFields(movie, "1", "15", "3")},
      {"shri episode", "SHRI", tvEpisode, plain, with(episodeFields(episode, "2", "27", "2"), {{"region_id", "12"}})},
      {"shri sd remux", "SHRI", sdRemux, plain, sdFields(sd, "1", "7", "7")},
      // ACM: its own name, type and resolution ids and keywords.
      {"acm episode", "ACM", tvEpisode, plain,
       with(episodeFields("Show S02E05 2160p WEB-DL DDP5.1 DV HDR HEVC-GRP [No subs]", "2", "9", "1"),
            {{"region_id", "12"}})},
      {"acm sd remux", "ACM", sdRemux, plain, sdFields("Old Film 1960 576i PAL Remux MPEG-2 DD 2.0-GRP", "1", "7", "4")},
  };
}

// File parts are left out, since the tests check them by name with Part(). If a field name is
// repeated, the last value is kept.
Fields textParts(const testing::RecordedRequest& r) {
  Fields out;
  for (const auto& p : r.parts) {
    if (!p.IsFile()) out[p.name] = p.content;
  }
  return out;
}

// Sends each case to a fixture of its own and checks the request as the site received it: path,
// complete form, headers and file parts.
TEST(Unit3DUploadTest, FormMatchesEachSiteProfileFieldByField) {
  for (const formCase& c : formCases()) {
    SCOPED_TRACE(c.label);
    siteFixture fx;
    api::PreparedMetadata meta = fx.withFiles(c.release(), "rel");
    auto got = New(c.tracker)->Upload(Context(), fx.request(c.tracker, meta, c.settings));
    ASSERT_TRUE(got) << got.error().Message();
    // Has to be an ASSERT, because the next line dereferences the last request.
    ASSERT_EQ(fx.site.RequestCount(), 1u);
    auto req = *fx.site.LastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/torrents/upload");
    // Compares complete maps, so a surplus field fails the case just as a missing or wrong one
    // does.
    EXPECT_EQ(textParts(req), c.want);
    // The padding that request() puts around the key must not reach the header.
    EXPECT_EQ(req.Header("Authorization"), "Bearer " + std::string(kKey));
    EXPECT_EQ(req.Header("Accept"), "application/json");
    EXPECT_EQ(req.Header("User-Agent"), "pomex");
    EXPECT_THAT(req.Header("Content-Type"), StartsWith("multipart/form-data; boundary="));
    const auto* torrent = req.Part("torrent");
    ASSERT_NE(torrent, nullptr);
    EXPECT_EQ(torrent->file_name, "[x].rel.torrent");
    EXPECT_EQ(torrent->content, kTorrentBytes);
    EXPECT_EQ(torrent->content_type, "application/octet-stream");
    // These releases name no NFO, so the part has to be absent, not empty.
    EXPECT_EQ(req.Part("nfo"), nullptr);
  }
}

// The group list sits in the application's settings for the tracker, while the request's own
// tracker settings are empty. The entry " grp " has to match the release's tag "-GRP" despite the
// spaces, the lower case and the dash.
TEST(Unit3DUploadTest, InternalGroupIsFlaggedFromTheTrackersSettings) {
  siteFixture fx;
  fx.cfg.Trackers.Trackers["BLU"].Internal = true;
  fx.cfg.Trackers.Trackers["BLU"].InternalGroups = {" grp "};
  auto got = New("BLU")->Upload(Context(), fx.request("BLU", fx.withFiles(movieEncode(), "rel"), {}));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(fx.site.LastRequest()->Part("internal")->content, "1");
}

// Each row spoils one thing in an otherwise valid request. The upload and the dry run must fail
// with the same text, and the site must not be contacted.
TEST(Unit3DUploadTest, SiteFailuresBeforeSendingStopWithoutARequest) {
  struct caseRow {
    std::string label;
    std::string tracker;
    // Applied to a prepared release and its settings before the request is built from them.
    std::function<void(api::PreparedMetadata&, config::TrackerConfig&)> change;
    std::string want;
  };
  std::vector<caseRow> rows{
      {"blank key", "BLU", [](auto&, auto& tc) { tc.APIKey = "   "; }, "trackers: BLU missing api_key"},
      {"encode settings", "BLU", [](auto& m, auto&) { m.ValidDarodIrarSettings = false; },
       "trackers: BLU darodirar missing required fields"},
      {"empty report", "BLU", [](auto& m, auto&) { m.DarodIrarTextPath = ""; }, "trackers: DarodIrar is empty"},
      {"ACM has no type for an encode", "ACM", [](auto&, auto&) {}, "trackers: ACM unsupported type value \"ENCODE\""},
      {"no torrent anywhere", "BLU",
       [](auto& m, auto&) {
         // The suffix points the path at a file that the fixture never wrote.
         m.TorrentPath = m.TorrentPath + ".gone";
         m.SourcePath = "";
       },
       "trackers: unit3d torrent file not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    siteFixture fx;
    api::PreparedMetadata meta = fx.withFiles(movieEncode(), "rel");
    config::TrackerConfig tc;
    // Set before the row's change, so that the blank-key row can overwrite it with spaces.
    // request() does not fill those in, because they are not empty.
    tc.APIKey = std::string(kKey);
    row.change(meta, tc);
    UploadRequest req = fx.request(row.tracker, meta, tc);
    auto got = New(row.tracker)->Upload(Context(), req);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), row.want);
    EXPECT_EQ(fx.site.RequestCount(), 0u);
    // The same request again as a dry run: these faults have to show in the preview too, not first
    // at the upload.
    auto dry = New(row.tracker)->BuildUploadDryRun(Context(), req);
    ASSERT_FALSE(dry);
    EXPECT_EQ(dry.error().Message(), row.want);
  }
}

// The report file exists here but has no content, unlike the table's row with no path at all; both
// give the same message.
TEST(Unit3DUploadTest, EmptyDarodIrarFileStopsTheUpload) {
  siteFixture fx;
  api::PreparedMetadata meta = fx.withFiles(movieEncode(), "rel");
  meta.DarodIrarTextPath = fx.dir.WriteFile("reports/empty.txt", "").string();
  auto got = New("BLU")->Upload(Context(), fx.request("BLU", meta, {}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: DarodIrar is empty");
  EXPECT_EQ(fx.site.RequestCount(), 0u);
}

// The release name still says S02E05 while the canonical numbers are 0, so this also shows that
// the name does not stand in for them. The upload is refused before a request goes out, whereas
// the dry run succeeds and reports the problem.
TEST(Unit3DUploadTest, TVReleaseWithoutCanonicalNumbersFailsAndTheDryRunIsBlocked) {
  siteFixture fx;
  api::PreparedMetadata meta = fx.withFiles(tvEpisode(), "rel");
  meta.SeasonInt = 0;
  meta.EpisodeInt = 0;
  const std::string msg =
      "canonical TV season/episode missing; tracker payload uses 0 and ignores parsed season/episode fallback; "
      "refresh metadata or correct canonical season/episode before upload";
  auto got = New("BLU")->Upload(Context(), fx.request("BLU", meta, {}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: BLU " + msg);
  EXPECT_EQ(fx.site.RequestCount(), 0u);

  auto dry = New("BLU")->BuildUploadDryRun(Context(), fx.request("BLU", meta, {}));
  ASSERT_TRUE(dry) << dry.error().Message();
  // The status follows from the blocked text that prepareUnit3D sets, and the message is the usual
  // dry-run text with the reason appended after "; ".
  EXPECT_EQ(dry->Status, "blocked");
  EXPECT_EQ(dry->Message, "dry-run payload generated; " + msg);
  // The preview keeps the zeros that the message talks about, so the reader can see what the
  // payload holds.
  EXPECT_EQ(dry->Payload.at("season_number"), "0");
  EXPECT_EQ(dry->Payload.at("episode_number"), "0");
}

// The control bytes in the content show that the NFO travels as raw bytes and is not cleaned up or
// re-encoded.
TEST(Unit3DUploadTest, SceneNFOTravelsAsTheNFOPart) {
  siteFixture fx;
  api::PreparedMetadata meta = fx.withFiles(movieEncode(), "rel");
  meta.SceneNFOPath = fx.dir.WriteFile("media/heat.nfo", "NFO TEXT \x01\x02").string();
  auto got = New("BLU")->Upload(Context(), fx.request("BLU", meta, {}));
  ASSERT_TRUE(got) << got.error().Message();
  auto req = *fx.site.LastRequest();
  const auto* nfo = req.Part("nfo");
  ASSERT_NE(nfo, nullptr);
  EXPECT_EQ(nfo->file_name, "heat.nfo");
  EXPECT_EQ(nfo->content, "NFO TEXT \x01\x02");
  EXPECT_EQ(nfo->content_type, "application/octet-stream");
  // The NFO comes in addition to the torrent and does not replace it.
  ASSERT_NE(req.Part("torrent"), nullptr);
}

// Runs the table of the upload test through the dry run, so both are held to the same expected
// forms. If the two ways of preparing a request drift apart, one of the tests fails.
TEST(Unit3DUploadTest, DryRunShowsExactlyWhatTheUploadSends) {
  for (const formCase& c : formCases()) {
    SCOPED_TRACE(c.label);
    siteFixture fx;
    api::PreparedMetadata meta = fx.withFiles(c.release(), "rel");
    meta.SceneNFOPath = fx.dir.WriteFile("media/rel.nfo", "nfo").string();
    UploadRequest req = fx.request(c.tracker, meta, c.settings);
    auto dry = New(c.tracker)->BuildUploadDryRun(Context(), req);
    ASSERT_TRUE(dry) << dry.error().Message();
    // A preview must not contact the site.
    EXPECT_EQ(fx.site.RequestCount(), 0u);
    EXPECT_EQ(dry->Tracker, NormalizeTrackerID(c.tracker));
    EXPECT_EQ(dry->Status, "ready");
    EXPECT_EQ(dry->Message, "dry-run payload generated");
    EXPECT_EQ(dry->ReleaseName, c.want.at("name"));
    EXPECT_EQ(dry->Description, kNotes);
    // The configured address ends in "/", yet the endpoint has no double slash.
    EXPECT_EQ(dry->Endpoint, fx.site.BaseURL() + "/api/torrents/upload");
    EXPECT_EQ(dry->Payload, c.want);
    ASSERT_EQ(dry->Files.size(), 2u);
    // The order is fixed, torrent before NFO, as prepareUnit3D adds them. The entries hold the
    // full local paths, not the file names that an upload shows to the site.
    EXPECT_EQ(dry->Files[0], (api::TrackerDryRunFile{"torrent", meta.TorrentPath, true}));
    EXPECT_EQ(dry->Files[1], (api::TrackerDryRunFile{"nfo", meta.SceneNFOPath, true}));
  }
}

// ---- replies ----

struct replyCase {
  // One answer of the site and what Upload must make of it. The success members and the failure
  // members exclude each other; fails tells which group counts.
  std::string label;
  testing::FakeResponse response;
  // Success: the torrent record (no download URL: no torrent listed).
  std::string id, download, page;
  // Failure: the exact error, or a prefix with a text it must hold.
  bool fails = false;
  // Each of these is checked only when it is not empty, so a row gives either the whole text or a
  // beginning and a fragment.
  std::string error, errorPrefix, errorHolds;
  bool httpError = false;
};

// This helper and refused() fill replyCase by position, so a new or moved member of the struct has
// to be followed in both.
replyCase accepted(std::string label, testing::FakeResponse r, std::string id, std::string download, std::string page) {
  return {std::move(label), std::move(r), std::move(id), std::move(download), std::move(page), false, "", "", "", false};
}
replyCase refused(std::string label, testing::FakeResponse r, std::string error, std::string prefix, std::string holds,
                  bool httpError) {
  return {std::move(label), std::move(r), "", "", "", true, std::move(error), std::move(prefix), std::move(holds),
          httpError};
}

// One fixture serves all rows, and only the answer changes between them. The rows cover accepted
// uploads with and without an address, refusals inside a 2xx reply, error statuses, and replies
// that cannot be read.
TEST(Unit3DUploadTest, EachKindOfReplyBecomesTheRightResult) {
  siteFixture fx;
  const std::string b = fx.site.BaseURL();
  using R = testing::FakeResponse;
  // The id is the part of the last path segment before the dot: "77.a1b2c3" gives 77. A complete
  // address is kept as sent, even with an upper-case scheme, while the torrent page is always on
  // the configured site. A number in "data" makes the reply unreadable, not a refusal. Parse
  // errors give a position: in the second line, "data" with its quotes takes columns 1 to 6, then
  // come the colon and a space, so the bad value starts at column 9.
  std::vector<replyCase> rows{
      accepted("data as id", R::JSON(R"({"success":true,"message":"ok","data":"123"})"), "123",
               b + "/torrent/download/123", b + "/torrents/123"),
      accepted("data as URL", R::JSON(R"({"success":true,"data":"HTTPS://cdn.example/torrent/download/77.a1b2c3"})"),
               "77", "HTTPS://cdn.example/torrent/download/77.a1b2c3", b + "/torrents/77"),
      accepted("data as relative path", R::JSON(R"({"success":true,"data":"/torrent/download/77.abcdef"})"), "77",
               b + "/torrent/download/77.abcdef", b + "/torrents/77"),
      accepted("data null", R::JSON(R"({"success":true,"data":null})"), "", "", ""),
      accepted("data empty", R::JSON(R"({"success":true,"data":""})"), "", "", ""),
      refused("data as number", R::JSON(R"({"success":true,"data":123})"), "", "trackers: BLU response json: ", "",
              false),
      refused("success false", R::JSON(R"({"success":false,"message":"Invalid tmdb id","data":null})"),
              "trackers: BLU refused the upload: Invalid tmdb id", "", "", false),
      refused("success false, nothing said", R::JSON(R"({"success":false,"message":""})"),
              "trackers: BLU refused the upload: unknown error", "", "", false),
      refused("422 with message", R::JSON(R"({"message":"The name has already been taken."})", 422),
              "trackers: BLU upload failed status=422: The name has already been taken.", "", "", true),
      refused("422 with errors",
              R::JSON(R"({"message":"The given data was invalid.","errors":["Duplicate torrent."]})", 422),
              "trackers: BLU upload failed status=422: Duplicate torrent.", "", "", true),
      refused(
          "422 with errors by field",
          R::JSON(R"({"message":"The given data was invalid.","errors":{"name":["The name has already been taken."]}})",
                  422),
          "", "trackers: BLU upload failed status=422: ", "The name has already been taken.", true),
      // UNIT3D's own refusal keeps its field errors under "data": they are the reason.
      refused(
          "422 with errors by field under data",
          R::JSON(
              R"({"success":false,"message":"Validation failed.","data":{"name":["The name has already been taken."]}})",
              422),
          "trackers: BLU upload failed status=422: Validation failed. name: The name has already been taken.", "", "",
          true),
      refused(
          "success false with errors by field under data",
          R::JSON(
              R"({"success":false,"message":"Validation failed.","data":{"name":["The name has already been taken."],"type_id":["The selected type id is invalid."]}})"),
          "trackers: BLU refused the upload: Validation failed. name: The name has already been taken.; type_id: The "
          "selected type id is invalid.",
          "", "", false),
      refused("500 without body", R::Text("", 500), "trackers: BLU upload failed status=500", "", "", true),
      // The reply's own characters stay out of the error: it gives the place.
      refused("non-JSON success", R::Text("<html><body>Welcome back</body></html>"),
              "trackers: BLU response json: line 1, column 1: unexpected character looking for beginning of value", "",
              "", false),
      refused("JSON cut by a page", R::Text("{\"success\":true,\n\"data\": zq-canary}"),
              "trackers: BLU response json: line 2, column 9: unexpected character looking for beginning of value", "",
              "", false),
      refused("non-JSON failure", R::Text("<html><body>Bad gateway</body></html>", 502), "",
              "trackers: BLU upload failed status=502: ", "Bad gateway", true),
      refused("failure echoing the key",
              R::JSON(std::string(R"({"message":"bad key )") + std::string(kKey) + R"("})", 401), "",
              "trackers: BLU upload failed status=401: ", "bad key", true),
  };
  for (const replyCase& row : rows) {
    SCOPED_TRACE(row.label);
    fx.reply(row.response);
    // Built anew for each row, so no request carries anything over from the row before.
    auto got = New("BLU")->Upload(Context(), fx.request("BLU", fx.withFiles(movieEncode(), "rel"), {}));
    if (!row.fails) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Uploaded, 1);
      // Without a download address the upload still counts as one, checked just above, but no
      // torrent is listed.
      if (row.download.empty()) {
        EXPECT_TRUE(got->UploadedTorrents.empty());
        continue;
      }
      ASSERT_EQ(got->UploadedTorrents.size(), 1u);
      const api::UploadedTorrent& t = got->UploadedTorrents[0];
      EXPECT_EQ(t.Tracker, "BLU");
      EXPECT_EQ(t.TorrentID, row.id);
      EXPECT_EQ(t.DownloadURL, row.download);
      EXPECT_EQ(t.TorrentURL, row.page);
      // The adapter fills in only what the reply tells; the local path is left empty.
      EXPECT_EQ(t.TorrentPath, "");
      continue;
    }
    ASSERT_FALSE(got);
    std::string msg = got.error().Message();
    if (!row.error.empty()) {
      EXPECT_EQ(msg, row.error);
    }
    if (!row.errorPrefix.empty()) {
      EXPECT_THAT(msg, StartsWith(row.errorPrefix));
    }
    if (!row.errorHolds.empty()) {
      EXPECT_THAT(msg, HasSubstr(row.errorHolds));
    }
    // Checked for every failing row, though it matters most for the one whose message repeats the
    // key.
    EXPECT_THAT(msg, ::testing::Not(HasSubstr(std::string(kKey))));
    // An HTTPError is expected in the chain for the error statuses only. Refusals and unreadable
    // replies that came with a 2xx status must not look like HTTP failures.
    EXPECT_EQ(errors::As<commonhttp::HTTPError>(got.error()) != nullptr, row.httpError);
  }
}

// Anon, ModQ and Exclusive are all on, so that each writes its debug line, and the site's refusal
// repeats the key, so that there is something to mask.
TEST(Unit3DUploadTest, LogsNameTheStepsAndNeverTheKey) {
  siteFixture fx;
  auto log = std::make_shared<testfakes::RecordingLogger>();
  fx.reply(testing::FakeResponse::JSON(std::string(R"({"message":"rejected )") + std::string(kKey) + R"("})", 403));
  UploadRequest req = fx.request("BLU", fx.withFiles(movieEncode(), "rel"), settings(true, true, true, false));
  req.Logger = log;
  ASSERT_FALSE(New("BLU")->Upload(Context(), req));
  // Each line must be present exactly as written; their order is not checked. The movie has no
  // TVDB id, season or episode, hence the three "false" values.
  for (const std::string& line :
       {std::string("INFO trackers: starting upload to BLU for release: Heat 1995 1080p BluRay DD 5.1 x264-GRP"),
        std::string("DEBUG trackers: BLU upload URL: ") + fx.site.BaseURL() + "/api/torrents/upload",
        std::string("DEBUG trackers: BLU using original name: Heat 1995 1080p BluRay DD 5.1 x264-GRP"),
        std::string("DEBUG trackers: BLU payload mapping category=MOVIE category_id=1 type_id=12 meta_type=\"ENCODE\" "
                    "release_type=\"\" tvdb=false season_number=false episode_number=false"),
        std::string("DEBUG trackers: BLU marking as exclusive release"), std::string("DEBUG trackers: BLU uploading anonymously"),
        std::string("DEBUG trackers: BLU opted into moderation queue"),
        std::string("DEBUG trackers: BLU received HTTP 403 response")})
    EXPECT_TRUE(log->Has(line)) << line;
  // Goes over everything recorded, not just the lines listed above.
  for (const std::string& line : log->Lines()) EXPECT_EQ(line.find(std::string(kKey)), std::string::npos) << line;
}

// A site whose debug error page lists the request headers (a 500 page with a table of them, or
// the same as JSON) hands the API key back as "Authorization Bearer <key>". The key, held by the
// settings, reaches neither the upload's error nor any log line at any level, the reply body at
// TRACE included, nor either console stream or the log file.
TEST(Unit3DUploadTest, AKeyTheSiteEchoesIsMaskedInTheErrorAndEveryLog) {
  // Differs from kKey and occurs nowhere else in the setup, so finding it in an output can only
  // mean that the key got through.
  constexpr std::string_view kCanary = "zqcanary7001";
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json page" : "html page");
    siteFixture fx;
    fx.tracker.EchoingErrorPage("POST", "/api/torrents/upload", 500, json);
    config::TrackerConfig tc;
    tc.APIKey = std::string(kCanary);
    // A copy of the fixture's settings with the key entered, used only to register the secret; it
    // hides the settings() helper within this loop.
    config::Config settings = fx.cfg;
    settings.Trackers.Trackers["FRIKI"] = tc;
    // Has to come before the upload, since the masking under test relies on the key already being
    // held when the error and the log lines are written.
    config::HoldSettingsSecrets(settings);
    logging::testing::CapturedLog log(fx.cfg.MainSettings.DBPath);
    UploadRequest req = fx.request("FRIKI", fx.withFiles(movieEncode(), "rel"), tc);
    req.Logger = log.logger();

    auto got = New("FRIKI")->Upload(Context(), req);
    ASSERT_FALSE(got);
    ASSERT_FALSE(fx.site.Requests().empty());
    // Proves that the real key was sent and so could be echoed; otherwise its absence further down
    // would show nothing.
    EXPECT_EQ(fx.site.Requests().back().Header("Authorization"), "Bearer " + std::string(kCanary));
    const std::string message = got.error().Message();
    EXPECT_THAT(message, StartsWith("trackers: FRIKI upload failed status=500: "));
    EXPECT_THAT(message, ::testing::Not(HasSubstr(std::string(kCanary))));
    const std::string logged = log.All();
    // These two lines must be there, so the check that follows cannot pass just because nothing
    // was logged.
    EXPECT_THAT(logged, HasSubstr("FRIKI upload request failed"));
    EXPECT_THAT(logged, HasSubstr("FRIKI response body"));
    EXPECT_THAT(logged, ::testing::Not(HasSubstr(std::string(kCanary))));
  }
  // Drops the values held for the settings, so that they do not affect the masking in tests that
  // run later.
  redaction::ForgetSecretValues(config::kHeldSettingsSource);
}

// The download address a site answers with carries its key after the id: every log at every
// level shows the address without it, whatever the key's length, while the upload keeps it whole.
TEST(Unit3DUploadTest, TheDownloadKeyStaysOutOfEveryLog) {
  // Two keys of 24 and 40 characters, both with mixed case, so the masking cannot depend on one
  // length.
  for (const std::string key : {"abcDEF0123456789abcdeF01", "Zq0123456789abcdefABCDEF0123456789abcdXY"}) {
    SCOPED_TRACE(key);
    siteFixture fx;
    const std::string download = "https://aither.example/torrent/download/12345." + key;
    fx.reply(testing::FakeResponse::JSON(R"({"success":true,"data":")" + download + R"("})"));
    logging::testing::CapturedLog log(fx.cfg.MainSettings.DBPath);
    UploadRequest req = fx.request("AITHER", fx.withFiles(movieEncode(), "rel"), {});
    req.Logger = log.logger();
    auto got = New("AITHER")->Upload(Context(), req);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->UploadedTorrents.size(), 1u);
    // The caller needs the working address, so the result keeps the key; only the logs lose it.
    EXPECT_EQ(got->UploadedTorrents[0].DownloadURL, download);
    const std::string entries = log.Entries();
    // The id 12345 stays readable and just the part after the dot is replaced.
    EXPECT_THAT(entries, HasSubstr("info trackers: AITHER download URL: https://aither.example/torrent/download/12345.[REDACTED]"));
    EXPECT_THAT(log.All(), ::testing::Not(HasSubstr(key)));
  }
}

// Clears the type and the encoder and sets DiscType, so the type id has to come from the disc. The
// VOB report goes into the description, while the darodirar field still holds the text of the
// report file.
TEST(Unit3DUploadTest, DVDReleasesCarryTheirVOBBlockAndTheirDarodIrar) {
  siteFixture fx;
  api::PreparedMetadata meta = fx.withFiles(movieEncode(), "rel");
  meta.DiscType = "DVD";
  meta.Type = "";
  meta.VideoEncode = "";
  meta.ReleaseName = "Film 1999 NTSC DVD9 MPEG-2 2.0-GRP";
  meta.DVDVOBDarodIrarText = "VOB report text";
  auto got = New("BLU")->Upload(Context(), fx.request("BLU", meta, {}));
  ASSERT_TRUE(got) << got.error().Message();
  auto req = *fx.site.LastRequest();
  std::string description = req.Part("description")->content;
  // The block comes after the notes with an empty line between them, although the notes are Final
  // text that skips the builder.
  EXPECT_THAT(description, StartsWith(std::string(kNotes) + "\n\n"));
  EXPECT_THAT(description, HasSubstr("[spoiler=VOB DarodIrar][code]"));
  EXPECT_THAT(description, HasSubstr("VOB report text"));
  EXPECT_EQ(req.Part("darodirar")->content, kDarodIrar);
  EXPECT_EQ(req.Part("bdinfo")->content, "");
  EXPECT_EQ(req.Part("type_id")->content, "1");

  // Without assets in the request the adapter resolves and builds the description itself.
  UploadRequest bare = fx.request("BLU", meta, {});
  // The notes came from the request's assets alone, so they have to vanish now. The VOB block
  // remains, because it is appended whichever way the description was made.
  bare.Assets = nullptr;
  got = New("BLU")->Upload(Context(), bare);
  ASSERT_TRUE(got) << got.error().Message();
  description = fx.site.LastRequest()->Part("description")->content;
  EXPECT_THAT(description, ::testing::Not(HasSubstr(std::string(kNotes))));
  EXPECT_THAT(description, HasSubstr("VOB report text"));
}

// The address is read before the server stops and is set explicitly, so the upload goes to a port
// where the site no longer listens. The failure must be reported as one of the request, not as a
// reply of the site.
TEST(Unit3DUploadTest, UnreachableSiteIsATransportFailure) {
  siteFixture fx;
  std::string dead = fx.site.BaseURL();
  fx.site.Stop();
  config::TrackerConfig tc;
  tc.URL = dead;
  auto got = New("BLU")->Upload(Context(), fx.request("BLU", fx.withFiles(movieEncode(), "rel"), tc));
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Message(), StartsWith("trackers: BLU upload request: "));
}

TEST(Unit3DUploadTest, ACancelledUploadEndsWhileTheSiteStalls) {
  siteFixture fx;
  // The site takes the request and then withholds its answer until Release() is called.
  auto stall = fx.tracker.Stall("POST", "/api/torrents/upload");
  auto [ctx, cancel] = WithCancel(Context::Background());
  UploadRequest req = fx.request("BLU", fx.withFiles(movieEncode(), "rel"), {});
  // The context is copied into the lambda under its own name, while the request and the fixture
  // are used by reference, so the result has to be collected before they go out of scope.
  auto pending = std::async(std::launch::async, [&, ctx = ctx] { return New("BLU")->Upload(ctx, req); });
  // Cancelling only after the request has reached the site ensures that the wait for the reply is
  // interrupted, not the preparation.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  // Collected before Release(), so the upload must have ended while the site was still silent.
  // Releasing first would let an answer end it.
  auto got = pending.get();
  stall->Release();
  ASSERT_FALSE(got);
  // Both ways of recognising a cancellation have to work: the sentinel in the error chain and the
  // kind given to the failure.
  EXPECT_TRUE(errors::Is(got.error(), ErrCanceled)) << got.error().Message();
  EXPECT_EQ(commonhttp::KindOf(got.error()), commonhttp::UploadErrorKind::kCanceled);
  EXPECT_THAT(got.error().Message(), ::testing::Not(HasSubstr(std::string(kKey))));
}

// The first answer is a JSON refusal, whose message becomes the whole detail and which counts as
// kRejected. The second is an HTML page, where only the status and the readable text are fixed,
// not the exact wording around them.
TEST(Unit3DUploadTest, RefusalsOfTheScenarioSite) {
  siteFixture fx;
  fx.tracker.JSONRefusal("POST", "/api/torrents/upload", 403, "You are not allowed to upload.");
  auto refused = New("BLU")->Upload(Context(), fx.request("BLU", fx.withFiles(movieEncode(), "rel"), {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "trackers: BLU upload failed status=403: You are not allowed to upload.");
  EXPECT_EQ(commonhttp::KindOf(refused.error()), commonhttp::UploadErrorKind::kRejected);

  fx.tracker.HTMLErrorPage("POST", "/api/torrents/upload", 503, "Down for maintenance");
  auto page = New("BLU")->Upload(Context(), fx.request("BLU", fx.withFiles(movieEncode(), "rel"), {}));
  ASSERT_FALSE(page);
  EXPECT_THAT(page.error().Message(), StartsWith("trackers: BLU upload failed status=503: "));
  EXPECT_THAT(page.error().Message(), HasSubstr("Down for maintenance"));
}

// ---- gate, URLs, registration ----

TEST(Unit3DAdapterTest, IdsWithoutACatalogAddressAreNotImplemented) {
  siteFixture fx;
  auto def = New(" nosuch ");
  EXPECT_EQ(def->Name(), "NOSUCH");
  // Key, files and address are all valid here, so the id alone causes the refusal: a configured
  // URL does not make up for a missing catalog address.
  auto req = fx.request("NOSUCH", fx.withFiles(movieEncode(), "rel"), {});
  auto got = def->Upload(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrNotImplemented));
  auto dry = def->BuildUploadDryRun(Context(), req);
  ASSERT_FALSE(dry);
  EXPECT_TRUE(errors::Is(dry.error(), ErrNotImplemented));
  EXPECT_EQ(fx.site.RequestCount(), 0u);

  // With the context cancelled, the same call must report the cancellation and not
  // ErrNotImplemented, because Prepare checks the context first inside that branch.
  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  got = def->Upload(ctx, req);
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrCanceled));
  EXPECT_THAT(got.error().Message(), StartsWith("context canceled: "));
}

// Only the surrounding spaces leave the base, which keeps its two slashes; the upload address
// loses both before the path is added.
TEST(Unit3DAdapterTest, UploadURLIsTheBaseWithoutTrailingSlashes) {
  unit3DURLs u = resolveUnit3DURLs("BLU", "  https://blu.example//  ");
  EXPECT_EQ(u.base, "https://blu.example//");
  EXPECT_EQ(u.upload, "https://blu.example/api/torrents/upload");
  std::optional<std::string> catalog = unit3dmeta::BaseURL("BLU");
  ASSERT_TRUE(catalog);
  // A setting of one space counts as unset and falls back to the catalog.
  u = resolveUnit3DURLs("BLU", " ");
  EXPECT_EQ(u.base, *catalog);
  EXPECT_EQ(u.upload, std::string(strings::TrimRight(*catalog, "/")) + "/api/torrents/upload");
}

TEST(Unit3DAdapterTest, RegistersOneAdapterPerUnit3DId) {
  // A null registry is accepted and nothing is registered.
  EXPECT_TRUE(Register(nullptr, {"BLU"}));
  auto registry = NewRegistry();
  // The count below is fixed, so it has to be updated when a site joins or leaves the catalog. The
  // comparison with unit3dmeta::Trackers() covers the order as well as the ids.
  std::vector<std::string> ids = DefaultTrackers();
  // Every site of the home's table, each with its address in the defaults.
  EXPECT_EQ(ids.size(), 37u);
  EXPECT_EQ(ids, unit3dmeta::Trackers());
  ASSERT_TRUE(Register(registry.get(), ids));
  EXPECT_EQ(registry->size(), ids.size());
  for (std::string_view id : unit3dmeta::Trackers()) {
    auto def = registry->Lookup(id);
    ASSERT_NE(def, nullptr) << id;
    EXPECT_EQ(def->Name(), id);
    // Previews are reached through these two interfaces, so each registered adapter has to offer
    // both.
    EXPECT_NE(AsUploadDryRunBuilder(def), nullptr);
    EXPECT_NE(AsDescriptionBuilder(def), nullptr);
  }
  // The id is already taken by the loop of the first registration, so this one is refused. The
  // doubled prefix is expected: one comes from the registry, the other from Register().
  auto st = Register(registry.get(), {"ACM"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "trackers: trackers: definition already registered: ACM");
}

TEST(Unit3DAdapterTest, DescriptionPreviewIsTheUnit3DGroup) {
  siteFixture fx;
  auto def = New("BLU");
  // The request has no logger and uses the fixture's Final assets, so the preview is just the
  // trimmed notes.
  DescriptionRequest req{"BLU", movieEncode(), {}, fx.cfg, nullptr, nullptr, &fx.assets};
  auto got = def->BuildDescription(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Group, "unit3d");
  EXPECT_EQ(got->Description, kNotes);

  // The request is the one that has just succeeded, so only the cancelled context can make it
  // fail.
  auto [ctx, cancel] = WithCancel(Context());
  cancel();
  auto canceled = def->BuildDescription(ctx, req);
  ASSERT_FALSE(canceled);
  EXPECT_THAT(canceled.error().Message(), StartsWith("context canceled: "));
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
