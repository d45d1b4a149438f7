// Each settings field changed alone, with the steps run again for real on the program's own core: a step whose output
// moved must read "to run again", and one whose output stayed must still read done. This holds the keys to what the
// steps make, not to the table they are made from, so a field nobody listed is found too. The image uploads, the
// duplicate search and the metadata preview's torrent-client search go to loopback fakes of an image host, of the
// tracker's site and of a qBittorrent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/strings.h"
#include "bencode/bencode.h"
#include "config/config.h"
#include "core/core.h"
#include "core/settings.h"
#include "core/test_fakes.h"
#include "db/repository.h"
#include "digest/sha256.h"
#include "endpoints/endpoints.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/release_steps_kit_for_test.h"
#include "guiapp/real_core_kit_for_test.h"
#include "guiapp/step_reads.h"
#include "guishared/wiring.h"
#include "halyn/torrent/metainfo.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp::keysoutputs {
namespace {

namespace fs = std::filesystem;
const Context kCtx = Context::Background();

const std::vector<std::string> kTrackers = {"AITHER"};

// The record the metadata preparation leaves for a small film, with the category the search asks.
api::PreparedMetadata preparedRecord(const std::string& release, const std::string& file, const std::string& report) {
  api::PreparedMetadata m = testing::PreparedFilmRecord(release, file, report, kTrackers);
  m.ExternalIDs.Category = "MOVIE";
  return m;
}

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

std::string shortDigest(std::string_view text) { return digest::SHA256Hex(text).substr(0, 12); }

// The image hosts the settings name: each upload answers links made from what was sent (the
// image, its name, the account's key), so another host, key or image makes other links.
void serveImageHosts(pomex::testing::FakeServer& srv) {
  srv.Handle("POST", "/pixhost/images", [&srv](const RecordedRequest& r) {
    const auto* img = r.Part("img");
    if (img == nullptr) return FakeResponse::JSON(R"({"error":"no img"})", 400);
    const std::string key = shortDigest(img->content) + "_" + img->file_name;
    return FakeResponse::JSON(json::Marshal(json::Value{{"name", img->file_name},
                                                        {"show_url", srv.URL("/pixhost/show/" + key)},
                                                        {"th_url", srv.URL("/pixhost/thumbs/" + key)}}));
  });
  srv.Handle("POST", "/ptscreens/api/1/upload", [&srv](const RecordedRequest& r) {
    const auto* img = r.Part("source");
    if (img == nullptr) return FakeResponse::JSON(R"({"error":{"message":"no source"}})", 400);
    const std::string at = srv.URL("/ptscreens/" + shortDigest(r.Header("X-API-Key")) + "/" +
                                   shortDigest(img->content) + "_" + img->file_name);
    return FakeResponse::JSON(json::Marshal(
        json::Value{{"image", {{"url", at}, {"url_viewer", at + ".html"}, {"medium", {{"url", at + ".md"}}}}}}));
  });
}

// A UNIT3D site: for the site's key, a search finds one torrent of the title at a resolution the
// release is not (so no duplicate blocks the steps after); the lists the dry run reads are empty.
void serveSite(pomex::testing::FakeServer& srv, const std::string& apiKey, const std::string& release, int64_t size) {
  const auto answer = [&srv, apiKey](std::string path, std::string body) {
    srv.Handle("GET", std::move(path), [apiKey, body](const RecordedRequest& r) {
      if (r.Header("Authorization") != "Bearer " + apiKey)
        return FakeResponse::JSON(R"({"message":"Unauthenticated."})", 401);
      return FakeResponse::JSON(body);
    });
  };
  const json::Value entry = {{"id", 7},
                             {"attributes",
                              {{"name", release},
                               {"size", size},
                               {"resolution", "2160p"},
                               {"type", "WEB-DL"},
                               {"files", json::Value::array({{{"name", release + ".mkv"}, {"size", size}}})},
                               {"details_link", srv.URL("/torrents/7")},
                               {"download_link", srv.URL("/torrent/download/7")}}}};
  answer("/api/torrents/filter", json::Marshal(json::Value{{"data", json::Value::array({entry})}}));
  for (const char* list : {"/api/blacklists/releasegroups", "/api/internals/claim"})
    answer(list, R"({"data":[],"meta":{"next_cursor":null}})");
}

// The qBittorrent the preview searches, as user "u" with password "p": it holds the release's file
// twice, once from AITHER and once from BLU (each torrent's comment names its page there), each
// exported as a single-file torrent of its own piece size.
void serveClient(pomex::testing::FakeServer& srv, const std::string& file, int64_t size) {
  srv.Handle("POST", "/api/v2/auth/login", [](const RecordedRequest& r) {
    if (r.FormValue("username") != "u" || r.FormValue("password") != "p") return FakeResponse::Text("Fails.");
    FakeResponse ok = FakeResponse::Text("Ok.");
    ok.Header("Set-Cookie", "SID=1; path=/");
    return ok;
  });
  json::Value list = json::Value::array();
  auto exports = std::make_shared<std::map<std::string, std::string>>();
  auto trackers = std::make_shared<std::map<std::string, json::Value>>();
  struct Held {
    std::string announce, comment;
    int64_t pieceLength;
  };
  for (const Held& held : {Held{"https://aither.cc/announce/KEY", "https://aither.cc/torrents/7", int64_t{1} << 20},
                           Held{"https://blutopia.cc/announce/KEY", "https://blutopia.cc/torrents/77", int64_t{2} << 20}}) {
    bencode::Dict info;
    info["name"] = file;
    info["length"] = size;
    info["piece length"] = held.pieceLength;
    info["pieces"] = std::string(20, '\0');
    const std::string infoBytes = bencode::Encode(bencode::Value(info));
    bencode::Dict top;
    top["info"] = info;
    const std::string hash = halyn::torrent::HexLower(halyn::torrent::SHA1(infoBytes));
    (*exports)[hash] = bencode::Encode(bencode::Value(std::move(top)));
    (*trackers)[hash] = json::Value::array({{{"url", held.announce}, {"status", 2}}});
    list.push_back({{"hash", hash}, {"name", file}, {"tracker", held.announce}, {"comment", held.comment},
                    {"num_complete", 4}, {"size", size}, {"save_path", "/downloads"},
                    {"content_path", "/downloads/" + file}});
  }
  srv.Respond("GET", "/api/v2/torrents/info", FakeResponse::JSON(json::Marshal(list)));
  srv.Respond("GET", "/api/v2/torrents/properties", FakeResponse::JSON(R"({"comment":""})"));
  srv.Handle("GET", "/api/v2/torrents/trackers", [trackers](const RecordedRequest& r) {
    auto it = trackers->find(r.QueryValue("hash"));
    return FakeResponse::JSON(it == trackers->end() ? "[]" : json::Marshal(it->second));
  });
  srv.Handle("GET", "/api/v2/torrents/export", [exports](const RecordedRequest& r) {
    auto it = exports->find(r.QueryValue("hash"));
    return it == exports->end() ? FakeResponse::Text("", 404) : FakeResponse::Text(it->second);
  });
}

class StepKeysOutputsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kit = new Kit();
    core::testfakes::WriteFile(kit->file, 64 * 1024);
    core::testfakes::WriteFile(kit->imagesFile, 32 * 1024);
    serveImageHosts(kit->hosts);
    serveSite(kit->site, std::string(kAitherKey), "Some Film 2020 2160p WEB-DL AAC 2.0 H.265-GRP", 64 * 1024);
    serveClient(kit->client, kit->file.filename().string(), 64 * 1024);
    // Every address of the table goes to the fake: one the test does not answer gets a 404.
    json::Value table = json::Value::object();
    for (const endpoints::Entry& e : endpoints::Table())
      table[std::string(e.name)] = kit->hosts.URL("/" + std::string(e.name));
    const fs::path endpointsFile = kit->root.Root() / "endpoints.json";
    std::ofstream(endpointsFile) << json::Marshal(table);
    auto loaded = endpoints::LoadFile(endpointsFile.string());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
    fs::create_directories(kit->root.Root() / "watch");
    // The media report the preparation writes beside its records.
    testing::WriteMediaReport(kit->report);
    auto opened = db::OpenWithLoggerContext(kCtx, (kit->root.Root() / "steps.sqlite").string(),
                                            std::make_shared<api::NopLogger>());
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    kit->repo = *opened;
    ASSERT_TRUE(kit->repo->MigrateContext(kCtx).has_value());
    // Three screenshots chosen and uploaded, as the sites' floor of images asks.
    ASSERT_TRUE(testing::StoreFinalChoice(*kit->repo, kit->release.string(), 1, 3));
    ASSERT_TRUE(testing::StoreLinks(*kit->repo, kit->release.string()));
    // The images release: three screenshots chosen, their files in its working folder, none uploaded.
    auto tmp = paths::Subdir(baseSettings().MainSettings.DBPath, paths::kTmpFolderName);
    ASSERT_TRUE(tmp.has_value());
    auto folder = paths::ReleaseTempDir(
        *tmp, kit->imagesRelease.string(),
        preparedRecord(kit->imagesRelease.string(), kit->imagesFile.string(), kit->report.string()));
    ASSERT_TRUE(folder.has_value()) << folder.error().Message();
    std::vector<api::ScreenshotFinalSelection> finals;
    for (int i = 0; i < 3; ++i) {
      api::Screenshot s;
      s.SourcePath = kit->imagesRelease.string();
      s.ImagePath = (fs::path(folder->Path) / Sprintf("shot-%d.png", static_cast<int64_t>(i))).string();
      s.Timestamp = i * 10.0;
      s.Width = 1920;
      s.Height = 1080;
      s.Purpose = std::string(api::kScreenshotPurposeFinal);
      std::ofstream(s.ImagePath) << "frame " << i;
      ASSERT_TRUE(kit->repo->SaveScreenshot(kCtx, s).has_value());
      finals.push_back({s.SourcePath, s.ImagePath, i, "final", Time::Now()});
    }
    ASSERT_TRUE(kit->repo->ReplaceNormalFinalSelections(kCtx, kit->imagesRelease.string(), finals).has_value());
  }
  static void TearDownTestSuite() {
    endpoints::ResetOverrides();
    delete kit;
    kit = nullptr;
  }

  struct Kit {
    pomex::testing::TempDataRoot root;
    fs::path release = root.Root().parent_path() / "media" / "Some.Film.2020.1080p.WEB-DL-GRP";
    fs::path file = release / "Some.Film.2020.1080p.WEB-DL-GRP.mkv";
    fs::path report = root.Root() / "darodirar.txt";
    // The Images step runs on a release of its own: the links it makes are forgotten after each
    // run, and never reach the first release's description.
    fs::path imagesRelease = root.Root().parent_path() / "media" / "Other.Film.2021.1080p.WEB-DL-GRP";
    fs::path imagesFile = imagesRelease / "Other.Film.2021.1080p.WEB-DL-GRP.mkv";
    std::shared_ptr<db::SQLiteRepository> repo;
    pomex::testing::FakeServer hosts;
    pomex::testing::FakeServer site;
    pomex::testing::FakeServer client;
  };
  static Kit* kit;

  static config::Config baseSettings() {
    Result<config::Config> defaults = config::LoadEmbeddedDefaultConfig();
    EXPECT_TRUE(defaults.has_value());
    config::Config cfg = defaults ? *defaults : config::Config{};
    cfg.MainSettings.DBPath = (kit->root.Root() / "db.sqlite").string();
    // The torrent goes to a watched folder: a client the test can hold without a server.
    cfg.TorrentClients.erase("qbittorrent");
    cfg.TorrentClients["watched"].Type = "watch";
    cfg.TorrentClients["watched"].WatchFolder = (kit->root.Root() / "watch").string();
    cfg.ClientSetup.DefaultClient = "watched";
    // The preview searches a qBittorrent, which the torrent is not handed to.
    cfg.TorrentClients["qbit"].Type = "qbittorrent";
    cfg.TorrentClients["qbit"].URL = kit->client.BaseURL();
    cfg.TorrentClients["qbit"].Username = "u";
    cfg.TorrentClients["qbit"].Password = "p";
    cfg.ClientSetup.SearchClients = {"qbit"};
    cfg.Trackers.PreferredTracker = "aither";
    cfg.TorrentCreation.PreferMax16 = false;
    cfg.Trackers.Trackers["MTV"].PreferMTV = false;
    cfg.Trackers.Trackers["AITHER"] = {};
    cfg.Trackers.Trackers["AITHER"].APIKey = std::string(kAitherKey);
    cfg.Trackers.Trackers["AITHER"].AnnounceURL = "https://aither.example/announce/passkey";
    cfg.Trackers.Trackers["AITHER"].URL = kit->site.BaseURL();
    // The Images panel offers the first host; the second takes an account key.
    cfg.ImageHosting.Host1 = "pixhost";
    cfg.ImageHosting.PTScreensAPI = "pts-key";
    return cfg;
  }
  static constexpr std::string_view kAitherKey = "aither-key";

  static api::Request requestFor(const fs::path& release, const std::function<void(api::Request&)>& edit) {
    api::Request req;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {release.string()};
    req.Trackers = kTrackers;
    if (edit) edit(req);
    return req;
  }

  // The Images step as its panel runs it: the candidates listed sent to the first host of the
  // settings, and what the links are worth to each tracker by the rule that judges them. The
  // links are forgotten after, so the next run uploads again; when a link was made is no part
  // of it.
  static std::string imagesOutput(core::Core& c, const config::Config& cfg, const api::Request& req) {
    auto candidates = c.ListUploadCandidates(kCtx, req);
    if (!candidates) return "error: " + candidates.error().Message();
    std::string host;
    for (const std::string* h : {&cfg.ImageHosting.Host1, &cfg.ImageHosting.Host2, &cfg.ImageHosting.Host3,
                                 &cfg.ImageHosting.Host4, &cfg.ImageHosting.Host5, &cfg.ImageHosting.Host6}) {
      if (host.empty()) host = strings::TrimSpace(*h);
    }
    auto made = c.UploadImages(kCtx, req, host, *candidates);
    if (!made) return "error: " + made.error().Message();
    std::set<std::string> linked;
    for (api::UploadedImageLink& l : made->Links) {
      EXPECT_TRUE(c.DeleteUploadedImage(kCtx, req, l.ImagePath, l.Host).has_value());
      if (!l.ImgURL.empty() || !l.RawURL.empty() || !l.WebURL.empty()) linked.insert(l.ImagePath);
      l.UploadedAt = {};
    }
    json::Value out = made->ToJSON();
    out["Outcomes"] = internal::outcomesJSON(
        internal::imagesOutcomes(internal::trackerSetOf(req.Trackers), static_cast<int64_t>(candidates->size()),
                                 static_cast<int64_t>(linked.size()), cfg.ScreenshotHandling.MinSuccessfulUploads));
    return json::Marshal(out);
  }

  // What each step covered here makes, as text, on a core made with cfg.
  static std::map<std::string, std::string> outputs(const config::Config& cfg,
                                                    const std::function<void(api::Request&)>& edit = nullptr) {
    std::map<std::string, std::string> out;
    core::CoreOptions opts;
    opts.Config = core::ConfigFrom(cfg);
    opts.Factory = guishared::NewServiceFactory();
    opts.Repository = kit->repo;
    opts.SkipCookieMigration = true;
    auto built = core::NewWithContext(kCtx, opts);
    if (!built) return {{"refused", built.error().Message()}};
    std::shared_ptr<core::Core> c = *built;
    const api::Request req = requestFor(kit->release, edit);
    const api::Request images = requestFor(kit->imagesRelease, edit);
    for (const auto& [r, file] : {std::pair{&req, kit->file}, std::pair{&images, kit->imagesFile}}) {
      Status imported = c->ImportPreparedMetadataForGUI(
          kCtx, *r, preparedRecord(r->Paths.front(), file.string(), kit->report.string()));
      EXPECT_TRUE(imported.has_value()) << imported.error().Message();
    }
    auto text = [](const auto& r) -> std::string {
      if (!r) return "error: " + r.error().Message();
      return json::Marshal(r->ToJSON());
    };
    // The search runs first: a description built with a logo asked for looks the title up again,
    // and that lookup failing here (TMDB answers nothing) leaves the held record without the TMDB
    // facts the search needs. That is the description's doing, not anything the search reads.
    // When each site was searched is no part of what it found.
    // The metadata step's torrent-client search, as the preview runs it on the record.
    auto searched = guishared::NewServiceFactory()
                        ->NewClientService(cfg, std::make_shared<api::NopLogger>())
                        ->SearchPathedTorrents(kCtx, preparedRecord(kit->release.string(), kit->file.string(),
                                                                    kit->report.string()));
    out["metadata"] = text(searched);
    auto found = c->CheckDupes(kCtx, req);
    if (found)
      for (api::DupeCheckResult& r : found->Results) r.CheckedAt = {};
    out["dupes"] = text(found);
    out["description"] = text(c->FetchDescriptionBuilderPreview(kCtx, req));
    out["dryrun"] = text(c->FetchTrackerDryRunPreview(kCtx, req));
    auto plan = c->FetchScreenshotPlan(kCtx, req);
    // When the plan was read is no part of what it plans.
    if (plan) plan->MetadataTimestamp.clear();
    out["screenshots"] = text(plan);
    out["images"] = imagesOutput(*c, cfg, images);
    (void)c->Close();
    return out;
  }
};

