/*
 * Checks how trackers are chosen, ordered and asked, and what of their answers is kept. The plain
 * functions are called directly, while the TrackerDataStep fixture runs the whole service with a
 * scripted lookup, a local HTTP server for images and a temporary data root. The final test uses
 * the real lookup client against imitated tracker sites to check how descriptions are cleaned.
 * Because the service reads cooldowns from the repository, a second run within one test sees the
 * timestamps left by the first.
 */
#include "metadata/trackerdata_step.h"

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/service_for_test.h"
#include "testing/fake_server.h"
#include "trackers/home_registrars.h"
#include "trackers/impl/unit3d/home.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;
using metautil::testing::RecordingLogger;
using testing::FakeResponse;
using testing::FakeServer;

using Names = std::vector<std::string>;

// Covers the steps that turn a raw list into the order of asking, each with a case where it must
// leave the list alone.
TEST(TrackerDataOrder, CandidatesAreNormalisedRankedAndReordered) {
  EXPECT_EQ(normalizeTrackers({"ptp", " blu ", "PTP", " "}), (Names{"PTP", "BLU"}));
  EXPECT_EQ(orderTrackersByPriority({"PTP", "MTV", "AITHER", "FL"}), (Names{"AITHER", "PTP", "MTV", "FL"}));
  api::UploadOptions images;
  images.KeepImages = true;
  // The priority order is BTN, BHD, as the OnlyID case below shows. Wanting images alone swaps
  // them, since BTN is asked last for images.
  EXPECT_EQ(reorderTrackersForMetadataNeeds(orderTrackersByPriority({"BHD", "BTN"}), images), (Names{"BHD", "BTN"}));
  images.OnlyID = true;
  EXPECT_EQ(reorderTrackersForMetadataNeeds(orderTrackersByPriority({"BHD", "BTN"}), images), (Names{"BTN", "BHD"}));
  EXPECT_EQ(applyPreferredTracker({"AITHER", "BTN", "HDB"}, " hdb "), (Names{"HDB", "AITHER", "BTN"}));
  EXPECT_EQ(applyPreferredTracker({"AITHER", "BTN"}, ""), (Names{"AITHER", "BTN"}));
}

// The first round gives each tracker credentials that fall just short, the second completes them,
// so the two results differ only by those changes.
TEST(TrackerDataOrder, OnlyTrackersWithLookupCredentialsAreAsked) {
  config::Config cfg;
  config::TrackerConfig bhd;
  // One character short: a 24-character key is refused here and the 25-character one below is
  // accepted. The lower-case entry also has to be found for the upper-case name BHD.
  bhd.APIKey = std::string(24, 'k');
  bhd.BhdRSSKey = std::string(25, 'r');
  cfg.Trackers.Trackers["bhd"] = bhd;
  cfg.Trackers.Trackers["PTP"].PTPAPIUser = "u";
  // The mixed-case key matches neither the exact, lower-case nor upper-case form of AITHER, so
  // only the scan that ignores case finds it. An announce address without an API key is enough.
  cfg.Trackers.Trackers["Aither"].AnnounceURL = "https://aither.example/announce/x";
  // BTN's token lives in the metadata settings and there is no tracker entry for it, so it must be
  // judged by its own source and not be reported as "not configured".
  cfg.Metadata.BTNAPI = std::string(24, 't');
  RecordingLogger logger;
  EXPECT_EQ(filterConfiguredTrackers({"BHD", "BTN", "PTP", "AITHER", "FL"}, logger, cfg), (Names{"AITHER"}));
  EXPECT_TRUE(logger.Has(api::LogLevel::kDebug, "metadata: tracker BHD missing lookup credentials"));
  EXPECT_TRUE(logger.Has(api::LogLevel::kDebug, "metadata: tracker BTN missing BTN api token"));
  EXPECT_TRUE(logger.Has(api::LogLevel::kDebug, "metadata: tracker FL not configured"));
  cfg.Trackers.Trackers["bhd"].APIKey = std::string(25, 'k');
  cfg.Metadata.BTNAPI = std::string(25, 't');
  cfg.Trackers.Trackers["PTP"].PTPAPIKey = "k";
  EXPECT_EQ(filterConfiguredTrackers({"BHD", "BTN", "PTP"}, logger, cfg), (Names{"BHD", "BTN", "PTP"}));
}

