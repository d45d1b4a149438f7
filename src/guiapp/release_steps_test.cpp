#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "api/services.h"
#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/release_steps_kit_for_test.h"

namespace pomex::guiapp {
namespace {

namespace fs = std::filesystem;
using internal::ReleaseStepsController;
using testing::Args;

const Context kCtx = Context::Background();

// A core that holds a preview of each release it was asked to preview, as a running core does.
class HoldingCore : public FakeCore, public api::cachedMetadataPreviewReader {
 public:
  std::map<std::string, api::ExternalIDOverrides> held;
  pomex::Result<std::optional<api::CachedMetadataPreview>> CachedMetadataPreviewOf(const Context&,
                                                                                   std::string path) override {
    auto it = held.find(path);
    if (it == held.end()) return std::optional<api::CachedMetadataPreview>();
    return std::optional<api::CachedMetadataPreview>(api::CachedMetadataPreview{{}, it->second});
  }
  // What the rules of trackers chosen since the preview find, as the core runs them on its record.
  std::map<std::string, std::map<std::string, std::vector<api::RuleFailure>>> since;
  pomex::Result<std::map<std::string, std::vector<api::RuleFailure>>> RuleFailuresOfTrackersChosenSince(
      const Context&, std::string path, const std::vector<std::string>& trackers) override {
    std::map<std::string, std::vector<api::RuleFailure>> out;
    if (!held.contains(path)) return out;
    for (const auto& [tracker, failures] : since[path]) {
      if (std::ranges::find(trackers, tracker) != trackers.end()) out[tracker] = failures;
    }
    return out;
  }
};

json::Value idsOf(int64_t tmdb) { return tmdb == 0 ? json::Value(nullptr) : json::Value{{"TMDBID", tmdb}}; }

json::Value list(const std::vector<std::string>& items) {
  json::Value v = json::Value::array();
  for (const auto& s : items) v.push_back(s);
  return v;
}

class ReleaseStepsTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    holding = std::make_shared<HoldingCore>();
    core = holding;
    MakeApp();
    app->startup(shell->runtime());
  }

  // A restart: a new object over the same database, whose core holds no preview.
  void Restart(const std::function<void()>& whileStopped = nullptr) {
    app->shutdown(kCtx);
    if (whileStopped) whileStopped();
    // The database as the next start opens it.
    auto reopened = db::OpenWithLoggerContext(kCtx, root.DBPath().string(), std::make_shared<api::NopLogger>());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().Message();
    repo = *reopened;
    ASSERT_TRUE(repo->MigrateContext(kCtx).has_value());
    config::Config cfg = app->runtime().currentConfig();
    holding = std::make_shared<HoldingCore>();
    core = holding;
    shell = std::make_shared<platform::fake::FakeShell>();
    // The settings as saved before the restart.
    AppParts parts;
    parts.cfg = cfg;
    parts.core = core;
    parts.logger = logger;
    parts.repo = repo;
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }

  std::string NewRelease(std::string_view name) {
    fs::path dir = root.Subdir("media") / std::string(name);
    fs::create_directories(dir);
    std::ofstream(dir / "film.mkv") << "frames";
    return dir.string();
  }

  // A bound call of a step that succeeded (or failed with words), as the page makes it.
  void Ran(const std::string& method, const json::Value& args, const json::Value& result = nullptr, bool ok = true) {
    ReleaseStepsController& steps = app->releaseSteps();
    auto mark = steps.callStarting(method, args);
    steps.callEnded(mark, ok ? OkStatus() : Status(Unexpected(errors::New("the site answered 500"))), result);
  }

  void Preview(const std::string& path, int64_t tmdb, const std::vector<std::string>& trackers) {
    api::ExternalIDOverrides ids;
    if (tmdb != 0) ids.TMDBID = tmdb;
    holding->held[path] = ids;
    Ran("FetchMetadata", json::Value::array({path, "", idsOf(tmdb), nullptr, list(trackers)}));
  }

  void Choose(const std::string& path, int64_t tmdb, int generation, int count) {
    ASSERT_TRUE(testing::StoreFinalChoice(*repo, path, generation, count));
    Ran("SaveFinalScreenshotSelections", json::Value::array({path, idsOf(tmdb), nullptr, json::Value::array()}));
  }

  void UploadImages(const std::string& path, int64_t tmdb, const std::vector<std::string>& trackers) {
    ASSERT_TRUE(testing::StoreLinks(*repo, path));
    Ran("UploadImages",
        json::Value::array({path, idsOf(tmdb), nullptr, list(trackers), "imgbox", json::Value::array()}));
  }

  void Describe(const std::string& path, int64_t tmdb, const std::vector<std::string>& trackers) {
    json::Value built = {{"SourcePath", path},
                         {"Groups", json::Value::array({json::Value{{"GroupKey", "unit3d"},
                                                                    {"Trackers", list(trackers)},
                                                                    {"Description", "[b]film[/b]"},
                                                                    {"ImageHost", {{"Status", "reused"}}}}})}};
    Ran("FetchDescriptionBuilder", json::Value::array({path, idsOf(tmdb), nullptr, list(trackers), json::Value::array()}),
        built);
  }

  void CheckDupes(const std::string& path, int64_t tmdb, const std::vector<std::string>& trackers) {
    json::Value results = json::Value::array();
    for (const auto& t : trackers) results.push_back(json::Value{{"Tracker", t}});
    Ran("CheckDupes", json::Value::array({path, idsOf(tmdb), nullptr, list(trackers)}),
        json::Value{{"Results", results}});
  }

  void DryRun(const std::string& path, int64_t tmdb, const std::vector<std::string>& trackers) {
    json::Value entries = json::Value::array();
    for (const auto& t : trackers) entries.push_back(json::Value{{"Tracker", t}, {"Status", "ready"}});
    Ran("FetchTrackerDryRun", json::Value::array({path, idsOf(tmdb), nullptr, list(trackers)}),
        json::Value{{"SourcePath", path}, {"Trackers", entries}});
  }

  void Everything(const std::string& path, int64_t tmdb, const std::vector<std::string>& trackers) {
    Preview(path, tmdb, trackers);
    Choose(path, tmdb, 1, 3);
    UploadImages(path, tmdb, trackers);
    Describe(path, tmdb, trackers);
    CheckDupes(path, tmdb, trackers);
    DryRun(path, tmdb, trackers);
  }

  struct Shown {
    std::string state, changed, note;
  };
  std::map<std::string, Shown> States(const std::string& path, int64_t tmdb, const std::vector<std::string>& trackers,
                                      const json::Value& names = nullptr) {
    Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(tmdb), names, list(trackers)})));
    EXPECT_TRUE(a.status) << a.error();
    std::map<std::string, Shown> out;
    for (const auto& s : a.result["Steps"]) {
      out[s["Step"].get<std::string>()] = {s["State"].get<std::string>(), s["Changed"].get<std::string>(),
                                           s["Note"].get<std::string>()};
    }
    return out;
  }

  void SaveSettings(const std::function<void(config::Config&)>& change) {
    config::Config cfg = app->runtime().currentConfig();
    change(cfg);
    app->runtime().replaceRuntime(core, logger, cfg);
  }

  std::shared_ptr<HoldingCore> holding;
};

const std::vector<std::string> kTwo = {"AITHER", "LDU"};

TEST_F(ReleaseStepsTest, EveryStepDoneReadsDoneWithWhatItMade) {
  std::string path = NewRelease("Film.2019");
  Everything(path, 603, kTwo);
  auto s = States(path, 603, kTwo);
  for (std::string step : {"metadata", "screenshots", "images", "description", "dupes", "dryrun"}) {
    EXPECT_EQ(s[step].state, "done") << step << ": " << s[step].note;
  }
  EXPECT_EQ(s["screenshots"].note, "3 screenshots in the final choice");
  EXPECT_EQ(s["images"].note, "3 links made");
  EXPECT_EQ(s["dupes"].note, "No duplicates found");
  EXPECT_EQ(s["upload"].state, "idle");
  EXPECT_FALSE(s.contains("playlists"));
  EXPECT_FALSE(s.contains("menus"));
}

// A release whose folder links into a tree past the walk's limit: its answer says the limit and
// where the walk stopped, every step that just ran reads done (not "stale"), and a change to a
// file the walk reads still moves them.
TEST_F(ReleaseStepsTest, AReleaseLinkedToATreePastTheLimitSaysItAndItsStepsStandDone) {
  const std::string path = NewRelease("Film.2019");
  const fs::path tree = root.Subdir("archive");
  for (int i = 0; i < 6; ++i) fs::create_directories(tree / Sprintf("d%02d", static_cast<int64_t>(i)));
  fs::create_directory_symlink(tree, fs::path(path) / "extras");
  app->releaseSteps().sourceFacts().useWalkLimits(20000, 4);
  Everything(path, 603, kTwo);
  for (int read = 0; read < 2; ++read) {
    Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(kTwo)})));
    ASSERT_TRUE(a.status) << a.error();
    const std::string said = a.result.value("SourceCut", "");
    EXPECT_TRUE(strings::HasPrefix(said, "This release reaches more than 4 folders, the most pomex reads (it stopped in " +
                                             path + "/extras"))
        << said;
    for (const auto& st : a.result["Steps"]) {
      if (st["Step"] == "upload") continue;
      EXPECT_EQ(st["State"], "done") << st["Step"] << ": " << st["Note"];
    }
  }
  std::ofstream(fs::path(path) / "film.mkv", std::ios::app) << "more";
  EXPECT_EQ(States(path, 603, kTwo)["metadata"].state, "stale");

  const std::string whole = NewRelease("Other.2020");
  Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({whole, nullptr, nullptr, list(kTwo)})));
  EXPECT_EQ(a.result.value("SourceCut", "?"), "") << "said of a release within the limit";
}