StepKeysOutputsTest::Kit* StepKeysOutputsTest::kit = nullptr;

// Every field of the settings as a place, walked from the settings' own tree. Of the trackers'
// sections, the chosen tracker's and MTV's are walked: MTV is chosen by no step here, yet the client
// search reads its own preference; the other trackers' fields are the same fields, which no step
// of a release without them reads.
std::vector<std::string> settingPlaces(const json::Value& tree) {
  std::vector<std::string> out;
  for (const auto& [section, fields] : tree.items()) {
    if (section == "TorrentClients") {
      for (const auto& [name, client] : fields.items())
        for (const auto& [field, _] : client.items()) out.push_back("TorrentClients." + name + "." + field);
      continue;
    }
    for (const auto& [field, value] : fields.items()) {
      // Where the records and the working folders are is taken at start: a save cannot move it,
      // so no step runs under another one.
      if (section == "MainSettings" && field == "DBPath") continue;
      if (section == "Trackers" && field == "Trackers") {
        for (const std::string id : {"AITHER", "MTV"})
          for (const auto& [name, _] : value.at(id).items()) out.push_back("Trackers.Trackers." + id + "." + name);
        continue;
      }
      out.push_back(section + "." + field);
    }
  }
  return out;
}

// Fields that take only some values: another valid one.
const std::map<std::string, json::Value, std::less<>> kOtherValid = {
    {"ClientSetup.DefaultClient", ""},
    {"ClientSetup.InjectClients", json::Value::array({"watched"})},
    {"ClientSetup.SearchClients", json::Value::array({"watched"})},
    // Addresses stay on loopback: a port nothing listens on, a proxy that is not there.
    {"TorrentClients.qbit.QbitURL", "http://127.0.0.1:1"},
    {"TorrentClients.qbit.JynProxyURL", "http://127.0.0.1:1"},
    {"Trackers.PreferredTracker", "blu"},
    {"Description.ScreensPerRow", "3"},
    {"Trackers.Trackers.AITHER.ImageHost", "ptscreens"},
    {"Trackers.Trackers.MTV.ImageHost", "imgbox"},
};