// The index counts from zero and the name from one, padded to two digits: 0 gives _01 and 99 gives
// _100. The cases also pin down decoded spaces, a trailing slash, an address without a path, and
// names with an empty stem or extension.
TEST(TrackerArtifacts, ImageNamesAndHeights) {
  struct Case {
    std::string url;
    int64_t index;
    std::string want;
  } cases[] = {
      {"https://h.example/a/b/Poster%20Final.PNG", 0, "Poster_Final_01.PNG"},
      {"https://h.example/x/photo.final.jpg", 11, "photo.final_12.jpg"},
      {"https://h.example/img/view/", 4, "view_05"},
      {"https://h.example", 0, "image_01"},
      {"https://h.example/x/pic.jpg", 99, "pic_100.jpg"},
      {"https://h.example/x/archive.", 2, "archive_03."},
      {"https://h.example/x/.png", 0, "_01.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(buildImageFilename(c.url, c.index), c.want) << c.url;
  EXPECT_EQ(sanitizeFilename("  "), "artifact");
  // The accented letter takes two bytes but yields one underscore; the second one stands for the
  // space.
  EXPECT_EQ(sanitizeFilename("a\xc3\xa9 b"), "a__b");
  // An upper-case P is not read as a height and gives 0, while surrounding spaces are tolerated.
  EXPECT_EQ(parseResolutionHeight("1080P"), 0);
  EXPECT_EQ(parseResolutionHeight(" 1440p "), 1440);
  auto low = validateImageResolution(1400, 2160, false);
  ASSERT_FALSE(low);
  // The lower bound is seven tenths of the expected height: 2160 * 0.7 = 1512, so 1400 is too low.
  EXPECT_EQ(low.error().Message(), "resolution 1400p outside allowed range (1512-2160)");
  // The same 576 lines pass against 480 only with the DVD flag; without it the expected height is
  // also the upper limit.
  EXPECT_TRUE(validateImageResolution(576, 480, true));
  EXPECT_FALSE(validateImageResolution(576, 480, false));
  // Seven tenths of 1440 would be 1008, but the bound is 1007, as cutting the floating-point
  // product to a whole number gives. Changing the arithmetic to exact integers would alter this
  // message.
  EXPECT_EQ(validateImageResolution(1000, 1440, false).error().Message(), "resolution 1000p outside allowed range (1007-1440)");
}

// PNG bytes whose header says the picture is height pixels high.
std::string pngOfHeight(uint32_t height) {
  // The lengths are passed explicitly because the header contains zero bytes, at which a plain
  // literal would be cut off.
  std::string b("\x89PNG\r\n\x1a\n", 8);
  b += std::string("\0\0\0\x0d", 4) + "IHDR";
  // The width is fixed at 0x0780 = 1920. The height follows with its highest byte first, so 1080 =
  // 0x0438 is written as 00 00 04 38.
  b += std::string("\0\0\x07\x80", 4);
  for (int shift : {24, 16, 8, 0}) b += static_cast<char>((height >> shift) & 0xff);
  // Filler in place of real picture data, enough for checks that read only the header.
  b += std::string(40, 'p');
  return b;
}

// Answers scripted per tracker; counts the calls.
class scriptedLookup final : public TrackerDataLookup {
 public:
  std::map<std::string, Result<trackers::trackerdata::LookupResult>> answers;
  Result<trackers::trackerdata::LookupResult> Lookup(const Context&, std::string_view tracker, std::string_view,
                                                     const api::PreparedMetadata&, std::string_view, bool,
                                                     bool) override {
    // Held for the whole call, so onAsk must not call askedList, which takes the same mutex.
    // Concurrent workers pass through here one at a time.
    std::lock_guard lock(mu);
    asked.emplace_back(tracker);
    if (onAsk) onAsk(tracker);
    auto it = answers.find(std::string(tracker));
    // A tracker without a script answers with an empty result and not an error, which leads the
    // step to its "no data" path.
    if (it == answers.end()) return trackers::trackerdata::LookupResult{};
    return it->second;
  }
  Names askedList() {
    std::lock_guard lock(mu);
    return asked;
  }
  std::mutex mu;
  Names asked;
  std::function<void(std::string_view)> onAsk;
};

// Each test fills in the scripted answers before it starts the service; the lookup is shared with
// the service, so the test can read afterwards who was asked.
class TrackerDataStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // Just these trackers have credentials. Tests rely on that when they name FL as one that must
    // be filtered out.
    for (const char* t : {"AITHER", "LST", "BLU"}) root.cfg().Trackers.Trackers[t].APIKey = "key";
    lookup = std::make_shared<scriptedLookup>();
    // Artifact downloads would refuse the local server's loopback address, so the factory hands
    // out a client that is allowed to reach 127.0.0.1.
    setArtifactImageClientFactory([] {
      trackers::GuardedImageClient c(kArtifactImageLimits, [](const Context&, std::string_view host)
                                                               -> Result<std::vector<web::IPAddress>> {
        if (host == "images.example") return std::vector<web::IPAddress>{*web::IPAddress::Parse("127.0.0.1")};
        return Unexpected(errors::New("no such host"));
      });
      c.AllowForTest(web::IPPrefix::MustParse("127.0.0.1/32"));
      return c;
    });
  }
  // The factory is set through a free function and so outlives the fixture; handing it back keeps
  // the loopback client out of later tests.
  void TearDown() override { setArtifactImageClientFactory(nullptr); }
  // Builds a new service on each call over the same data root, so whatever a second call remembers
  // must have come from the repository.
  std::shared_ptr<Service> service() {
    return NewService(root.repo(), {WithConfig(root.cfg()), WithLogger(logger), WithTrackerDataLookup(lookup)});
  }
  api::PreparedMetadata release() {
    api::PreparedMetadata m;
    m.SourcePath = (root.root() / "Film.2020.1080p.BluRay.x264-GRP").string();
    // Image heights are judged against this resolution, which is why the pictures served for this
    // release are 1080 lines high.
    m.Release.Resolution = "1080p";
    m.Options.KeepImages = true;
    return m;
  }
  std::string imageURL(std::string_view path) { return server.URL(path); }
  // Searches the whole working folder for a directory with this name, so tests need not know the
  // release folder's name. An empty path means none was found.
  fs::path trackerFolder(std::string_view tracker) {
    for (const auto& e : fs::recursive_directory_iterator(root.root() / "tmp"))
      if (e.is_directory() && e.path().filename() == tracker) return e.path();
    return {};
  }

  testsupport::DataRoot root;
  FakeServer server;
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::shared_ptr<scriptedLookup> lookup;
};