// A DVD read through the copy of a damaged information file: the Metadata step says which file was
// damaged and which copy was read; a disc that read whole says nothing of copies.
TEST_F(ReleaseStepsTest, TheMetadataStepNamesTheDamagedFileAndTheCopyRead) {
  for (bool damaged : {true, false}) {
    std::string path = NewRelease(damaged ? "Paper.Kites.2021.PAL.DVD5" : "Sound.Kites.2021.PAL.DVD5");
    holding->held[path] = api::ExternalIDOverrides{};
    json::Value preview = {{"SourcePath", path}, {"ReleaseName", "Paper Kites 2021 PAL DVD DVD5 DD 2.0"}};
    if (damaged) {
      preview["DVDDamagedIFO"] = "VTS_01_0.IFO";
      preview["DVDIFOReadFrom"] = "VTS_01_0.BUP";
    }
    Ran("FetchMetadata", json::Value::array({path, "", idsOf(0), nullptr, list(kTwo)}), preview);
    const std::string note = States(path, 0, kTwo)["metadata"].note;
    EXPECT_EQ(note.find("VTS_01_0.IFO is damaged: the disc was read from its copy VTS_01_0.BUP") != std::string::npos,
              damaged)
        << note;
    EXPECT_NE(note.find("Release name: Paper Kites 2021 PAL DVD DVD5 DD 2.0"), std::string::npos) << note;
  }
}

// Each input changed in turn against a release with every step done: exactly the steps built on it
// read "to run again", naming what changed; the rest stay done.
TEST_F(ReleaseStepsTest, ChangingOneInputMovesExactlyTheStepsBuiltOnIt) {
  struct Case {
    std::string name;
    std::function<void(ReleaseStepsTest&, const std::string& path)> change;
    int64_t idsAfter = 603;
    std::vector<std::string> trackersAfter = kTwo;
    // step -> the input named; a step not listed reads done.
    std::map<std::string, std::string> stale;
    json::Value namesAfter = nullptr;
  };
  const std::map<std::string, std::string> fromSource = {{"metadata", "source"},    {"screenshots", "source"},
                                                         {"images", "screenshots"}, {"description", "metadata"},
                                                         {"dupes", "source"},       {"dryrun", "metadata"}};
  std::vector<Case> cases = {
      {"source size",
       [](ReleaseStepsTest&, const std::string& p) { std::ofstream(p + "/film.mkv", std::ios::app) << "more"; }, 603,
       kTwo, fromSource},
      {"source time",
       [](ReleaseStepsTest&, const std::string& p) {
         fs::last_write_time(p + "/film.mkv", fs::last_write_time(p + "/film.mkv") - std::chrono::hours(5));
       },
       603, kTwo, fromSource},
      {"playlist",
       [this](ReleaseStepsTest&, const std::string& p) {
         ASSERT_TRUE(repo->SavePlaylistSelection(kCtx, p, {"00001.mpls"}, false));
       },
       603,
       kTwo,
       {{"metadata", "playlist"},
        {"screenshots", "playlist"},
        {"images", "screenshots"},
        {"description", "metadata"},
        {"dupes", "playlist"},
        {"dryrun", "metadata"}}},
      {"ids",
       [](ReleaseStepsTest&, const std::string&) {},
       550,
       kTwo,
       {{"metadata", "ids"},
        {"screenshots", "ids"},
        {"images", "ids"},
        {"description", "metadata"},
        {"dupes", "ids"},
        {"dryrun", "metadata"}}},
      {"a tracker added",
       [](ReleaseStepsTest&, const std::string&) {},
       603,
       {"AITHER", "BHD", "LDU"},
       {{"description", "trackers"}, {"dupes", "trackers"}, {"dryrun", "trackers"}}},
      {"a tracker left out", [](ReleaseStepsTest&, const std::string&) {}, 603, {"LDU"}, {}},
      {"screenshot settings",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.ScreenshotHandling.Screens += 2; });
       },
       603,
       kTwo,
       // The descriptions and the dry run read how many screenshots are asked for themselves.
       {{"screenshots", "settings"}, {"images", "screenshots"}, {"description", "settings"}, {"dryrun", "settings"}}},
      {"image host",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.ImageHosting.Host1 = "ptpimg"; });
       },
       603,
       kTwo,
       {{"images", "settings"}, {"description", "settings"}, {"dryrun", "settings"}}},
      {"description settings",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.Description.ThumbnailSize += 50; });
       },
       603,
       kTwo,
       {{"description", "settings"}, {"dryrun", "settings"}}},
      {"qBittorrent settings",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.TorrentClients["qbit"].URL = "http://127.0.0.1:8080"; });
       },
       603,
       kTwo,
       // The preview searched the client.
       {{"metadata", "settings"}, {"description", "metadata"}, {"dupes", "settings"}, {"dryrun", "settings"}}},
      {"a client's category",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.TorrentClients["qbit"].Category = "zq"; });
       },
       603,
       kTwo,
       {{"dryrun", "settings"}}},
      {"a name override",
       [](ReleaseStepsTest&, const std::string&) {},
       603,
       kTwo,
       {{"metadata", "names"}, {"description", "metadata"}, {"dupes", "names"}, {"dryrun", "names"}},
       json::Value{{"Edition", "Director's Cut"}}},
      {"a speed setting",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.ScreenshotHandling.MaxConcurrentUploads = 3; });
       },
       603,
       kTwo,
       {}},
      // An upload-form flag is read by what is sent alone.
      {"a tracker's anonymous flag",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.Trackers.Trackers["AITHER"].Anon = true; });
       },
       603,
       kTwo,
       {{"dryrun", "settings"}}},
      {"a tracker's account",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.Trackers.Trackers["AITHER"].APIKey = "zq-another-key"; });
       },
       603,
       kTwo,
       {{"metadata", "settings"}, {"description", "metadata"}, {"dupes", "settings"}, {"dryrun", "settings"}}},
      {"a section of a tracker not chosen",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.Trackers.Trackers["BLU"].Anon = true; });
       },
       603,
       kTwo,
       {}},
      {"a changed key",
       [this](ReleaseStepsTest&, const std::string&) {
         SaveSettings([](config::Config& c) { c.MainSettings.TMDBAPI = "zq-another-key"; });
       },
       603,
       kTwo,
       {{"metadata", "settings"}, {"description", "settings"}, {"dupes", "metadata"}, {"dryrun", "settings"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = NewRelease(Sprintf("Film.%d", static_cast<int64_t>(n++)));
    Everything(path, 603, kTwo);
    c.change(*this, path);
    auto s = States(path, c.idsAfter, c.trackersAfter, c.namesAfter);
    for (std::string step : {"metadata", "screenshots", "images", "description", "dupes", "dryrun"}) {
      auto want = c.stale.find(step);
      if (want == c.stale.end()) {
        EXPECT_EQ(s[step].state, "done") << step << ": " << s[step].note;
      } else {
        EXPECT_EQ(s[step].state, "stale") << step;
        EXPECT_EQ(s[step].changed, want->second) << step << ": " << s[step].note;
        EXPECT_FALSE(s[step].note.empty()) << step;
      }
    }
    // A dry run made again over the change reads done at once, though the Description step is
    // still to be built again: the dry run builds what it sends from the inputs of now.
    if (c.stale.contains("dryrun") && !c.stale.contains("metadata") && c.namesAfter.is_null()) {
      DryRun(path, c.idsAfter, c.trackersAfter);
      s = States(path, c.idsAfter, c.trackersAfter);
      EXPECT_EQ(s["dryrun"].state, "done") << "after the dry run ran again: " << s["dryrun"].note;
      if (c.stale.contains("description")) {
        EXPECT_EQ(s["description"].state, "stale");
      }
    }
  }
}

// The source's files are kept between calls, yet a file added, removed or rewritten in place moves
// the steps made from them, whether the program saw the change or was stopped through it.
TEST_F(ReleaseStepsTest, AFileAddedRemovedOrRewrittenMovesTheStepsRunningOrStopped) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"added", [](const std::string& p) { std::ofstream(p + "/film.nfo") << "notes"; }},
      {"removed", [](const std::string& p) { fs::remove(p + "/film.mkv"); }},
      {"rewritten",
       [](const std::string& p) {
         std::fstream(p + "/film.mkv", std::ios::in | std::ios::out) << "FRAMES";
         fs::last_write_time(p + "/film.mkv", fs::last_write_time(p + "/film.mkv") + std::chrono::seconds(3));
       }},
  };
  int n = 0;
  for (bool stopped : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (stopped ? " while stopped" : " while running"));
      std::string path = NewRelease(Sprintf("Film.Files.%d", static_cast<int64_t>(n++)));
      Everything(path, 603, kTwo);
      // Read twice: the second answer comes from what was kept.
      ASSERT_EQ(States(path, 603, kTwo)["screenshots"].state, "done");
      ASSERT_EQ(States(path, 603, kTwo)["dupes"].state, "done");
      if (stopped)
        Restart([&] { c.change(path); });
      else
        c.change(path);
      auto s = States(path, 603, kTwo);
      for (std::string step : {"screenshots", "dupes"}) {
        EXPECT_NE(s[step].state, "done") << step << ": " << s[step].note;
        EXPECT_EQ(s[step].changed, "source") << step << ": " << s[step].note;
      }
    }
  }
}

// A file rewritten with its size and time given back.
void RewriteKeepingSizeAndTime(const fs::path& p) {
  const auto when = fs::last_write_time(p);
  std::string bytes;
  std::ifstream(p) >> bytes;
  for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::fstream(p, std::ios::in | std::ios::out) << bytes;
  fs::last_write_time(p, when);
}