// Another value of the same kind: a flipped flag, a number one up, a string or list with more.
json::Value otherValue(std::string_view place, const json::Value& v) {
  if (auto it = kOtherValid.find(place); it != kOtherValid.end()) return it->second;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number_integer()) return v.get<int64_t>() + 1;
  if (v.is_number_float()) return v.get<double>() + 0.5;
  if (v.is_string()) return v.get<std::string>() + "zq";
  if (v.is_array()) {
    json::Value a = v;
    a.push_back("zq");
    return a;
  }
  return "zq";
}

// Settings a step reads that change none of its outputs here, each with why. A place stands for
// every field under it.
struct KeptWithoutEffect {
  std::string_view place;
  std::vector<std::string_view> steps;
  std::string_view why;
};
const std::vector<KeptWithoutEffect> kKeptWithoutEffect = {
    {"ImageHosting",
     {"description", "dryrun", "images"},
     "the description's screenshots are uploaded already, and the images go to the first host with no key: the "
     "other hosts and the keys count when a host in use needs them or fails"},
    {"Description.AddLogo", {"description"}, "a logo comes from TMDB, which the test does not reach"},
    {"Description.LogoLanguage", {"description", "dryrun"}, "the same"},
    {"Description.LogoSize", {"description", "dryrun"}, "the same"},
    {"Description.BlurayImageSize", {"description", "dryrun"}, "the release is a file, not a disc"},
    {"Description.DiscMenuHeader", {"description", "dryrun"}, "the same"},
    {"Description.TonemappedHeader", {"description", "dryrun"}, "the release is not HDR: no frame is tone mapped"},
    {"Description.EpisodeOverview", {"description", "dryrun"}, "the release is a film, not an episode"},
    {"Description.MultiScreens", {"description", "dryrun"}, "the release is one file, not a pack"},
    {"Description.PackThumbSize", {"description", "dryrun"}, "the same"},
    {"Description.FileLimit", {"description", "dryrun"}, "the same"},
    {"Description.CharLimit", {"description", "dryrun"}, "the description is far below any limit"},
    {"ScreenshotHandling.CutoffScreens", {"description", "dryrun"}, "three screenshots are below any cutoff"},
    {"ScreenshotHandling.Screens",
     {"description", "dryrun", "screenshots"},
     "the three chosen are kept whatever the count; the plan of a file whose length cannot be read asks for "
     "frames by hand"},
    // The plan is compared, not frames: how each frame is drawn and encoded is the capture's.
    {"ScreenshotHandling.FrameOverlay", {"screenshots"}, "how a frame is drawn"},
    {"ScreenshotHandling.OverlayTextSize", {"screenshots"}, "how a frame is drawn"},
    {"ScreenshotHandling.ToneMap", {"screenshots"}, "how a frame is drawn"},
    {"ScreenshotHandling.UseLibplacebo", {"screenshots"}, "how a frame is drawn"},
    {"ScreenshotHandling.TonemapAlgorithm", {"screenshots"}, "how a frame is drawn"},
    {"ScreenshotHandling.Desat", {"screenshots"}, "how a frame is drawn"},
    {"ScreenshotHandling.FFmpegCompression", {"screenshots"}, "how a frame is encoded"},
    {"ClientSetup", {"dryrun", "dupes"}, "one client is set up: named or not, the torrent goes to it"},
    {"TorrentClients", {"dupes"}, "the one client is a watched folder, which holds no torrents to search"},
    {"MainSettings.TrackerPassChecks", {"dryrun"}, "the release passes every rule of the site"},
    {"PostUpload.SearchRequests", {"dryrun"}, "no request is open for the release"},
    {"PostUpload.CrossSeeding", {"dryrun"}, "no duplicate check found a torrent to cross-seed"},
    {"PostUpload.CrossSeedCheckEverything", {"dryrun"}, "the same"},
    // Of the metadata step only the client search is compared: what else the preparation reads
    // goes to the lookups, the rules and the claims, which answer nothing here.
    {"MainSettings.TMDBAPI", {"metadata"}, "a lookup of the title"},
    {"MainSettings.TVDBAPI", {"metadata"}, "a lookup of the title"},
    {"MainSettings.SceneDetection", {"metadata"}, "a lookup of the release's name"},
    {"Metadata", {"metadata"}, "the lookups and the Blu-ray report"},
    {"ArrIntegration", {"metadata"}, "a lookup in Sonarr and Radarr"},
    {"Description.AddBlurayLink", {"metadata"}, "the Blu-ray report, and the release is a file"},
    {"Description.UseBlurayImages", {"metadata"}, "the same"},
    {"Trackers.DefaultTrackers", {"metadata"}, "the trackers a release without its own are prepared for"},
    {"Trackers.Trackers.AITHER.APIKey", {"metadata"}, "the site's lookup of the release"},
    {"Trackers.Trackers.AITHER.AnnounceURL", {"metadata"}, "the same"},
    {"Trackers.Trackers.AITHER.URL", {"metadata"}, "the same"},
    {"ClientSetup.DefaultClient", {"metadata"}, "the clients searched are named: the default one is not asked"},
    {"TorrentClients.watched", {"metadata"}, "the search asks only the client named, and a watched folder holds nothing"},
    // A site's icon is what the screens show, and the name of its folder of links no step reads.
    {"Trackers.Trackers.AITHER.FaviconURL", {"dryrun"}, "the screens' icon of the site"},
    {"Trackers.Trackers.AITHER.LinkDirName", {"dryrun"}, "read by nothing the steps make"},
};