// Known ids force the strict order AITHER, LST, BLU. AITHER gives a description but no ids, so the
// run goes on; LST gives an IMDb id, so BLU is not asked.
TEST_F(TrackerDataStep, StrictOrderStopsAtIdsAndKeepsOneDescriptionSource) {
  server.Respond("GET", "/ok.png", FakeResponse{200, {}, pngOfHeight(1080), "image/png", {}, {}});
  server.Respond("GET", "/page.png", FakeResponse::Text("<html>", 200));
  trackers::trackerdata::LookupResult described;
  described.Description = "[b]notes[/b]";
  // One good picture, one blank entry and one address that serves HTML. Only the first can be
  // stored, and the other two must still hold their places.
  described.Validated = {{imageURL("/ok.png"), "", "", ""}, {"", "", "", ""}, {"", imageURL("/page.png"), "", ""}};
  trackers::trackerdata::LookupResult ids;
  ids.IMDBID = 133093;
  ids.Description = "other";
  lookup->answers["AITHER"] = described;
  lookup->answers["LST"] = ids;
  api::PreparedMetadata m = release();
  m.TrackerIDs = {{"blu", "3"}, {"lst", " 2 "}, {"aither", "1"}};

  auto out = service()->EnrichTrackerData(Context::Background(), m);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(lookup->askedList(), (Names{"AITHER", "LST"}));
  // The ids are listed by ascending map key and trimmed, so " 2 " appears as LST=2.
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, ": AITHER=1, BLU=3, LST=2"));
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, "metadata: trackers configured [AITHER BLU LST]"));
  ASSERT_EQ(out->TrackerData.size(), 2u);
  EXPECT_EQ(out->TrackerData[0].Tracker, "AITHER");
  EXPECT_EQ(out->TrackerData[0].TrackerID, "1");
  // Three entries for three images: the failed ones stay as blanks, so positions still match the
  // answer.
  EXPECT_EQ(out->TrackerData[0].ImageURLs, (Names{imageURL("/ok.png"), "", ""}));
  EXPECT_EQ(out->TrackerData[1].TrackerID, "2");
  EXPECT_EQ(out->TrackerData[1].IMDBID, 133093);
  EXPECT_EQ(out->TrackerData[1].Description, "");  // AITHER is the description source
  fs::path folder = trackerFolder("aither");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(*files::ReadFile(folder / "aither_description.txt", 1 << 20), "[b]notes[/b]");
  auto stored = files::ReadFile(folder / "ok_01.png", 1 << 20);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, pngOfHeight(1080));
  // The third image would have been stored under number 03; the refused download must leave no
  // file.
  EXPECT_FALSE(fs::exists(folder / "page_03.png"));
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "invalid content-type"));

  // Both trackers now rest: only BLU is asked, and its empty answer is kept for its known id.
  auto again = service()->EnrichTrackerData(Context::Background(), *out);
  ASSERT_TRUE(again);
  // The list continues from the first run, so just one name is added. This holds because the
  // second run starts while the cooldown of the first two trackers is still active.
  EXPECT_EQ(lookup->askedList(), (Names{"AITHER", "LST", "BLU"}));
  ASSERT_EQ(again->TrackerData.size(), 3u);
  EXPECT_EQ(again->TrackerData[2].Tracker, "BLU");
  EXPECT_EQ(again->TrackerData[2].TrackerID, "3");
  // Only the known id made this record worth storing. BLU gave no data, so it does not count as a
  // match.
  EXPECT_FALSE(again->TrackerData[2].Matched);
}