// What no watch of one folder sees: files reached through links, written through other names, or
// with no watch left to see them. Film, Blu-ray and DVD folders alike, running or stopped.
TEST_F(ReleaseStepsTest, AChangeNoWatchOrTimeShowsStillMovesTheStepsRunningOrStopped) {
  struct Layout {
    std::string kind;
    std::vector<std::string> files;
    std::string media;  // the file the changes are made to
  };
  const Layout layouts[] = {
      {"film", {"film.mkv"}, "film.mkv"},
      {"Blu-ray",
       {"BDMV/index.bdmv", "BDMV/PLAYLIST/00001.mpls", "BDMV/CLIPINF/00001.clpi", "BDMV/STREAM/00001.m2ts",
        "BDMV/STREAM/00002.m2ts"},
       "BDMV/STREAM/00001.m2ts"},
      {"DVD", {"VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VTS_01_0.IFO", "VIDEO_TS/VTS_01_1.VOB"}, "VIDEO_TS/VTS_01_1.VOB"},
  };
  using Change = std::function<void(const fs::path& release, const fs::path& media, const fs::path& elsewhere)>;
  struct Case {
    std::string name;
    Change before;  // how the release is laid out before its steps run
    Change change;
    bool noWatches = false;
    std::string only;  // a layout's kind, or every one
  };
  const Case cases[] = {
      {"rewritten in place, size and time given back", nullptr,
       [](const fs::path&, const fs::path& m, const fs::path&) { RewriteKeepingSizeAndTime(m); }, false, ""},
      {"a link's target rewritten",
       [](const fs::path&, const fs::path& m, const fs::path& e) {
         fs::create_directories(e);
         fs::rename(m, e / "target");
         fs::create_symlink(e / "target", m);
       },
       [](const fs::path&, const fs::path&, const fs::path& e) {
         std::ofstream(e / "target", std::ios::app) << "more";
         fs::last_write_time(e / "target", fs::last_write_time(e / "target") + std::chrono::seconds(3));
       },
       false, ""},
      {"written through its other name",
       [](const fs::path&, const fs::path& m, const fs::path& e) {
         fs::create_directories(e);
         fs::create_hard_link(m, e / "other-name");
       },
       [](const fs::path&, const fs::path&, const fs::path& e) { RewriteKeepingSizeAndTime(e / "other-name"); }, false,
       ""},
      {"a file added under a linked folder",
       [](const fs::path& r, const fs::path&, const fs::path& e) {
         std::ofstream(e / "extras" / "featurette.mkv") << "frames";
         fs::create_directory_symlink(e / "extras", r / "Extras");
       },
       [](const fs::path&, const fs::path&, const fs::path& e) {
         std::ofstream(e / "extras" / "deleted-scene.mkv") << "frames";
       },
       false, ""},
      {"a linked STREAM folder, a clip deleted and one added",
       [](const fs::path& r, const fs::path&, const fs::path& e) {
         fs::rename(r / "BDMV" / "STREAM", e / "STREAM");
         fs::create_directory_symlink(e / "STREAM", r / "BDMV" / "STREAM");
       },
       [](const fs::path&, const fs::path&, const fs::path& e) {
         fs::remove(e / "STREAM" / "00002.m2ts");
         std::ofstream(e / "STREAM" / "00003.m2ts") << "frames";
       },
       false, "Blu-ray"},
      {"rewritten in place with no watch left", nullptr,
       [](const fs::path&, const fs::path& m, const fs::path&) { RewriteKeepingSizeAndTime(m); }, true, ""},
  };
  // The user's watches all taken.
  auto noWatchLeft = [](int, const char*, uint32_t) {
    errno = ENOSPC;
    return -1;
  };
  int n = 0;
  for (bool stopped : {false, true}) {
    for (const Layout& l : layouts) {
      for (const Case& c : cases) {
        if (!c.only.empty() && c.only != l.kind) continue;
        SCOPED_TRACE(l.kind + ", " + c.name + (stopped ? ", while stopped" : ", while running"));
        const std::string name = Sprintf("Film.Links.%d", static_cast<int64_t>(n++));
        const fs::path release = root.Subdir("media") / name;
        const fs::path elsewhere = root.Subdir("elsewhere") / name;
        for (const std::string& f : l.files) {
          fs::create_directories((release / f).parent_path());
          std::ofstream(release / f) << "frames";
        }
        fs::create_directories(elsewhere / "extras");
        if (c.before) c.before(release, release / l.media, elsewhere);
        if (c.noWatches) app->releaseSteps().sourceFacts().useWatchCall(noWatchLeft);
        const std::string path = release.string();
        Everything(path, 603, kTwo);
        // Read twice: the second answer comes from what was kept, where anything is.
        ASSERT_EQ(States(path, 603, kTwo)["screenshots"].state, "done");
        ASSERT_EQ(States(path, 603, kTwo)["dupes"].state, "done");
        if (stopped) {
          Restart([&] { c.change(release, release / l.media, elsewhere); });
          if (c.noWatches) app->releaseSteps().sourceFacts().useWatchCall(noWatchLeft);
        } else {
          c.change(release, release / l.media, elsewhere);
        }
        auto s = States(path, 603, kTwo);
        for (std::string step : {"screenshots", "dupes"}) {
          EXPECT_NE(s[step].state, "done") << step << ": " << s[step].note;
          EXPECT_EQ(s[step].changed, "source") << step << ": " << s[step].note;
        }
        if (!stopped) {
          EXPECT_NE(s["metadata"].state, "done") << s["metadata"].note;
        }
        if (c.noWatches) app->releaseSteps().sourceFacts().useWatchCall(::inotify_add_watch);
      }
    }
  }
}

// The ids, overrides and trackers the release was previewed with are kept with it: after a
// restart the page can put them back in its boxes, and with them there no step speaks of the ids.
TEST_F(ReleaseStepsTest, TheIdsAndOverridesUsedAreKeptWithTheReleaseAcrossARestart) {
  std::string path = NewRelease("Film.Kept");
  const json::Value names = {{"Edition", "Director's Cut"}};
  Everything(path, 603, kTwo);
  holding->held[path].TMDBID = 603;
  Ran("FetchMetadata", json::Value::array({path, "", idsOf(603), names, list(kTwo)}));
  Restart();
  Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, nullptr, nullptr, list(kTwo)})));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["UsedIDs"]["TMDBID"], 603);
  EXPECT_EQ(a.result["UsedNameOverrides"]["Edition"], "Director's Cut");
  EXPECT_EQ(a.result["UsedTrackers"], list(kTwo));
  // An empty box differs from what was used, and says so.
  EXPECT_EQ(States(path, 0, kTwo)["screenshots"].changed, "ids");
  auto s = States(path, 603, kTwo, names);
  for (std::string step : {"screenshots", "images"}) {
    EXPECT_EQ(s[step].state, "done") << step << ": " << s[step].note;
  }
  EXPECT_EQ(s["metadata"].changed, "restart") << s["metadata"].note;
  // A release never previewed has nothing to give back.
  std::string fresh = NewRelease("Film.Fresh");
  Answer none = Call("GetReleaseSteps", json::Marshal(json::Value::array({fresh, nullptr, nullptr, list(kTwo)})));
  EXPECT_TRUE(none.result["UsedIDs"].is_null());
  EXPECT_TRUE(none.result["UsedNameOverrides"].is_null());
}

TEST_F(ReleaseStepsTest, AfterARestartTheStoredResultsStandAndThePreviewIsToRunAgainWithWhy) {
  std::string path = NewRelease("Film.Restart");
  Everything(path, 603, kTwo);
  Restart();
  auto s = States(path, 603, kTwo);
  EXPECT_EQ(s["metadata"].state, "stale");
  EXPECT_EQ(s["metadata"].changed, "restart");
  EXPECT_NE(s["metadata"].note.find("preview the metadata again"), std::string::npos) << s["metadata"].note;
  for (std::string step : {"description", "dryrun"}) {
    EXPECT_EQ(s[step].state, "stale") << step;
    EXPECT_EQ(s[step].changed, "metadata") << step;
  }
  for (std::string step : {"screenshots", "images", "dupes"}) EXPECT_EQ(s[step].state, "done") << step;
  // A new preview with the same inputs mends the steps built on it without running them again.
  Preview(path, 603, kTwo);
  s = States(path, 603, kTwo);
  for (std::string step : {"metadata", "description", "dryrun"}) EXPECT_EQ(s[step].state, "done") << step;
}

TEST_F(ReleaseStepsTest, AnEditSavedForOneTrackerKeepsTheDescriptionsAndSendsTheDryRunBack) {
  std::string path = NewRelease("Film.Edit");
  Everything(path, 603, kTwo);
  api::DescriptionOverride edit;
  edit.SourcePath = path;
  edit.GroupKey = "unit3d";
  edit.Description = "[b]mine[/b]";
  edit.Trackers = {"AITHER"};
  ASSERT_TRUE(repo->SaveDescriptionOverride(kCtx, edit));
  Ran("SaveDescriptionOverride",
      json::Value::array({path, "unit3d", edit.Description, list({"AITHER"}), idsOf(603), nullptr}));
  auto s = States(path, 603, kTwo);
  EXPECT_EQ(s["description"].state, "done") << s["description"].note;
  EXPECT_EQ(s["description"].note, "Built for AITHER, LDU");
  EXPECT_EQ(s["dryrun"].state, "stale");
  EXPECT_EQ(s["dryrun"].changed, "description");
  // An edit stored behind the program's back is a change of the descriptions' inputs.
  edit.Description = "[b]other[/b]";
  ASSERT_TRUE(repo->SaveDescriptionOverride(kCtx, edit));
  s = States(path, 603, kTwo);
  EXPECT_EQ(s["description"].state, "stale");
  EXPECT_EQ(s["description"].changed, "description");
}

// The confirmation says per tracker whose text goes: an edit saved for chosen trackers is
// theirs; one saved with a tracker not chosen is laid over no group of this upload.
TEST_F(ReleaseStepsTest, TheAnswerSaysWhichTrackersGetTheirSavedDescription) {
  std::string path = NewRelease("Film.Texts");
  auto save = [&](std::string key, std::vector<std::string> trackers) {
    api::DescriptionOverride edit;
    edit.SourcePath = path;
    edit.GroupKey = std::move(key);
    edit.Description = "[b]mine[/b]";
    edit.Trackers = std::move(trackers);
    ASSERT_TRUE(repo->SaveDescriptionOverride(kCtx, edit));
  };
  auto texts = [&](const std::vector<std::string>& trackers) {
    Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, nullptr, nullptr, list(trackers)})));
    EXPECT_TRUE(a.status) << a.error();
    return std::make_pair(a.result["DescriptionTexts"], a.result["DescriptionWords"].get<std::string>());
  };
  auto [none, noneWords] = texts(kTwo);
  EXPECT_EQ(none, json::Parse(R"([{"Tracker":"AITHER","Edited":false},{"Tracker":"LDU","Edited":false}])").value());
  EXPECT_EQ(noneWords, "AITHER, LDU get a description built for them.");
  save("unit3d|aither|tracker:AITHER", {"aither"});
  save("unit3d|blu+ldu|global", {"BLU", "LDU"});
  auto [some, someWords] = texts(kTwo);
  EXPECT_EQ(some, json::Parse(R"([{"Tracker":"AITHER","Edited":true},{"Tracker":"LDU","Edited":false}])").value());
  EXPECT_EQ(someWords, "AITHER gets the description you saved for it; LDU gets a description built for it.");
  EXPECT_EQ(texts({"BLU", "LDU"}).second, "BLU, LDU get the description you saved for them.");
}