bool keptWithoutEffect(std::string_view place, std::string_view step) {
  return std::ranges::any_of(kKeptWithoutEffect, [&](const KeptWithoutEffect& k) {
    const bool under = place == k.place || (place.starts_with(k.place) && place[k.place.size()] == '.');
    return under && std::ranges::find(k.steps, step) != k.steps.end();
  });
}

// Covers the description, the dry run and the screenshot plan, each run for real on a core the
// program's own wiring builds from the changed settings. Of the metadata step, the torrent-client
// search the preview runs is compared; the rest of its output is the record given here, not one
// made by a preparation: a change that moves the metadata step moves every step built on its
// record, and the record made again would be compared, not this one.
TEST_F(StepKeysOutputsTest, EachSettingChangedAloneMovesExactlyTheStepsWhoseOutputMoved) {
  const config::Config base = baseSettings();
  const json::Value tree = *config::ToJSON(base);
  const json::Value baseKeys = internal::settingsTreeForKeys(base);
  const std::map<std::string, std::string> before = outputs(base);
  ASSERT_EQ(before.size(), 6u);
  for (const auto& [step, out] : before) ASSERT_FALSE(out.starts_with("error")) << step << ": " << out;
  // Nothing a run leaves behind moves the next: the same settings make the same outputs.
  ASSERT_EQ(outputs(base), before);
  std::map<std::string, std::set<std::string>> moving;
  std::set<std::string> keptSeen;
  std::map<std::string, std::vector<std::string>> movedKeys;
  std::string anonDryRun;
  int walked = 0;
  for (const std::string& place : settingPlaces(tree)) {
    SCOPED_TRACE(place);
    json::Value edited = tree;
    json::Value* v = &edited;
    for (const std::string& part : strings::Split(place, ".")) v = &(*v)[part];
    *v = otherValue(place, *v);
    config::Config changed;
    ASSERT_TRUE(config::FromJSON(edited, changed).has_value());
    std::map<std::string, std::string> after = outputs(changed);
    ASSERT_FALSE(after.contains("refused")) << after["refused"];
    ++walked;
    const std::vector<std::string> moved =
        internal::stepsMovedBySettingsTrees(baseKeys, internal::settingsTreeForKeys(changed), kTrackers);
    movedKeys[place] = moved;
    if (place == "Trackers.Trackers.AITHER.Anon") anonDryRun = after["dryrun"];
    const bool metadataMoved = std::ranges::find(moved, "metadata") != moved.end();
    for (const auto& [step, out] : after) {
      const bool outMoved = out != before.at(step);
      const bool keyMoved = std::ranges::find(moved, step) != moved.end();
      if (outMoved) {
        moving[place].insert(step);
        EXPECT_TRUE(keyMoved) << step << " made another output, yet reads done";
      } else if (keyMoved && (step == "metadata" || !metadataMoved)) {
        EXPECT_TRUE(keptWithoutEffect(place, step)) << step << " made the same output, yet reads to run again";
        keptSeen.insert(place);
      }
    }
  }
  EXPECT_GT(walked, 120);
  // The walk moves outputs: the description's own texts, the site's form and the client, the
  // host the images go to and the floor they are judged by, the key the site is searched with.
  for (const char* p : {"Description.CustomSignature", "ScreenshotHandling.MinSuccessfulUploads",
                        "Trackers.Trackers.AITHER.Anon", "TorrentClients.watched.WatchFolder"})
    EXPECT_TRUE(moving.contains(p)) << p;
  const std::vector<std::pair<std::string, std::string>> movedStep = {
      {"ImageHosting.Host1", "images"},
      {"ScreenshotHandling.MinSuccessfulUploads", "images"},
      {"Trackers.Trackers.AITHER.ImageHost", "images"},
      {"Trackers.Trackers.AITHER.APIKey", "dupes"},
      // The client search: which client, how it is reached and logged in to, how its torrents are
      // judged and ordered.
      {"ClientSetup.SearchClients", "metadata"},
      {"TorrentClients.qbit.Type", "metadata"},
      {"TorrentClients.qbit.QbitURL", "metadata"},
      {"TorrentClients.qbit.QbitUser", "metadata"},
      {"TorrentClients.qbit.QbitPass", "metadata"},
      {"TorrentCreation.PreferMax16", "metadata"},
      {"Trackers.PreferredTracker", "metadata"},
      {"Trackers.Trackers.MTV.PreferMTV", "metadata"}};
  for (const auto& [p, step] : movedStep) EXPECT_TRUE(moving[p].contains(step)) << p << " " << step;
  // An upload-form flag moves what is sent alone, and the dry run sends its new value.
  EXPECT_EQ(movedKeys["Trackers.Trackers.AITHER.Anon"], std::vector<std::string>{"dryrun"});
  EXPECT_EQ(moving["Trackers.Trackers.AITHER.Anon"], std::set<std::string>{"dryrun"});
  EXPECT_NE(before.at("dryrun").find(R"("anonymous":"0")"), std::string::npos);
  EXPECT_NE(anonDryRun.find(R"("anonymous":"1")"), std::string::npos);
  // Every field listed as kept without an effect is one the walk found so.
  for (const auto& k : kKeptWithoutEffect) {
    EXPECT_TRUE(std::ranges::any_of(keptSeen, [&](const std::string& p) {
      return p == k.place || (p.starts_with(k.place) && p[k.place.size()] == '.');
    })) << k.place;
  }
}