// Cancellation says "context canceled" once around the context's own error.
TEST_F(TrackerDataStep, CancellationWrapsTheContextErrorOnce) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  api::PreparedMetadata m = release();
  m.TrackerIDs = {{"blu", "3"}, {"lst", " 2 "}, {"aither", "1"}};
  // Cancels from inside the first lookup. BLU, LST and AITHER have known ids, so even an empty
  // answer could be stored; the step has to notice the cancellation before it saves.
  lookup->onAsk = [cancel = cancel](std::string_view) { cancel(); };
  auto between = service()->EnrichTrackerData(ctx, m);
  ASSERT_FALSE(between);
  EXPECT_EQ(between.error().Message(), "context canceled: context canceled");
  // The run stopped after the first tracker and did not move on to the next.
  EXPECT_EQ(lookup->askedList().size(), 1u);
  // The context is already cancelled, so this time the check at the start of the step returns the
  // error.
  auto onEntry = service()->EnrichTrackerData(ctx, m);
  ASSERT_FALSE(onEntry);
  EXPECT_EQ(onEntry.error().Message(), "context canceled: context canceled");
  auto claims = service()->ApplyTrackerClaims(ctx, m);
  ASSERT_FALSE(claims);
  EXPECT_EQ(claims.error().Message(), "context canceled: context canceled");
}

// Concurrent lookups end with what was stored when the caller cancels, not with an error.
TEST_F(TrackerDataStep, ConcurrentLookupsEndQuietlyWhenCancelled) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  trackers::trackerdata::LookupResult described;
  described.Description = "notes";
  for (const char* t : {"AITHER", "LST", "BLU"}) lookup->answers[t] = described;
  lookup->onAsk = [cancel = cancel](std::string_view) { cancel(); };
  api::PreparedMetadata m = release();
  // Without tracker ids or a preferred tracker the lookups run concurrently. The first one asked
  // cancels the context, so no answer reaches the storing step in time and the release returns
  // without records, yet as a success.
  m.Trackers = {"blu", "lst", "aither"};
  auto out = service()->EnrichTrackerData(ctx, m);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_TRUE(out->TrackerData.empty());
  EXPECT_EQ(out->SourcePath, m.SourcePath);
}

TEST_F(TrackerDataStep, PathedTorrentDetailsListTheExtractedIds) {
  api::PreparedMetadata m = release();
  // A candidate is needed to reach the logging at all: with no candidates the step returns before
  // it prints torrent details.
  m.Trackers = {"aither"};
  api::TorrentMatch t;
  t.Name = " Film ";
  t.TrackerURLsRaw = {"https://aither.example/announce"};
  t.TrackerURLs = {{"123", "AITHER"}, {"7", "BLU"}};
  m.TorrentComments = {t};
  ASSERT_TRUE(service()->EnrichTrackerData(Context::Background(), m));
  EXPECT_TRUE(logger->Has(api::LogLevel::kTrace,
                          "metadata: torrent Film trackers=[https://aither.example/announce] "
                          "extracted_ids=[{123 AITHER} {7 BLU}] comment=\"\""))
      << ::testing::PrintToString(logger->Lines(api::LogLevel::kTrace));
}