// Another tab previews other ids: the program drops the frames and links of the old title, and the
// steps say so rather than read as never run.
TEST_F(ReleaseStepsTest, WhatAPreviewWithOtherIdsDroppedSaysTheIds) {
  std::string path = NewRelease("Film.OtherIds");
  Everything(path, 603, kTwo);
  ASSERT_TRUE(repo->PurgeContentDataKeepingUploads(kCtx, path));
  Preview(path, 550, kTwo);
  auto s = States(path, 603, kTwo);
  for (std::string step : {"screenshots", "images"}) {
    EXPECT_EQ(s[step].state, "idle") << step;
    EXPECT_EQ(s[step].changed, "ids") << step;
    EXPECT_NE(s[step].note.find("The ids changed"), std::string::npos) << step << ": " << s[step].note;
  }
  EXPECT_EQ(s["metadata"].state, "stale");
  EXPECT_EQ(s["metadata"].changed, "ids");
  EXPECT_EQ(s["description"].state, "stale");
}

// A tracker chosen after the preview is judged by its own rules: turned away, the preview reads
// blocked for it in its words, and what was built on the preview stays as it was.
TEST_F(ReleaseStepsTest, ATrackerChosenSinceThePreviewWhoseRulesRefuseItBlocksThePreview) {
  std::string path = NewRelease("Film.ChosenSince");
  Everything(path, 0, {"AITHER"});
  holding->since[path]["LDU"] = {{"require_metadata_id", "missing required fetched TMDB metadata", "blocking"}};
  holding->since[path]["BHD"] = {{"audio_bloat", "many dubs", "warning"}};
  auto before = States(path, 0, {"AITHER"});
  EXPECT_EQ(before["metadata"].state, "done");
  auto s = States(path, 0, {"AITHER", "LDU", "BHD"});
  EXPECT_EQ(s["metadata"].state, "blocked");
  EXPECT_NE(s["metadata"].note.find("Tracker rules block LDU"), std::string::npos) << s["metadata"].note;
  EXPECT_EQ(s["metadata"].note.find("BHD"), std::string::npos) << s["metadata"].note;
  // Only the steps made for the trackers go back; those built on the preview alone stand.
  for (std::string step : {"screenshots", "images"}) EXPECT_EQ(s[step].state, before[step].state) << step;
  EXPECT_EQ(s["description"].changed, "trackers");
  // A warning turns nobody away.
  EXPECT_EQ(States(path, 0, {"AITHER", "BHD"})["metadata"].state, "done");
}

TEST_F(ReleaseStepsTest, ADryRunSaysPerTrackerWhatItFoundAndABanFailsIt) {
  std::string path = NewRelease("Film.Ban");
  Preview(path, 603, kTwo);
  json::Value found = {
      {"Trackers", json::Value::array({json::Value{{"Tracker", "AITHER"}, {"Status", "blocked"}, {"Banned", true}},
                                       json::Value{{"Tracker", "LDU"}, {"Status", "ready"}}})}};
  Ran("FetchTrackerDryRun", json::Value::array({path, idsOf(603), nullptr, list(kTwo)}), found);
  auto s = States(path, 603, kTwo);
  EXPECT_EQ(s["dryrun"].state, "failed");
  EXPECT_EQ(s["dryrun"].note,
            "AITHER bans the release group, so nothing would be uploaded as chosen; without it, ready: LDU");
  // Left out, the step speaks of the rest alone.
  s = States(path, 603, {"LDU"});
  EXPECT_EQ(s["dryrun"].state, "done");
  EXPECT_EQ(s["dryrun"].note, "Ready: LDU");
}

TEST_F(ReleaseStepsTest, ABlurayNoneOfWhosePlaylistsReadsFailsItsPlaylistsStep) {
  std::string path = NewRelease("Film.Bluray");
  fs::create_directories(path + "/BDMV/PLAYLIST");
  fs::create_directories(path + "/BDMV/STREAM");
  std::ofstream(path + "/BDMV/index.bdmv") << "INDX";
  json::Value none = {{"Playlists", nullptr},
                      {"Skipped", json::Value::array({"00000.mpls is damaged (the file ends early) and was skipped"})}};
  Ran("DiscoverPlaylists", json::Value::array({path}), none);
  auto s = States(path, 0, kTwo);
  ASSERT_TRUE(s.contains("playlists"));
  EXPECT_EQ(s["playlists"].state, "failed");
  EXPECT_EQ(s["playlists"].note,
            "No playlist of this disc could be read: 00000.mpls is damaged (the file ends early) and was skipped");
  // A choice saved under the BDMV folder is the release's.
  Ran("DiscoverPlaylists", json::Value::array({path}),
      json::Value{{"Playlists", json::Value::array({json::Value::object()})}});
  ASSERT_TRUE(repo->SavePlaylistSelection(kCtx, path + "/BDMV", {"00000.mpls"}, false));
  Ran("SavePlaylistSelection", json::Value::array({path + "/BDMV", list({"00000.mpls"}), false}));
  s = States(path, 0, kTwo);
  EXPECT_EQ(s["playlists"].state, "done");
  EXPECT_EQ(s["playlists"].note, "1 chosen");
}

// A Blu-ray previewed before a playlist is chosen: its name lacks what the playlists give it, so
// the Metadata step waits for the choice, and stands once previewed over it. A disc none of whose
// playlists reads has no choice to wait for.
TEST_F(ReleaseStepsTest, ABlurayPreviewWaitsForItsPlaylistChoice) {
  for (bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "readable" : "unreadable");
    std::string path = NewRelease(readable ? "Film.Bluray.Wait" : "Film.Bluray.None");
    fs::create_directories(path + "/BDMV/PLAYLIST");
    fs::create_directories(path + "/BDMV/STREAM");
    std::ofstream(path + "/BDMV/index.bdmv") << "INDX";
    if (!readable) Ran("DiscoverPlaylists", json::Value::array({path}), json::Value{{"Playlists", nullptr}});
    Preview(path, 603, kTwo);
    auto s = States(path, 603, kTwo);
    if (!readable) {
      EXPECT_EQ(s["metadata"].state, "done") << s["metadata"].note;
      continue;
    }
    EXPECT_EQ(s["metadata"].state, "stale");
    EXPECT_EQ(s["metadata"].changed, "playlists");
    EXPECT_EQ(s["metadata"].note,
              "No usable playlist choice is stored, so the release name lacks what the playlists give it (codecs, "
              "audio): choose the playlists on the Playlists step, then preview the metadata again");
    ASSERT_TRUE(repo->SavePlaylistSelection(kCtx, path + "/BDMV", {"00000.mpls"}, false));
    Ran("SavePlaylistSelection", json::Value::array({path + "/BDMV", list({"00000.mpls"}), false}));
    ASSERT_EQ(States(path, 603, kTwo)["playlists"].state, "done");
    EXPECT_EQ(States(path, 603, kTwo)["metadata"].state, "stale");
    Preview(path, 603, kTwo);
    EXPECT_EQ(States(path, 603, kTwo)["metadata"].state, "done");
  }
}

// Frames chosen under a preview that no longer stands (other ids typed): the Screenshots step says
// why Capture cannot run before the preview is made again, and says nothing of it once it is.
TEST_F(ReleaseStepsTest, TheScreenshotsStepSaysWhyCaptureWaitsOnThePreview) {
  std::string path = NewRelease("Film.Capture.Waits");
  Preview(path, 603, kTwo);
  Choose(path, 603, 1, 3);
  auto s = States(path, 604, kTwo);
  ASSERT_NE(s["screenshots"].state, "done");
  EXPECT_TRUE(s["screenshots"].note.ends_with(
      " · Capture needs the metadata preview of the release: preview the metadata again first"))
      << s["screenshots"].note;
  Preview(path, 604, kTwo);
  s = States(path, 604, kTwo);
  EXPECT_EQ(s["screenshots"].note.find("Capture needs"), std::string::npos) << s["screenshots"].note;
}

// Descriptions built again from the same inputs are the same descriptions: what stands on them
// (the dry run) stays done, however often they are rebuilt, and its stored key names what they are.
TEST_F(ReleaseStepsTest, DescriptionsRebuiltFromTheSameInputsLeaveTheDryRunDone) {
  std::string path = NewRelease("Film.Rebuilt");
  Everything(path, 603, kTwo);
  auto rows = repo->ListStepResults(kCtx, path);
  ASSERT_TRUE(rows.has_value());
  const std::string kept = rows->at("description").ResultKey;
  EXPECT_FALSE(kept.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Describe(path, 603, kTwo);
  Describe(path, 603, kTwo);
  rows = repo->ListStepResults(kCtx, path);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->at("description").ResultKey, kept);
  auto s = States(path, 603, kTwo);
  EXPECT_EQ(s["description"].state, "done") << s["description"].note;
  EXPECT_EQ(s["dryrun"].state, "done") << s["dryrun"].note;
}

// A build that uploads the chosen screenshots it has no links for (the dry run does, for a site's
// description) is built on those links, and they are the Images step's result: both read done.
TEST_F(ReleaseStepsTest, LinksADryRunOrBuildMadeItselfLeaveItAndTheImagesDone) {
  for (const std::string method : {"FetchTrackerDryRun", "FetchDescriptionBuilder"}) {
    SCOPED_TRACE(method);
    std::string path = NewRelease("Film.Links." + method);
    Preview(path, 603, kTwo);
    Choose(path, 603, 1, 3);
    ReleaseStepsController& steps = app->releaseSteps();
    json::Value args = method == "FetchTrackerDryRun"
                           ? json::Value::array({path, idsOf(603), nullptr, list(kTwo)})
                           : json::Value::array({path, idsOf(603), nullptr, list(kTwo), json::Value::array()});
    auto mark = steps.callStarting(method, args);
    ASSERT_TRUE(testing::StoreLinks(*repo, path));
    json::Value entries = json::Value::array();
    for (const auto& t : kTwo) entries.push_back(json::Value{{"Tracker", t}, {"Status", "ready"}});
    json::Value result =
        method == "FetchTrackerDryRun"
            ? json::Value{{"SourcePath", path}, {"Trackers", entries}}
            : json::Value{{"SourcePath", path},
                          {"Groups", json::Value::array({json::Value{{"GroupKey", "unit3d"},
                                                                     {"Trackers", list(kTwo)},
                                                                     {"Description", "[b]film[/b]"},
                                                                     {"ImageHost", {{"Status", "reused"}}}}})}};
    steps.callEnded(mark, OkStatus(), result);
    auto s = States(path, 603, kTwo);
    EXPECT_EQ(s["images"].state, "done") << s["images"].note;
    const std::string step = method == "FetchTrackerDryRun" ? "dryrun" : "description";
    EXPECT_EQ(s[step].state, "done") << s[step].note;
  }
}