// The request's inputs changed alone, on the same settings: the key of each step covered moves
// when its output does. The ids and the name overrides are read by the metadata step too, so a
// step on its record that made the same output may still read to run again.
TEST_F(StepKeysOutputsTest, EachRequestInputChangedAloneMovesTheStepsWhoseOutputMoved) {
  const config::Config cfg = baseSettings();
  const auto settings = std::make_shared<const json::Value>(internal::settingsTreeForKeys(cfg));
  const std::map<std::string, std::string> before = outputs(cfg);
  internal::ReleaseStepFacts was;
  was.path = kit->release.string();
  was.trackers = kTrackers;
  was.settings = settings;
  struct Case {
    std::string name;
    std::function<void(api::Request&)> edit;
    std::function<void(internal::ReleaseStepFacts&)> facts;
  };
  const std::vector<Case> cases = {
      {"a tracker added", [](api::Request& r) { r.Trackers.push_back("LDU"); },
       [](internal::ReleaseStepFacts& f) {
         f.trackers = {"AITHER", "LDU"};
       }},
      {"the group's tag", [](api::Request& r) { r.ReleaseNameOverrides.Tag = "-OTHER"; },
       [](internal::ReleaseStepFacts& f) {
         api::ReleaseNameOverrides n;
         n.Tag = "-OTHER";
         f.namesKey = internal::namesKeyOf(n);
       }},
      {"the edition", [](api::Request& r) { r.ReleaseNameOverrides.Edition = "Extended"; },
       [](internal::ReleaseStepFacts& f) {
         api::ReleaseNameOverrides n;
         n.Edition = "Extended";
         f.namesKey = internal::namesKeyOf(n);
       }},
      // The ids reach the steps through the record the metadata step makes again: on the record
      // held here the search still asks for its title, and a step they did move must read them.
      {"the TMDB id", [](api::Request& r) { r.ExternalIDOverrides.TMDBID = 604; },
       [](internal::ReleaseStepFacts& f) {
         api::ExternalIDOverrides ids;
         ids.TMDBID = 604;
         f.idsKey = internal::idsKeyOf(ids);
       }},
  };
  std::set<std::string> movedOutputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ReleaseStepFacts now = was;
    c.facts(now);
    const std::map<std::string, std::string> after = outputs(cfg, c.edit);
    const bool metadataMoved = internal::keyText(internal::expectedStepKey("metadata", was)) !=
                               internal::keyText(internal::expectedStepKey("metadata", now));
    for (const auto& [step, out] : after) {
      const bool outMoved = out != before.at(step);
      const bool keyMoved = internal::keyText(internal::expectedStepKey(step, was)) !=
                            internal::keyText(internal::expectedStepKey(step, now));
      if (outMoved) {
        movedOutputs.insert(c.name + ": " + step);
        EXPECT_TRUE(keyMoved) << step << " made another output, yet reads done";
      } else if (!metadataMoved) {
        EXPECT_FALSE(keyMoved) << step << " made the same output, yet reads to run again";
      }
    }
  }
  // Another tracker is uploaded for and searched.
  for (const char* moved : {"a tracker added: images", "a tracker added: dupes"})
    EXPECT_TRUE(movedOutputs.contains(moved)) << moved;
}

}  // namespace
}  // namespace pomex::guiapp::keysoutputs