// AITHER comes first by priority and fails. It leaves a warning but no record, so the single
// stored record belongs to LST.
TEST_F(TrackerDataStep, AFailedLookupIsLoggedAndTheNextTrackerAsked) {
  lookup->answers["AITHER"] = Unexpected(errors::New("boom apikey=secret"));
  trackers::trackerdata::LookupResult ids;
  ids.TMDBID = 603;
  lookup->answers["LST"] = ids;
  api::PreparedMetadata m = release();
  m.TrackerIDs = {{"lst", "2"}, {"aither", "1"}};
  auto out = service()->EnrichTrackerData(Context::Background(), m);
  ASSERT_TRUE(out) << out.error().Message();
  ASSERT_EQ(out->TrackerData.size(), 1u);
  EXPECT_EQ(out->TrackerData[0].TMDBID, 603);
  EXPECT_TRUE(logger->Has(api::LogLevel::kWarn, "metadata: tracker lookup failed tracker=AITHER"));
}

// Whichever answer arrives first wins, so the test checks that exactly one record is kept and does
// not say whose. FL has no entry and is dropped before the lookups start.
TEST_F(TrackerDataStep, ConcurrentLookupsKeepTheFirstAnswerWithIds) {
  trackers::trackerdata::LookupResult ids;
  ids.TMDBID = 603;
  for (const char* t : {"AITHER", "LST", "BLU"}) lookup->answers[t] = ids;
  api::PreparedMetadata m = release();
  m.Trackers = {"blu", "lst", "aither", "FL"};
  auto out = service()->EnrichTrackerData(Context::Background(), m);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->TrackerData.size(), 1u);
  EXPECT_EQ(out->TrackerData[0].TMDBID, 603);
  EXPECT_TRUE(logger->Has(api::LogLevel::kDebug, "metadata: tracker FL not configured"));
}

// Two early exits: fresh stored data is a success without any lookup, whereas a missing source
// path is invalid input.
TEST_F(TrackerDataStep, FreshOrIncompleteRecordsAskNobody) {
  api::PreparedMetadata fresh = release();
  fresh.StoredDataFresh = true;
  fresh.Trackers = {"AITHER"};
  auto out = service()->EnrichTrackerData(Context::Background(), fresh);
  ASSERT_TRUE(out);
  EXPECT_TRUE(lookup->askedList().empty());
  api::PreparedMetadata blank;
  blank.Trackers = {"AITHER"};
  auto bad = service()->EnrichTrackerData(Context::Background(), blank);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errors::Is(bad.error(), ErrInvalidInput));
}

// Each refusal has its own message and must leave nothing at the target path. The client resolves
// any host to loopback, so the requests reach the local server.
TEST_F(TrackerDataStep, ImageDownloadsRefuseOversizedShortAndMisfitImages) {
  trackers::GuardedImageClient client(kArtifactImageLimits, [](const Context&, std::string_view)
                                                                -> Result<std::vector<web::IPAddress>> {
    return std::vector<web::IPAddress>{*web::IPAddress::Parse("127.0.0.1")};
  });
  client.AllowForTest(web::IPPrefix::MustParse("127.0.0.1/32"));
  // One byte over the limit of 20 MiB, which makes 20971521 bytes, the smallest body that must be
  // refused.
  server.Respond("GET", "/big.png",
                 FakeResponse{200, {}, std::string(static_cast<size_t>(kArtifactImageMaxBytes) + 1, 'x'), "image/png", {}, {}});
  // The picture itself is well formed; its 1400 lines fall below the 1512 required when 2160 is
  // expected.
  server.Respond("GET", "/tall.png", FakeResponse{200, {}, pngOfHeight(1400), "image/png", {}, {}});
  server.Respond("GET", "/empty.png", FakeResponse{200, {}, "", "image/png", {}, {}});
  server.Respond("GET", "/junk.png", FakeResponse{200, {}, "not a picture", "image/png", {}, {}});
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"/big.png", "image exceeds max size"},
      {"/tall.png", "resolution 1400p outside allowed range (1512-2160)"},
      {"/empty.png", "empty image"},
      {"/junk.png", "invalid image data"},
      {"/missing.png", "status 404"},
  };
  for (const Case& c : cases) {
    std::string path = (root.root() / "out.png").string();
    auto st = downloadImage(Context::Background(), client, imageURL(c.path), path, 2160, false);
    ASSERT_FALSE(st) << c.path;
    EXPECT_NE(st.error().Message().find(c.want), std::string::npos) << st.error().Message();
    EXPECT_FALSE(fs::exists(path)) << c.path;
  }
  // The real resolver never lets a private address through.
  trackers::GuardedImageClient strict(kArtifactImageLimits);
  // The same address that reached the server above is now refused, because this client has neither
  // the test resolver nor the loopback permission.
  EXPECT_FALSE(downloadImage(Context::Background(), strict, server.URL("/tall.png"), (root.root() / "x.png").string(),
                             0, false));
}