// A dry run keeps what it sent each tracker. Four more screenshots chosen after it: the dry run
// reads to run again, saying in numbers what the upload sends against what it showed, in this
// answer and in the one after a restart alike.
TEST_F(ReleaseStepsTest, ADryRunOverAnotherChoiceReadsToRunAgainInNumbers) {
  std::string path = NewRelease("Film.Four.More");
  Preview(path, 603, kTwo);
  Choose(path, 603, 1, 3);
  UploadImages(path, 603, kTwo);
  std::string shown;
  for (int i = 0; i < 3; ++i) shown += Sprintf("[img]https://images.example/shot-1-%d.png[/img]", int64_t(i));
  // AITHER's description carries the three; LDU's none (a site that takes no screenshots).
  json::Value entries = json::Value::array(
      {json::Value{{"Tracker", "AITHER"}, {"Status", "ready"}, {"UploadReleaseName", "Film 2019 1080p-GRP"},
                   {"Description", "[center]" + shown + "[/center]"}},
       json::Value{{"Tracker", "LDU"}, {"Status", "ready"}, {"Description", "[b]film[/b]"}}});
  Ran("FetchTrackerDryRun", json::Value::array({path, idsOf(603), nullptr, list(kTwo)}),
      json::Value{{"SourcePath", path}, {"Trackers", entries}});
  Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(kTwo)})));
  ASSERT_TRUE(a.status) << a.error();
  for (const auto& st : a.result["Steps"]) {
    if (st["Step"] != "dryrun") continue;
    ASSERT_EQ(st["State"], "done") << st["Note"];
    ASSERT_EQ(st["Outcomes"].size(), 2u);
    EXPECT_EQ(st["Outcomes"][0]["Images"], 3);
    EXPECT_EQ(st["Outcomes"][0]["Name"], "Film 2019 1080p-GRP");
    EXPECT_EQ(st["Outcomes"][1]["Images"], 0);
  }
  // The same three and four more, in the final choice.
  ASSERT_TRUE(testing::StoreFinalChoice(*repo, path, 1, 7));
  Ran("SaveFinalScreenshotSelections", json::Value::array({path, idsOf(603), nullptr, json::Value::array()}));
  const std::string said = "The final choice holds 7 screenshots, where the dry run showed 3 for AITHER: run the dry run again";
  auto s = States(path, 603, kTwo);
  EXPECT_EQ(s["dryrun"].state, "stale");
  EXPECT_EQ(s["dryrun"].changed, "screenshots");
  EXPECT_EQ(s["dryrun"].note, said);
  EXPECT_EQ(s["images"].state, "stale");
  Restart();
  Preview(path, 603, kTwo);
  s = States(path, 603, kTwo);
  EXPECT_EQ(s["metadata"].state, "done") << s["metadata"].note;
  EXPECT_EQ(s["dryrun"].state, "stale");
  EXPECT_EQ(s["dryrun"].note, said);
  // Run again over the choice of now, it stands.
  UploadImages(path, 603, kTwo);
  DryRun(path, 603, kTwo);
  EXPECT_EQ(States(path, 603, kTwo)["dryrun"].state, "done");
}

// The final choice captured again under other names with the same bytes (menus rendered again,
// frames of a playlist chosen again) is the same pictures: the links serve them, and the Images
// step and the descriptions made from them stand. Other bytes under the new names do not.
TEST_F(ReleaseStepsTest, TheSamePicturesUnderNewNamesLeaveTheStepsMadeFromThemStanding) {
  std::string path = NewRelease("Film.Same.Bytes");
  SaveSettings([](config::Config& c) { c.ImageHosting.Host1 = "imgbox"; });
  Preview(path, 603, kTwo);
  Choose(path, 603, 1, 3);
  UploadImages(path, 603, kTwo);
  Describe(path, 603, kTwo);
  ASSERT_EQ(States(path, 603, kTwo)["description"].state, "done");
  for (bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same bytes" : "other bytes");
    const int generation = same ? 2 : 3;
    ASSERT_TRUE(testing::StoreFinalChoice(*repo, path, generation, 3));
    for (int i = 0; i < 3 && same; ++i) {
      std::ofstream(Sprintf("%s.shots/shot-%d-%d.png", path, static_cast<int64_t>(generation), static_cast<int64_t>(i)),
                    std::ios::binary)
          << "frame 1-" << i;
    }
    Ran("SaveFinalScreenshotSelections", json::Value::array({path, idsOf(603), nullptr, json::Value::array()}));
    auto s = States(path, 603, kTwo);
    EXPECT_EQ(s["images"].state == "done", same) << s["images"].note;
    EXPECT_EQ(s["description"].state == "done", same) << s["description"].note;
    Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(kTwo)})));
    ASSERT_TRUE(a.status) << a.error();
    EXPECT_EQ(a.result["Sends"], (json::Value{{"Screenshots", 3}, {"Linked", same ? 3 : 0}, {"Made", same ? 0 : 3}, {"Menus", 0}}));
  }
}

// The steps say where each tracker's pictures go by its settings, as the upload decides it: HDB,
// which the catalog lists with its own host alone, takes the shared host while its settings do
// not re-host, and refuses it once they do.
TEST_F(ReleaseStepsTest, TheHostSaidForATrackerIsTheOneItsUploadUses) {
  std::string path = NewRelease("Film.Image.Hosts");
  for (bool rehost : {false, true}) {
    SCOPED_TRACE(rehost ? "re-hosting" : "not re-hosting");
    SaveSettings([&](config::Config& c) {
      c.ImageHosting.Host1 = "imgbb";
      c.Trackers.Trackers["HDB"].ImgRehost = rehost;
    });
    Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, nullptr, nullptr, list({"HDB"})})));
    ASSERT_TRUE(a.status) << a.error();
    const json::Value& hosts = a.result["ImageHosts"];
    ASSERT_EQ(hosts.size(), 1u) << a.result.dump();
    EXPECT_EQ(hosts[0]["Tracker"], "HDB");
    EXPECT_EQ(hosts[0]["Host"], rehost ? "hdb" : "imgbb");
    EXPECT_EQ(hosts[0]["Scope"], rehost ? "tracker:HDB" : "global");
    bool refusesShared = false;
    for (const auto& h : hosts[0]["Refused"]) refusesShared = refusesShared || h == "imgbb";
    EXPECT_EQ(refusesShared, rehost);
    EXPECT_EQ(hosts[0]["Words"], rehost ? "HDB's pictures go to hdb, kept for HDB alone." : "HDB's pictures go to imgbb.");
  }
}

// A dry run over 3 screenshots, then 4 more chosen: the answer says what an upload started now
// sends (7, 3 of them linked), and the upload, which links the 4 and builds the descriptions, leaves
// Images and Description done for what it made. A site that refused takes no description.
TEST_F(ReleaseStepsTest, WhatAnUploadMadeLeavesTheImagesAndDescriptionDone) {
  std::string path = NewRelease("Film.Upload.Made");
  // The image host the links are made on: what the upload sends there is counted by its rule.
  SaveSettings([](config::Config& c) { c.ImageHosting.Host1 = "imgbox"; });
  Preview(path, 603, kTwo);
  Choose(path, 603, 1, 3);
  UploadImages(path, 603, kTwo);
  Describe(path, 603, kTwo);
  DryRun(path, 603, kTwo);
  ASSERT_TRUE(testing::StoreFinalChoice(*repo, path, 1, 7));
  Ran("SaveFinalScreenshotSelections", json::Value::array({path, idsOf(603), nullptr, json::Value::array()}));
  Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(kTwo)})));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["Sends"], (json::Value{{"Screenshots", 7}, {"Linked", 3}, {"Made", 4}, {"Menus", 0}}));
  auto s = States(path, 603, kTwo);
  ASSERT_EQ(s["images"].state, "stale");
  ASSERT_EQ(s["description"].state, "stale");

  ReleaseStepsController& steps = app->releaseSteps();
  auto mark = steps.callStarting("StartTrackerUpload", json::Value::array({path, idsOf(603), nullptr, list(kTwo)}));
  steps.callEnded(mark, OkStatus(), "u7");
  ASSERT_TRUE(testing::StoreLinks(*repo, path));
  json::Value rows = json::Value::array({json::Value{{"tracker", "AITHER"},
                                                     {"status", "uploaded-with-warnings"},
                                                     {"description", "[b]sent[/b] [img]https://img.example/7.png[/img]"},
                                                     {"descriptionEdited", false}},
                                         json::Value{{"tracker", "LDU"}, {"status", "failed"}}});
  steps.eventSent("upload:job:u7", json::Value{{"sourcePath", path}, {"status", "running"}, {"trackers", rows}});
  steps.eventSent("upload:job:u7",
                  json::Value{{"sourcePath", path}, {"status", "completed_with_errors"}, {"trackers", rows}});
  s = States(path, 603, {"AITHER"});
  EXPECT_EQ(s["images"].state, "done") << s["images"].note;
  EXPECT_EQ(s["description"].state, "done") << s["description"].note;
  // LDU refused the upload: its description was never taken, so it is still to be built.
  EXPECT_EQ(States(path, 603, kTwo)["description"].state, "stale");
  a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(kTwo)})));
  EXPECT_EQ(a.result["Sends"], (json::Value{{"Screenshots", 7}, {"Linked", 7}, {"Made", 0}, {"Menus", 0}}));
  // What AITHER took is what the step shows, read back as the step's result.
  Answer read = Call("ReadDescriptionBuilder",
                     json::Marshal(json::Value::array({path, idsOf(603), nullptr, list({"AITHER"}), json::Value::array()})));
  ASSERT_TRUE(read.status) << read.error();
  ASSERT_EQ(read.result["Groups"].size(), 1u) << read.result.dump();
  EXPECT_EQ(read.result["Groups"][0]["Description"], "[b]sent[/b] [img]https://img.example/7.png[/img]");
  EXPECT_EQ(read.result["Groups"][0]["Trackers"], json::Value::array({"AITHER"}));
  EXPECT_EQ(read.result["Groups"][0]["HasOverride"], false);
  // A build asked for since replaces it: the step's result is that build's again.
  Describe(path, 603, {"AITHER"});
  read = Call("ReadDescriptionBuilder",
              json::Marshal(json::Value::array({path, idsOf(603), nullptr, list({"AITHER"}), json::Value::array()})));
  ASSERT_TRUE(read.status) << read.error();
  for (const auto& g : read.result["Groups"]) EXPECT_NE(g["Description"], "[b]sent[/b] [img]https://img.example/7.png[/img]");
}