// The lookup the program uses cleans what each site gives with the cleaner its home registered.
TEST(TrackerDataClientLookup, CleansFetchedDescriptionsWithTheSitesCleaners) {
  {
    trackers::HomeRegistrars r;  // the other homes' lookups come from the homes environment
    // Registration goes into the same registry that the lookup reads, so the client below finds
    // the UNIT3D source through it.
    r.lookupSources = &trackers::trackerdata::LookupSources();
    trackers::impl::unit3d::RegisterHome(r);
  }
  // A thumbnail wrapped in a link, the shape that separates the cleaners: each must take the
  // picture out of the text, but they differ in what they do with the link.
  const std::string text = "Notes\n[url=https://img.example.com/p][img]https://img.example.com/s.png[/img][/url]\n";
  const std::string bhdKey(25, 'k');
  FakeServer server;
  server.Handle("POST", "/api/torrents", [&](const testing::RecordedRequest&) {
    // %q writes the text as a quoted string with its line breaks escaped, so it fits into the JSON
    // body.
    return FakeResponse::JSON(Sprintf(R"({"status":0,"data":[{"id":1,"descr":%q}]})", text));
  });
  server.Handle("POST", "/api/torrents/" + bhdKey, [&](const testing::RecordedRequest&) {
    return FakeResponse::JSON(Sprintf(R"({"status_code":1,"success":true,"result":{"id":1,"description":%q}})", text));
  });
  // This site is asked in two steps: the torrent's data comes as JSON, and the description comes
  // as plain text from the same path with another action.
  server.Handle("GET", "/torrents.php", [&](const testing::RecordedRequest& r) {
    if (r.QueryValue("action") == "get_description") return FakeResponse::Text(text);
    return FakeResponse::JSON(R"({"ImdbId":"5","Torrents":[{"Id":"1","InfoHash":"H"}]})");
  });
  server.Handle("GET", "/api/torrents/1", [&](const testing::RecordedRequest&) {
    return FakeResponse::JSON(Sprintf(R"({"attributes":{"description":%q}})", text));
  });
  config::Config cfg;
  // Points each site at the local server, so the real client sends its usual requests there.
  for (const char* id : {"HDB", "BHD", "PTP", "AITHER"}) cfg.Trackers.Trackers[id].URL = server.BaseURL();
  cfg.Trackers.Trackers["HDB"].Username = cfg.Trackers.Trackers["HDB"].Passkey = "u";
  cfg.Trackers.Trackers["BHD"].APIKey = cfg.Trackers.Trackers["BHD"].BhdRSSKey = bhdKey;
  cfg.Trackers.Trackers["PTP"].PTPAPIUser = cfg.Trackers.Trackers["PTP"].PTPAPIKey = "u";
  auto lookup = newTrackerDataClientLookup(cfg, nullptr);
  const std::string shot = "https://img.example.com/s.png";
  // The third field is the page the picture links to. PTP's expected image has the picture's own
  // address there, because its cleaner has separated picture and link.
  const trackers::trackerdata::DescriptionImage linked{shot, shot, "https://img.example.com/p", "img.example.com"};
  struct Case {
    const char* tracker;
    std::string description;
    std::vector<trackers::trackerdata::DescriptionImage> images;
  } cases[] = {
      {"HDB", "Notes", {linked}},
      {"BHD", "Notes", {linked}},
      // PTP's cleaner takes the image out of its link and leaves the link.
      {"PTP", "Notes\n[url=https://img.example.com/p][/url]", {{shot, shot, shot, "img.example.com"}}},
      // UNIT3D images are kept only once they answer as pictures, which a loopback address never may.
      {"AITHER", "Notes", {}},
  };
  Context ctx;
  for (const Case& c : cases) {
    api::PreparedMetadata meta;
    // The torrent id is given and the file name is blank, so the sites are asked by id; images are
    // requested, since otherwise the image lists could not be compared.
    auto got = lookup->Lookup(ctx, c.tracker, "1", meta, "", false, true);
    ASSERT_TRUE(got) << c.tracker << ": " << got.error().Message();
    EXPECT_EQ(got->Description, c.description) << c.tracker;
    EXPECT_EQ(got->Images, c.images) << c.tracker;
  }
}

}  // namespace
}  // namespace pomex::metadata