// Descriptions built and standing, the build itself no longer held (this core never built it, as
// after a restart), then an upload AITHER took: the step keeps its words and key, and shows what
// AITHER received.
TEST_F(ReleaseStepsTest, AnUploadOverAStandingDescriptionKeepsWhatItSent) {
  std::string path = NewRelease("Film.Upload.Standing");
  Everything(path, 603, kTwo);
  auto before = States(path, 603, kTwo);
  ASSERT_EQ(before["description"].state, "done");
  auto rowsBefore = repo->ListStepResults(kCtx, path);
  ASSERT_TRUE(rowsBefore);
  const db::StepResultRow descBefore = rowsBefore->at(std::string(internal::kStepDescription));

  ReleaseStepsController& steps = app->releaseSteps();
  auto mark = steps.callStarting("StartTrackerUpload", json::Value::array({path, idsOf(603), nullptr, list(kTwo)}));
  steps.callEnded(mark, OkStatus(), "u9");
  const std::string sent = "[b]sent[/b] [img]https://img.example/9.png[/img]";
  json::Value rows = json::Value::array({json::Value{{"tracker", "AITHER"}, {"status", "uploaded"}, {"description", sent}, {"descriptionEdited", true}},
                                         json::Value{{"tracker", "LDU"}, {"status", "failed"}}});
  steps.eventSent("upload:job:u9", json::Value{{"sourcePath", path}, {"status", "running"}, {"trackers", rows}});
  steps.eventSent("upload:job:u9", json::Value{{"sourcePath", path}, {"status", "completed_with_errors"}, {"trackers", rows}});

  auto after = States(path, 603, kTwo);
  for (const char* step : {"description", "dryrun"}) {
    EXPECT_EQ(after[step].state, before[step].state) << step;
    EXPECT_EQ(after[step].note, before[step].note) << step;
  }
  auto rowsAfter = repo->ListStepResults(kCtx, path);
  ASSERT_TRUE(rowsAfter);
  const db::StepResultRow& descAfter = rowsAfter->at(std::string(internal::kStepDescription));
  EXPECT_EQ(descAfter.InputKey, descBefore.InputKey);
  EXPECT_EQ(descAfter.ResultKey, descBefore.ResultKey);
  EXPECT_EQ(descAfter.Trackers, descBefore.Trackers);

  // AITHER's card is the text it took; LDU took nothing, so nothing is shown as sent to it.
  struct Case {
    std::vector<std::string> trackers;
    size_t groups;
  };
  for (const Case& c : {Case{{"AITHER"}, 1}, Case{kTwo, 1}, Case{{"LDU"}, 0}}) {
    SCOPED_TRACE(strings::Join(c.trackers, ","));
    Answer read = Call("ReadDescriptionBuilder",
                       json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(c.trackers), json::Value::array()})));
    ASSERT_TRUE(read.status) << read.error();
    const json::Value& groups = read.result["Groups"];
    ASSERT_EQ(groups.is_array() ? groups.size() : 0u, c.groups) << read.result.dump();
    if (c.groups == 0) continue;
    EXPECT_EQ(groups[0]["Description"], sent);
    EXPECT_EQ(groups[0]["Trackers"], json::Value::array({"AITHER"}));
    EXPECT_EQ(groups[0]["HasOverride"], true);
  }
}

// A choice stored without its row (the program killed between the two) is another choice than the
// row's: the step reads to run again, never done with the old count.
TEST_F(ReleaseStepsTest, AChoiceStoredWithoutItsRowIsNeverDoneOverTheOldOne) {
  std::string path = NewRelease("Film.Bluray.Killed");
  fs::create_directories(path + "/BDMV/PLAYLIST");
  std::ofstream(path + "/BDMV/index.bdmv") << "INDX";
  ASSERT_TRUE(repo->SavePlaylistSelection(kCtx, path + "/BDMV", {"00000.mpls"}, false));
  Ran("SavePlaylistSelection", json::Value::array({path + "/BDMV", list({"00000.mpls"}), false}));
  ASSERT_EQ(States(path, 0, kTwo)["playlists"].state, "done");
  ASSERT_TRUE(repo->SavePlaylistSelection(kCtx, path + "/BDMV", {"00000.mpls", "00001.mpls"}, false));
  auto s = States(path, 0, kTwo);
  EXPECT_EQ(s["playlists"].state, "stale") << s["playlists"].note;
  EXPECT_EQ(s["playlists"].changed, "playlist");
  // Saved through the step, it is what the step says.
  Ran("SavePlaylistSelection", json::Value::array({path + "/BDMV", list({"00000.mpls", "00001.mpls"}), false}));
  s = States(path, 0, kTwo);
  EXPECT_EQ(s["playlists"].state, "done") << s["playlists"].note;
  EXPECT_EQ(s["playlists"].note, "2 chosen");
}

TEST_F(ReleaseStepsTest, ResultsKeptWithoutAKeyReadToRunAgainNeverDone) {
  std::string path = NewRelease("Film.Old");
  holding->held[path] = {};
  // Stored as an older program stored them: the results, with no key beside them.
  api::Screenshot shot;
  shot.SourcePath = path;
  shot.ImagePath = path + "/a.png";
  shot.Width = 1920;
  shot.Height = 1080;
  shot.Purpose = std::string(api::kScreenshotPurposeFinal);
  ASSERT_TRUE(repo->SaveScreenshot(kCtx, shot));
  ASSERT_TRUE(repo->ReplaceNormalFinalSelections(kCtx, path, {{path, shot.ImagePath, 0, "final", Time::Now()}}));
  auto s = States(path, 0, kTwo);
  EXPECT_EQ(s["screenshots"].state, "stale");
  EXPECT_EQ(s["screenshots"].changed, "missing");
  EXPECT_EQ(s["metadata"].state, "stale");
  EXPECT_EQ(s["metadata"].changed, "missing");
}

TEST_F(ReleaseStepsTest, ReadingTheDescriptionsBackStoresNothingAndMovesNoStep) {
  std::string path = NewRelease("Film.Read");
  Everything(path, 603, kTwo);
  auto rowsBefore = repo->ListStepResults(kCtx, path);
  ASSERT_TRUE(rowsBefore);
  auto statesBefore = States(path, 603, kTwo);
  ASSERT_EQ(statesBefore["description"].state, "done");
  size_t events = shell->events_named(internal::kReleaseStepsEvent).size();
  const json::Value args = json::Value::array({path, idsOf(603), nullptr, list(kTwo), json::Value::array()});

  // No step's call: nothing is counted running, nothing recorded when it ends.
  EXPECT_EQ(app->releaseSteps().callStarting("ReadDescriptionBuilder", args), nullptr);
  Answer a = Call("ReadDescriptionBuilder", json::Marshal(args));
  ASSERT_TRUE(a.status) << a.error();
  // Nothing built here, and this core never built it: the read has no cards to give.
  EXPECT_EQ(a.result["SourcePath"], path);
  EXPECT_TRUE(a.result["Groups"].is_null() || a.result["Groups"].empty()) << a.result.dump();

  EXPECT_EQ(shell->events_named(internal::kReleaseStepsEvent).size(), events) << "no page was told of a change";
  auto rowsAfter = repo->ListStepResults(kCtx, path);
  ASSERT_TRUE(rowsAfter);
  ASSERT_EQ(rowsAfter->size(), rowsBefore->size());
  for (const auto& [step, row] : *rowsBefore) {
    const db::StepResultRow& now = rowsAfter->at(step);
    EXPECT_EQ(now.InputKey, row.InputKey) << step;
    EXPECT_EQ(now.ResultKey, row.ResultKey) << step;
    EXPECT_EQ(now.Note, row.Note) << step;
    EXPECT_EQ(now.Detail, row.Detail) << step;
    EXPECT_EQ(now.MadeAt, row.MadeAt) << step;
  }
  auto statesAfter = States(path, 603, kTwo);
  for (const auto& [step, st] : statesBefore) {
    EXPECT_EQ(statesAfter[step].state, st.state) << step;
    EXPECT_EQ(statesAfter[step].note, st.note) << step;
  }
}

TEST_F(ReleaseStepsTest, AFailureStandsWhileItsInputsDoAndEveryCallTellsThePages) {
  std::string path = NewRelease("Film.Fail");
  Preview(path, 603, kTwo);
  size_t before = shell->events_named(internal::kReleaseStepsEvent).size();
  Ran("FetchDescriptionBuilder", json::Value::array({path, idsOf(603), nullptr, list(kTwo), json::Value::array()}),
      nullptr, false);
  auto events = shell->events_named(internal::kReleaseStepsEvent);
  // One when it began, one when it ended, each naming the release.
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(json::Value::parse(events.back().payload)["SourcePath"], path);
  auto s = States(path, 603, kTwo);
  EXPECT_EQ(s["description"].state, "failed");
  EXPECT_EQ(s["description"].note, "the site answered 500");
  // Other ids: the failure was of the old title.
  s = States(path, 550, kTwo);
  EXPECT_NE(s["description"].state, "failed");
  // A settings save tells every page.
  SaveSettings([](config::Config& c) { c.Description.ThumbnailSize += 1; });
  app->runtime().emit(kCtx, "settings:applied", json::Value::object());
  EXPECT_EQ(json::Value::parse(shell->events_named(internal::kReleaseStepsEvent).back().payload)["SourcePath"], "");
}

TEST_F(ReleaseStepsTest, ADuplicateCheckJobIsRunningUntilItsEndRecordsWhatItFound) {
  std::string path = NewRelease("Film.Job");
  ReleaseStepsController& steps = app->releaseSteps();
  auto mark = steps.callStarting("StartDupeCheck", json::Value::array({path, idsOf(603), nullptr, list(kTwo)}));
  steps.callEnded(mark, OkStatus(), "job-1");
  steps.eventSent("dupe:job:job-1", json::Value{{"sourcePath", path}, {"status", "running"}});
  EXPECT_EQ(States(path, 603, kTwo)["dupes"].state, "running");
  json::Value trackers = json::Value::array(
      {json::Value{
           {"tracker", "AITHER"}, {"status", "completed"}, {"result", {{"Tracker", "AITHER"}, {"HasDupes", true}}}},
       json::Value{{"tracker", "LDU"}, {"status", "completed"}, {"result", {{"Tracker", "LDU"}}}}});
  steps.eventSent("dupe:job:job-1", json::Value{{"sourcePath", path}, {"status", "completed"}, {"trackers", trackers}});
  Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(kTwo)})));
  ASSERT_TRUE(a.status);
  EXPECT_EQ(a.result["Dupes"]["Hits"], json::Value::array({"AITHER"}));
  for (const auto& s : a.result["Steps"]) {
    if (s["Step"] == "dupes") {
      EXPECT_EQ(s["State"], "done");
      EXPECT_EQ(s["Note"], "Possible duplicates on AITHER");
    }
  }
}

TEST_F(ReleaseStepsTest, ADVDShowsItsMenusAndAMenuCaptureEndsDoneWithItsImages) {
  std::string path = NewRelease("Film.DVD");
  fs::create_directories(path + "/VIDEO_TS");
  std::ofstream(path + "/VIDEO_TS/VIDEO_TS.IFO") << "ifo";
  ReleaseStepsController& steps = app->releaseSteps();
  auto mark = steps.callStarting("StartDVDMenuCapture", json::Value::array({path, nullptr, nullptr}));
  steps.callEnded(mark, OkStatus(), "menu-1");
  steps.eventSent("dvdmenu:job:menu-1", json::Value{{"SourcePath", path}, {"Status", "running"}});
  auto s = States(path, 0, kTwo);
  ASSERT_TRUE(s.contains("menus"));
  EXPECT_FALSE(s.contains("playlists"));
  EXPECT_EQ(s["menus"].state, "running");
  api::Screenshot menu;
  menu.SourcePath = path;
  menu.ImagePath = path + "/menu-1.png";
  menu.Purpose = std::string(api::kScreenshotPurposeMenu);
  ASSERT_TRUE(repo->SaveScreenshot(kCtx, menu));
  steps.eventSent("dvdmenu:job:menu-1", json::Value{{"SourcePath", path}, {"Status", "completed"}});
  s = States(path, 0, kTwo);
  EXPECT_EQ(s["menus"].state, "done");
  EXPECT_EQ(s["menus"].note, "1 menu image");
}

// The rule it guards (the walk's rule 2): an upload pressed while the Dry run reads done sends
// what that dry run showed. A DVD's description carries its menu
// images beside the final choice, so menus captured after the dry run (and after the descriptions
// were built) send both back, saying in numbers what the descriptions carry now; the answer counts
// the menu images the upload puts in; a dry run over them stands again.
TEST_F(ReleaseStepsTest, MenusCapturedAfterADryRunSendItBackToRunAgainInNumbers) {
  std::string path = NewRelease("Film.DVD.Menus");
  fs::create_directories(path + "/VIDEO_TS");
  std::ofstream(path + "/VIDEO_TS/VIDEO_TS.IFO") << "ifo";
  Preview(path, 603, kTwo);
  Describe(path, 603, kTwo);
  DryRun(path, 603, kTwo);
  auto s = States(path, 603, kTwo);
  ASSERT_EQ(s["dryrun"].state, "done") << s["dryrun"].note;
  ASSERT_EQ(s["description"].state, "done") << s["description"].note;
  ReleaseStepsController& steps = app->releaseSteps();
  auto mark = steps.callStarting("StartDVDMenuCapture", json::Value::array({path, idsOf(603), nullptr}));
  steps.callEnded(mark, OkStatus(), "menu-after-dry-run");
  for (int i = 0; i < 3; ++i) {
    api::Screenshot menu;
    menu.SourcePath = path;
    menu.ImagePath = Sprintf("%s/menu-%d.png", path, int64_t(i));
    menu.Purpose = std::string(api::kScreenshotPurposeMenu);
    ASSERT_TRUE(repo->SaveScreenshot(kCtx, menu));
  }
  steps.eventSent("dvdmenu:job:menu-after-dry-run", json::Value{{"SourcePath", path}, {"Status", "completed"}});
  s = States(path, 603, kTwo);
  EXPECT_EQ(s["menus"].state, "done") << s["menus"].note;
  for (const std::string step : {"dryrun", "description"}) {
    EXPECT_EQ(s[step].state, "stale") << step << ": " << s[step].note;
    EXPECT_EQ(s[step].changed, "menus") << step;
  }
  EXPECT_EQ(s["dryrun"].note,
            "The menu images changed since this step ran: the descriptions now carry 3 menu images: run the dry run "
            "again");
  Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, idsOf(603), nullptr, list(kTwo)})));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(a.result["Sends"]["Menus"], 3);
  EXPECT_EQ(a.result["Sends"]["Screenshots"], 0);
  DryRun(path, 603, kTwo);
  s = States(path, 603, kTwo);
  EXPECT_EQ(s["dryrun"].state, "done") << s["dryrun"].note;
  EXPECT_EQ(s["description"].state, "stale");
}

TEST_F(ReleaseStepsTest, AnUploadRunningInAnyTabReadsRunningUntilItEnds) {
  std::string path = NewRelease("Film.Up");
  ReleaseStepsController& steps = app->releaseSteps();
  json::Value rows = json::Value::array({json::Value{{"tracker", "AITHER"}, {"status", "running"}}});
  steps.eventSent("upload:job:u1", json::Value{{"sourcePath", path}, {"status", "running"}, {"trackers", rows}});
  auto s = States(path, 603, kTwo);
  EXPECT_EQ(s["upload"].state, "running");
  EXPECT_EQ(s["upload"].note, "An upload to AITHER is running");
  // Another release open meanwhile: its answer says the first one's upload still runs.
  auto elsewhere = [&](const std::string& release) {
    Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({release, nullptr, nullptr, list(kTwo)})));
    EXPECT_TRUE(a.status) << a.error();
    return a.result["UploadsElsewhere"];
  };
  const std::string other = NewRelease("Other.2020");
  EXPECT_EQ(elsewhere(other), json::Value::parse(R"([{"SourcePath":")" + path + R"(","Trackers":["AITHER"]}])"));
  EXPECT_EQ(elsewhere(path), json::Value::array()) << "its own upload is the upload step's";
  api::UploadRecord rec;
  rec.Tracker = "AITHER";
  rec.Status = "uploaded";
  rec.SourcePath = path;
  rec.CreatedAt = Time::Now();
  ASSERT_TRUE(repo->CreateUploadRecord(kCtx, rec));
  steps.eventSent("upload:job:u1", json::Value{{"sourcePath", path}, {"status", "completed"}, {"trackers", rows}});
  s = States(path, 603, {"AITHER"});
  EXPECT_EQ(s["upload"].state, "done");
  EXPECT_EQ(s["upload"].note, "Uploaded to AITHER");
  EXPECT_EQ(elsewhere(other), json::Value::array()) << "said after it ended";
}

// A film uploaded as a file, then the folder that holds it opened: the answer names the earlier
// upload for the chosen tracker it went to, in the confirmation's words; a film of another name
// uploaded elsewhere is not named.
TEST_F(ReleaseStepsTest, TheSameFilesUploadedAsAnotherPathAreNamedForTheTrackerThatTookThem) {
  std::string folder = NewRelease("Film.Same");
  const std::string film = (fs::path(folder) / "film.mkv").string();
  std::string other = NewRelease("Film.Other");
  auto stored = [&](const std::string& path, std::vector<std::string> files) {
    api::FileMetadata m;
    m.Path = path;
    m.FileList = std::move(files);
    m.SourceSize = 6;
    m.UpdatedAt = Time::Now();
    ASSERT_TRUE(repo->Save(kCtx, m));
  };
  stored(film, {film});
  stored(folder, {film});
  stored(other, {(fs::path(other) / "other.mkv").string()});
  auto record = [&](const std::string& path, std::string tracker, std::string status) {
    api::UploadRecord rec;
    rec.Tracker = std::move(tracker);
    rec.Status = std::move(status);
    rec.SourcePath = path;
    rec.CreatedAt = *Time::ParseRFC3339("2026-12-30T16:40:00Z");
    ASSERT_TRUE(repo->CreateUploadRecord(kCtx, rec));
  };
  record(film, "AITHER", "uploaded");
  record(other, "LDU", "uploaded");
  Answer a = Call("GetReleaseSteps", json::Marshal(json::Value::array({folder, nullptr, nullptr, list(kTwo)})));
  ASSERT_TRUE(a.status) << a.error();
  const json::Value& same = a.result["SameContentUploads"];
  ASSERT_EQ(same.size(), 1u) << same.dump();
  EXPECT_EQ(same[0]["Tracker"], "AITHER");
  EXPECT_EQ(same[0]["SourcePath"], film);
  EXPECT_EQ(same[0]["Took"], true);
  EXPECT_EQ(same[0]["Words"], "These files were uploaded to AITHER before on 2026-12-30 16:40 UTC, as " + film +
                                  ": uploading them again makes a second copy there.");
  // The file's own answer says its upload as its own path's, not as a second copy.
  a = Call("GetReleaseSteps", json::Marshal(json::Value::array({film, nullptr, nullptr, list(kTwo)})));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_TRUE(a.result["SameContentUploads"].empty());
}

// A tracker left out after an upload to it went out unanswered: the step still says the site may
// have it; a tracker only ever left out reads not uploaded, never failed.
TEST_F(ReleaseStepsTest, ATrackerLeftOutDoesNotHideAnUploadThatMayHaveReachedIt) {
  std::string path = NewRelease("Film.Left");
  auto record = [&](std::string tracker, std::string status, int minute, bool sent, std::string why) {
    api::UploadRecord rec;
    rec.Tracker = std::move(tracker);
    rec.Status = std::move(status);
    rec.SourcePath = path;
    rec.CreatedAt = Time::Date(2026, 12, 1, 10, minute, 0);
    rec.Reason = std::move(why);
    Result<int64_t> id = repo->CreateUploadRecord(kCtx, rec);
    ASSERT_TRUE(id);
    if (sent) {
      ASSERT_TRUE(repo->UpdateUploadRecordOutcome(kCtx, *id, {rec.Status, true, rec.Reason}));
    }
  };
  record("AITHER", "failed", 0, true, "AITHER: timed out");
  record("AITHER", "left-out", 1, false, "group loopb is banned on AITHER");
  record("LDU", "uploaded", 2, false, "");
  auto s = States(path, 603, {"AITHER"});
  EXPECT_EQ(s["upload"].state, "failed");
  EXPECT_EQ(s["upload"].note, "The last upload to AITHER went out and got no answer: the site may have it");
  record("BLU", "left-out", 3, false, "the user left it out");
  s = States(path, 603, {"BLU"});
  EXPECT_EQ(s["upload"].state, "idle") << s["upload"].note;
}

// A site that took the release, then another upload to it that went out and got no answer: the
// site holds the release, so the step reads warned (a second copy may be there), never failed.
TEST_F(ReleaseStepsTest, AnUnansweredUploadAfterOneTheSiteTookIsAWarning) {
  std::string path = NewRelease("Film.Again");
  auto record = [&](std::string tracker, std::string status, int minute, bool sent) {
    api::UploadRecord rec;
    rec.Tracker = std::move(tracker);
    rec.Status = std::move(status);
    rec.SourcePath = path;
    rec.CreatedAt = Time::Date(2026, 12, 1, 10, minute, 0);
    Result<int64_t> id = repo->CreateUploadRecord(kCtx, rec);
    ASSERT_TRUE(id);
    if (sent) {
      ASSERT_TRUE(repo->UpdateUploadRecordOutcome(kCtx, *id, {rec.Status, true, ""}));
    }
  };
  record("AITHER", "uploaded", 0, false);
  record("AITHER", "failed", 1, true);
  auto s = States(path, 604, {"AITHER"});
  EXPECT_EQ(s["upload"].state, "warned");
  EXPECT_EQ(s["upload"].note,
            "Uploaded to AITHER with warnings: the last upload to AITHER went out and got no answer: the site may "
            "hold a second copy");
  // Without the older upload the site took, the unanswered one is what there is: it reads failed.
  std::string other = NewRelease("Film.Once");
  path = other;
  record("AITHER", "failed", 2, true);
  s = States(other, 605, {"AITHER"});
  EXPECT_EQ(s["upload"].state, "failed");
}

// A seeded walk of runs and input changes in random order, checked against a model of what each
// result was made from: a step the program reports done is one the step using it accepts, and a
// result that still fits is never sent back to be run again. A failure prints the seed and the
// walk, so that it can be replayed (POMEX_STEPS_WALK_SEED).
TEST_F(ReleaseStepsTest, RandomWalkNeverReportsDoneOverWhatNoLongerFits) {
  struct Versions {
    int src = 0, pl = 0, ids = 0, setMeta = 0, setShots = 0, setImages = 0, setDesc = 0, setClients = 0;
  };
  struct Made {
    bool there = false;
    Versions v;
    std::vector<std::string> trackers;
    int finalGen = 0, linksGen = 0, descGen = 0, previewGen = 0;
  };
  std::vector<uint32_t> seeds = {11, 23, 4242};
  if (const char* s = std::getenv("POMEX_STEPS_WALK_SEED")) seeds = {static_cast<uint32_t>(std::stoul(s))};
  const std::vector<std::vector<std::string>> trackerSets = {
      {"AITHER"}, {"AITHER", "LDU"}, {"LDU"}, {"AITHER", "BHD", "LDU"}};
  const std::vector<int64_t> idChoices = {603, 550, 0};
  for (uint32_t seed : seeds) {
    std::mt19937 rng(seed);
    std::string path = NewRelease(Sprintf("Walk.%d", static_cast<int64_t>(seed)));
    int64_t tmdb = 603;
    Versions now;
    now.ids = static_cast<int>(tmdb);
    std::vector<std::string> trackers = kTwo;
    int finalGen = 0, linksGen = 0, descGen = 0, previewGen = 0, shotGen = 0, playlistGen = 0;
    bool held = false;
    Made md, ss, img, desc, dupes, dry;
    std::ostringstream walk;
    auto sameInputs = [&](const Versions& a, bool src, bool pl, bool ids) {
      return (!src || a.src == now.src) && (!pl || a.pl == now.pl) && (!ids || a.ids == now.ids);
    };
    auto covers = [&](const Made& m) {
      return std::ranges::all_of(
          trackers, [&](const std::string& t) { return std::ranges::find(m.trackers, t) != m.trackers.end(); });
    };
    auto mdUsable = [&] {
      return md.there && held && md.previewGen == previewGen && sameInputs(md.v, true, true, true) &&
             md.v.setMeta == now.setMeta;
    };
    auto ssUsable = [&] {
      return ss.there && finalGen > 0 && ss.finalGen == finalGen && sameInputs(ss.v, true, true, true) &&
             ss.v.setShots == now.setShots;
    };
    // The links of the choice now (the links of an earlier choice are none of its).
    auto currentLinks = [&] { return linksGen > 0 && linksGen == finalGen ? linksGen : 0; };
    auto imgUsable = [&] {
      return img.there && ssUsable() && img.finalGen == finalGen && img.linksGen == currentLinks() && linksGen > 0 &&
             img.v.ids == now.ids && img.v.setImages == now.setImages;
    };
    // Links of the choice now that no longer fit; links of an earlier choice are simply none.
    auto imgStale = [&] { return img.there && linksGen > 0 && linksGen == finalGen && !imgUsable(); };
    auto descUsable = [&] {
      return desc.there && mdUsable() && desc.linksGen == currentLinks() && !imgStale() &&
             desc.v.setDesc == now.setDesc && covers(desc) && sameInputs(desc.v, true, true, true) &&
             desc.v.setMeta == now.setMeta;
    };
    auto dupesUsable = [&] {
      return dupes.there && sameInputs(dupes.v, true, true, true) && dupes.v.setClients == now.setClients &&
             covers(dupes);
    };
    auto descStale = [&] { return desc.there && !descUsable(); };
    auto dryUsable = [&] {
      return dry.there && mdUsable() && !descStale() && dry.descGen == descGen && dry.v.setDesc == now.setDesc &&
             covers(dry) && sameInputs(dry.v, true, true, true) && dry.v.setMeta == now.setMeta;
    };
    auto made = [&](Made& m) { m = Made{true, now, trackers, finalGen, currentLinks(), descGen, previewGen}; };
    for (int step = 0; step < 60; ++step) {
      int action = static_cast<int>(rng() % 13);
      walk << action << ' ';
      switch (action) {
        case 0:
          Preview(path, tmdb, trackers);
          held = true;
          ++previewGen;
          made(md);
          break;
        case 1:
          // The choice of each capture is its own: its images are new files.
          Choose(path, tmdb, ++shotGen, 1 + static_cast<int>(rng() % 3));
          finalGen = shotGen;
          made(ss);
          break;
        case 2:
          if (finalGen == 0 || !ss.there) break;
          // The links of one choice are the same links, however often they are made.
          UploadImages(path, tmdb, trackers);
          linksGen = finalGen;
          made(img);
          break;
        case 3:
          Describe(path, tmdb, trackers);
          ++descGen;
          made(desc);
          break;
        case 4:
          CheckDupes(path, tmdb, trackers);
          made(dupes);
          break;
        case 5:
          DryRun(path, tmdb, trackers);
          made(dry);
          break;
        case 6:
          Restart();
          held = false;
          break;
        case 7:
          tmdb = idChoices[rng() % idChoices.size()];
          now.ids = static_cast<int>(tmdb);
          break;
        case 8:
          trackers = trackerSets[rng() % trackerSets.size()];
          break;
        case 9: {
          // Each choice another playlist, so that every save is a change.
          std::string chosen = Sprintf("%05d.mpls", static_cast<int64_t>(++playlistGen));
          ASSERT_TRUE(repo->SavePlaylistSelection(kCtx, path, {chosen}, false));
          now.pl = playlistGen;
          Ran("SavePlaylistSelection", json::Value::array({path, list({chosen}), false}));
          break;
        }
        case 10:
          // A reset purges what is stored of the release and the preview this run held; what each
          // step was made from stays, to say why.
          ASSERT_TRUE(repo->PurgeContentDataKeepingUploads(kCtx, path));
          holding->held.erase(path);
          held = false;
          finalGen = 0;
          linksGen = 0;
          now.pl = 0;
          break;
        case 11: {
          int which = static_cast<int>(rng() % 5);
          SaveSettings([&](config::Config& c) {
            if (which == 0)
              ++c.ScreenshotHandling.Screens;
            else if (which == 1)
              c.ImageHosting.Host1 += "x";
            else if (which == 2)
              ++c.Description.ThumbnailSize;
            else if (which == 3)
              c.TorrentClients["qbit"].URL += "/";
            else
              c.Metadata.BlurayScore += 1;
          });
          int* v[] = {&now.setShots, &now.setImages, &now.setDesc, &now.setClients, &now.setMeta};
          ++*v[which];
          break;
        }
        case 12:
          std::ofstream(path + "/film.mkv", std::ios::app) << "x";
          ++now.src;
          break;
      }
      auto s = States(path, tmdb, trackers);
      std::map<std::string, bool> usable = {{"metadata", mdUsable()}, {"screenshots", ssUsable()},
                                            {"images", imgUsable()},  {"description", descUsable()},
                                            {"dupes", dupesUsable()}, {"dryrun", dryUsable()}};
      for (const auto& [name, ok] : usable) {
        bool done = s[name].state == "done" || s[name].state == "blocked";
        ASSERT_EQ(done, ok) << "step " << name << " reads " << s[name].state << " (" << s[name].note << ")"
                            << "; seed " << seed << ", walk: " << walk.str();
      }
    }
  }
}

}  // namespace
}  // namespace pomex::guiapp
