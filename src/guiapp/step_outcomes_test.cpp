#include "guiapp/step_outcomes.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "api/services.h"
#include "base/format.h"
#include "base/strings.h"
#include "bdinfo/settings/settings.h"
#include "core/not_prepared.h"
#include "filesystem/playlist.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/real_core_kit_for_test.h"
#include "guiapp/release_steps_kit_for_test.h"
#include "testing/bluray_disc.h"
#include "testing/temp_dir.h"
#include "trackers/catalog.h"
#include "trackers/screenshot_minimum.h"

namespace pomex::guiapp {
namespace {

namespace fs = std::filesystem;
using internal::ReleaseStepsController;

const Context kCtx = Context::Background();

json::Value list(const std::vector<std::string>& items) {
  json::Value v = json::Value::array();
  for (const auto& s : items) v.push_back(s);
  return v;
}

// The steps' users run for real: the program's own core over the walk's repository, with settings
// like the walk's, the record a preview leaves imported, and a core kept per settings. What it
// made is kept per what it reads, so an action that moves none of that runs nothing again.
class RealNextStep {
 public:
  explicit RealNextStep(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_);
    testing::WriteMediaReport(root_ / "report.txt");
  }
  ~RealNextStep() {
    for (auto& [_, c] : cores_) (void)c->Close();
  }

  struct Made {
    pomex::Result<api::DescriptionBuilderPreview> description = Unexpected(errors::New("not built"));
    pomex::Result<api::TrackerDryRunPreview> dryRun = Unexpected(errors::New("not run"));
    bool described = false;
  };

  // What the description build and the dry run make now for path and the trackers chosen.
  const Made& run(const std::shared_ptr<db::SQLiteRepository>& repo, const config::Config& walk,
                  const api::Request& asked, bool describe) {
    const std::string& path = asked.Paths.at(0);
    const std::vector<std::string>& trackers = asked.Trackers;
    if (repo != repo_) {
      for (auto& [_, c] : cores_) (void)c->Close();
      cores_.clear();
      made_.clear();
      repo_ = repo;
    }
    // The settings the walk changes; the rest are the program's defaults.
    const std::string settings =
        Sprintf("%d/%d/%t", walk.ScreenshotHandling.MinSuccessfulUploads, walk.ScreenshotHandling.MaxConcurrentUploads,
                walk.Trackers.Trackers.contains("AITHER") && walk.Trackers.Trackers.at("AITHER").Anon);
    const std::string video = videoOf(path);
    std::string reads = settings + "|" + path + "|" + strings::Join(trackers, ",") + "|" +
                        internal::namesKeyOf(asked.ReleaseNameOverrides) + "|" +
                        Sprintf("%d", static_cast<int64_t>(fs::file_size(video)));
    if (auto f = repo->ListFinalSelections(kCtx, path))
      for (const auto& s : *f) reads += "|" + s.ImagePath;
    if (auto l = repo->ListUploadedImagesByPath(kCtx, path))
      for (const auto& u : *l) reads += "|" + u.ImagePath + "=" + u.ImgURL;
    Made& m = made_[reads];
    if (m.dryRun && (m.described || !describe)) return m;
    std::shared_ptr<core::Core>& c = cores_[settings];
    if (!c) {
      config::Config cfg = testing::RealCoreSettings(root_, {"AITHER", "LDU", "BHD"});
      cfg.ScreenshotHandling.MinSuccessfulUploads = walk.ScreenshotHandling.MinSuccessfulUploads;
      cfg.ScreenshotHandling.MaxConcurrentUploads = walk.ScreenshotHandling.MaxConcurrentUploads;
      if (walk.Trackers.Trackers.contains("AITHER"))
        cfg.Trackers.Trackers["AITHER"].Anon = walk.Trackers.Trackers.at("AITHER").Anon;
      auto built = testing::NewRealCore(cfg, repo);
      EXPECT_TRUE(built) << built.error().Message();
      if (!built) return m;
      c = *built;
    }
    api::Request req;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {path};
    req.Trackers = trackers;
    req.ReleaseNameOverrides = asked.ReleaseNameOverrides;
    // Imported again before each run: what a preview leaves, without what an earlier run kept in it.
    auto record = [&] {
      std::vector<std::string> known;
      for (const auto& t : internal::trackerSetOf(trackers))
        if (!internal::isUnknownTracker(t)) known.push_back(t);
      Status st = c->ImportPreparedMetadataForGUI(
          kCtx, req, testing::PreparedFilmRecord(path, video, (root_ / "report.txt").string(), known));
      EXPECT_TRUE(st) << st.error().Message();
    };
    if (describe) {
      record();
      m.description = c->FetchDescriptionBuilderPreview(kCtx, req);
      m.described = true;
    }
    record();
    m.dryRun = c->FetchTrackerDryRunPreview(kCtx, req);
    return m;
  }

 private:
  // The release's largest file stands for its video.
  static std::string videoOf(const std::string& path) {
    fs::path best;
    uintmax_t size = 0;
    for (const auto& e : fs::recursive_directory_iterator(path)) {
      if (e.is_regular_file() && (best.empty() || e.file_size() > size)) {
        best = e.path();
        size = e.file_size();
      }
    }
    return best.string();
  }

  fs::path root_;
  std::shared_ptr<db::SQLiteRepository> repo_;
  std::map<std::string, std::shared_ptr<core::Core>> cores_;
  std::map<std::string, Made> made_;
};

// A core that answers the steps as the program's own core would judge them: the description
// resolution's floor of uploaded screenshots over the links stored, the tracker catalog (unknown
// names dropped), trackers whose rules refuse the release, a search only where a login is, and
// the disc report's rule for a Blu-ray's playlists. The walk runs the steps' users against it.
class RuleCore : public FakeCore, public api::cachedMetadataPreviewReader {
 public:
  std::shared_ptr<db::SQLiteRepository> repo;
  std::function<int64_t()> wanted = [] { return int64_t{0}; };
  std::map<std::string, api::ExternalIDOverrides> held;
  std::set<std::string> refusing;
  // Trackers whose rules the preview found blocking.
  std::set<std::string> ruleBlocked;
  std::set<std::string> loggedIn = {"AITHER", "LDU", "BHD"};
  // When set, the description build and the dry run are the program's own, run for real; the
  // rules below stay for what it cannot run here: a site refusing the release, a search with a
  // login, the disc report of a Blu-ray's playlists.
  std::function<const RealNextStep::Made&(const api::Request& req, bool describe)> real;
  // The last dry run made in that way: what the Dry run step stands on.
  std::optional<api::TrackerDryRunPreview> lastDryRun;

  pomex::Result<std::optional<api::CachedMetadataPreview>> CachedMetadataPreviewOf(const Context&,
                                                                                   std::string path) override {
    auto it = held.find(path);
    if (it == held.end()) return std::optional<api::CachedMetadataPreview>();
    api::CachedMetadataPreview held{{}, it->second};
    for (const std::string& t : ruleBlocked) {
      api::RuleFailure f;
      f.Rule = "banned_group";
      f.Reason = "the group is banned";
      f.Severity = std::string(api::kRuleFailureBlocking);
      held.Preview.TrackerRuleFailures[t] = {f};
    }
    return std::optional<api::CachedMetadataPreview>(std::move(held));
  }

  Status SavePlaylistSelection(const Context& ctx, std::string path, std::vector<std::string> names,
                               bool useAll) override {
    return repo->SavePlaylistSelection(ctx, path, names, useAll);
  }

  static std::vector<std::string> known(const std::vector<std::string>& requested) {
    std::vector<std::string> out;
    for (const auto& t : internal::trackerSetOf(requested))
      if (trackers::IsKnownTracker(t)) out.push_back(t);
    return out;
  }

  // The description takes the chosen screenshots all uploaded or none of them.
  int64_t uploaded(const std::string& path) {
    std::set<std::string> finals, linked;
    if (auto f = repo->ListFinalSelections(kCtx, path))
      for (const auto& s : *f) finals.insert(s.ImagePath);
    if (auto l = repo->ListUploadedImagesByPath(kCtx, path))
      for (const auto& u : *l)
        if (finals.contains(u.ImagePath) && !u.ImgURL.empty()) linked.insert(u.ImagePath);
    return linked.size() < finals.size() ? 0 : static_cast<int64_t>(linked.size());
  }

  // The report summarises only what its scanner keeps: a chosen playlist it leaves out has none.
  std::optional<std::string> playlistRefusal(const std::string& path) {
    if (!fs::exists(fs::path(path) / "BDMV")) return std::nullopt;
    auto sel = repo->GetPlaylistSelection(kCtx, (fs::path(path) / "BDMV").string());
    if (!sel || sel->UseAll) return std::nullopt;
    for (const auto& name : sel->SelectedPlaylists) {
      auto p = filesystem::ParseMPLS((fs::path(path) / "BDMV" / "PLAYLIST" / name).string());
      if (p && !bdinfo::ReportSummarisesPlaylist(bdinfo::DefaultSettings(""), p->Duration, false))
        return Sprintf("playlist %s did not contain a quick summary", strings::ToUpper(name));
    }
    return std::nullopt;
  }

  pomex::Result<api::MetadataPreview> FetchMetadataPreview(const Context&, api::Request req) override {
    const std::string path = req.Paths.at(0);
    if (auto why = playlistRefusal(path)) return Unexpected(errors::New(*why));
    held[path] = req.ExternalIDOverrides;
    api::MetadataPreview p;
    p.SourcePath = path;
    p.ReleaseName = "Film 2019";
    return p;
  }

  std::optional<std::string> floorRefusal(const std::string& path, const std::string& tracker) {
    return trackers::ScreenshotMinimumRefusal(tracker, uploaded(path), wanted());
  }

  pomex::Result<api::DescriptionBuilderPreview> FetchDescriptionBuilderPreview(const Context&,
                                                                               api::Request req) override {
    const std::string path = req.Paths.at(0);
    if (real) return real(req, true).description;
    api::DescriptionBuilderPreview out;
    out.SourcePath = path;
    for (const auto& t : known(req.Trackers)) {
      api::DescriptionBuilderGroup g;
      g.GroupKey = strings::ToLower(t);
      g.Trackers = {t};
      if (auto why = floorRefusal(path, t)) {
        g.ImageHost.Status = "blocked";
        g.ImageHost.Message = *why;
      } else {
        g.ImageHost.Status = "reused";
        g.Description = "[b]Film[/b]";
      }
      out.Groups.push_back(std::move(g));
    }
    return out;
  }

  pomex::Result<api::TrackerDryRunPreview> FetchTrackerDryRunPreview(const Context&, api::Request req) override {
    const std::string path = req.Paths.at(0);
    if (!held.contains(path))
      return Unexpected(core::MetadataNotPrepared("tracker dry-run", path));
    if (real) {
      pomex::Result<api::TrackerDryRunPreview> ran = real(req, false).dryRun;
      if (!ran) return ran;
      // A site that refuses the release says so on its own answer, which no test reaches.
      for (auto& e : ran->Trackers) {
        if (!refusing.contains(strings::ToUpper(e.Tracker))) continue;
        e.Status = "blocked";
        e.Message = e.Tracker + "'s rules refuse this release";
      }
      lastDryRun = *ran;
      return ran;
    }
    api::TrackerDryRunPreview out;
    out.SourcePath = path;
    for (const auto& t : known(req.Trackers)) {
      api::TrackerDryRunEntry e;
      e.Tracker = t;
      e.Status = "ready";
      if (refusing.contains(t)) {
        e.Status = "blocked";
        e.Message = t + "'s rules refuse this release";
      } else if (auto why = floorRefusal(path, t)) {
        e.Status = "blocked";
        e.Message = *why;
        e.ImageHost.Status = "blocked";
        e.ImageHost.Message = *why;
      }
      out.Trackers.push_back(std::move(e));
    }
    return out;
  }

  pomex::Result<api::DupeCheckSummary> CheckDupes(const Context&, api::Request req) override {
    api::DupeCheckSummary out;
    out.SourcePath = req.Paths.at(0);
    for (const auto& t : known(req.Trackers)) {
      api::DupeCheckResult r;
      r.Tracker = t;
      if (!loggedIn.contains(t)) {
        r.Skipped = true;
        r.SkipReason = "no login to search with";
      }
      out.Results.push_back(std::move(r));
    }
    return out;
  }
};

// The Blu-ray of the test kit, made once: 00000 plays 24 s, 00001 plays 4 s.
// Removed when the tests end.
const fs::path& testBluray() {
  struct made {
    fs::path dir = fs::temp_directory_path() / Sprintf("pomex-outcomes-bd-%d", static_cast<int64_t>(::getpid()));
    made() {
      fs::remove_all(dir);
      pomex::testing::WriteTestBlurayFolder(dir);
    }
    ~made() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };
  static const made disc;
  return disc.dir;
}

class StepOutcomesTest : public testing::AppFixture {
 public:
  void SetUp() override {
    AppFixture::SetUp();
    rules = std::make_shared<RuleCore>();
    rules->repo = repo;
    rules->wanted = [this] { return app->runtime().currentConfig().ScreenshotHandling.MinSuccessfulUploads; };
    core = rules;
    MakeApp();
    app->startup(shell->runtime());
  }

  // A restart over the same database and settings: the core holds no preview.
  void Restart() {
    config::Config cfg = app->runtime().currentConfig();
    app->shutdown(kCtx);
    auto reopened = db::OpenWithLoggerContext(kCtx, root.DBPath().string(), std::make_shared<api::NopLogger>());
    ASSERT_TRUE(reopened.has_value());
    repo = *reopened;
    ASSERT_TRUE(repo->MigrateContext(kCtx).has_value());
    rules->repo = repo;
    rules->held.clear();
    shell = std::make_shared<platform::fake::FakeShell>();
    AppParts parts;
    parts.cfg = cfg;
    parts.core = core;
    parts.logger = logger;
    parts.repo = repo;
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }

  void Settings(const std::function<void(config::Config&)>& change) {
    config::Config cfg = app->runtime().currentConfig();
    change(cfg);
    app->runtime().replaceRuntime(core, logger, cfg);
  }

  std::string NewFilm(std::string_view name) {
    fs::path dir = root.Subdir("media") / std::string(name);
    fs::create_directories(dir);
    std::ofstream(dir / "film.mkv") << "frames";
    return dir.string();
  }
  std::string NewDVD(std::string_view name) {
    fs::path dir = root.Subdir("media") / std::string(name);
    fs::create_directories(dir / "VIDEO_TS");
    std::ofstream(dir / "VIDEO_TS" / "VIDEO_TS.IFO") << "ifo";
    return dir.string();
  }
  std::string NewBluray(std::string_view name) {
    fs::path dir = root.Subdir("media") / std::string(name);
    fs::copy(testBluray(), dir, fs::copy_options::recursive);
    return dir.string();
  }

  // A bound call as the bindings make it: the observer sees it begin, the core runs it, the
  // observer sees how it ended.
  template <class Fn>
  void Run(const std::string& method, const json::Value& args, Fn&& call) {
    ReleaseStepsController& steps = app->releaseSteps();
    auto mark = steps.callStarting(method, args);
    auto r = call();
    if (r)
      steps.callEnded(mark, OkStatus(), r->ToJSON());
    else
      steps.callEnded(mark, Status(Unexpected(r.error())), nullptr);
  }

  api::Request requestFor(const std::string& path, const std::vector<std::string>& trackers) const {
    api::Request req;
    req.Paths = {path};
    req.Mode = "gui";
    req.Trackers = trackers;
    req.ReleaseNameOverrides = names;
    return req;
  }
  // Each link's addresses → the chosen image it is of, as the program counts a dry run's images.
  std::map<std::string, std::string> imagesByURL(const std::string& path) {
    std::map<std::string, std::string> out;
    std::set<std::string> chosen;
    if (auto f = repo->ListFinalSelections(kCtx, path))
      for (const auto& s : *f) chosen.insert(s.ImagePath);
    if (auto l = repo->ListUploadedImagesByPath(kCtx, path)) {
      for (const auto& u : *l) {
        if (!chosen.contains(u.ImagePath)) continue;
        for (const std::string* url : {&u.ImgURL, &u.RawURL, &u.WebURL})
          if (!url->empty()) out[*url] = u.ImagePath;
      }
    }
    return out;
  }
  // The name overrides in the box, as the page sends them with each call.
  json::Value namesArg() const {
    return internal::namesKeyOf(names).empty() ? json::Value(nullptr) : names.ToJSON();
  }

  void Preview(const std::string& path, const std::vector<std::string>& trackers) {
    Run("FetchMetadata", json::Value::array({path, "", nullptr, namesArg(), list(trackers)}),
        [&] { return rules->FetchMetadataPreview(kCtx, requestFor(path, trackers)); });
  }
  void Choose(const std::string& path, int generation, int count) {
    ASSERT_TRUE(testing::StoreFinalChoice(*repo, path, generation, count));
    Ran("SaveFinalScreenshotSelections", json::Value::array({path, nullptr, nullptr, json::Value::array()}));
  }
  // Links for the first n screenshots of the final choice: the host took only those.
  void Upload(const std::string& path, const std::vector<std::string>& trackers, int n) {
    ASSERT_TRUE(testing::StoreLinks(*repo, path, n));
    Ran("UploadImages", json::Value::array({path, nullptr, nullptr, list(trackers), "imgbox", json::Value::array()}));
  }
  void Describe(const std::string& path, const std::vector<std::string>& trackers) {
    Run("FetchDescriptionBuilder", json::Value::array({path, nullptr, namesArg(), list(trackers), json::Value::array()}),
        [&] { return rules->FetchDescriptionBuilderPreview(kCtx, requestFor(path, trackers)); });
  }
  void Dupes(const std::string& path, const std::vector<std::string>& trackers) {
    Run("CheckDupes", json::Value::array({path, nullptr, namesArg(), list(trackers)}),
        [&] { return rules->CheckDupes(kCtx, requestFor(path, trackers)); });
  }
  void DryRun(const std::string& path, const std::vector<std::string>& trackers) {
    Run("FetchTrackerDryRun", json::Value::array({path, nullptr, namesArg(), list(trackers)}),
        [&] { return rules->FetchTrackerDryRunPreview(kCtx, requestFor(path, trackers)); });
  }
  void ChoosePlaylists(const std::string& path, const std::vector<std::string>& names) {
    ASSERT_TRUE(repo->SavePlaylistSelection(kCtx, path + "/BDMV", names, false));
    Ran("SavePlaylistSelection", json::Value::array({path + "/BDMV", list(names), false}));
  }
  // A menu capture job whose events carry the capture record's field names.
  void CaptureMenus(const std::string& path, const std::string& job) {
    ReleaseStepsController& steps = app->releaseSteps();
    auto mark = steps.callStarting("StartDVDMenuCapture", json::Value::array({path, nullptr, nullptr}));
    steps.callEnded(mark, OkStatus(), job);
    steps.eventSent("dvdmenu:job:" + job, json::Value{{"sourcePath", path}, {"status", "running"}});
    api::Screenshot menu;
    menu.SourcePath = path;
    menu.ImagePath = path + "/menu-" + job + ".png";
    menu.Purpose = std::string(api::kScreenshotPurposeMenu);
    ASSERT_TRUE(repo->SaveScreenshot(kCtx, menu));
    steps.eventSent("dvdmenu:job:" + job, json::Value{{"sourcePath", path}, {"status", "completed"}});
  }

  void Ran(const std::string& method, const json::Value& args) {
    ReleaseStepsController& steps = app->releaseSteps();
    steps.callEnded(steps.callStarting(method, args), OkStatus(), nullptr);
  }

  json::Value StepsAnswer(const std::string& path, const std::vector<std::string>& trackers) {
    auto a = Call("GetReleaseSteps", json::Marshal(json::Value::array({path, nullptr, namesArg(), list(trackers)})));
    EXPECT_TRUE(a.status) << a.error();
    return a.result;
  }
  json::Value Step(const std::string& path, const std::vector<std::string>& trackers, std::string_view step) {
    json::Value answer = StepsAnswer(path, trackers);
    for (const auto& s : answer["Steps"])
      if (s["Step"] == step) return s;
    return nullptr;
  }

  std::shared_ptr<RuleCore> rules;
  api::ReleaseNameOverrides names;
};

std::string refusedOf(const json::Value& step) {
  std::vector<std::string> out;
  for (const auto& o : step["Outcomes"])
    if (!o["Usable"].get<bool>()) out.push_back(o["Tracker"].get<std::string>() + ">" + o["Mend"].get<std::string>());
  return strings::Join(out, ",");
}

// For each refusal the steps' users make, the step that made the refused result does not read
// done, saying the refusal and the step that mends it; the usable result reads done.
TEST_F(StepOutcomesTest, EachRefusalKeepsTheStepThatMadeItFromReadingDone) {
  struct Case {
    std::string name;
    std::vector<std::string> trackers;
    std::function<std::string(StepOutcomesTest&)> make;  // the release
    std::string step, state, refused;
  };
  const std::vector<std::string> aither = {"AITHER"}, two = {"AITHER", "LDU"};
  auto floorRelease = [](int chosen, int linked) {
    return [=](StepOutcomesTest& t) {
      std::string p = t.NewFilm(Sprintf("Floor.%d.%d", static_cast<int64_t>(chosen), static_cast<int64_t>(linked)));
      t.Settings([](config::Config& c) { c.ScreenshotHandling.MinSuccessfulUploads = 3; });
      t.Preview(p, {"AITHER", "LDU"});
      t.Choose(p, 1, chosen);
      t.Upload(p, {"AITHER", "LDU"}, linked);
      t.Describe(p, {"AITHER", "LDU"});
      t.DryRun(p, {"AITHER", "LDU"});
      return p;
    };
  };
  std::vector<Case> cases = {
      // No link at all: nothing was made, and the step says what is left to do.
      {"3 asked, 0 uploaded: images", two, floorRelease(4, 0), "images", "idle", ""},
      {"3 asked, 0 uploaded: description", two, floorRelease(4, 0), "description", "failed",
       "AITHER>images,LDU>images"},
      {"3 asked, 0 uploaded: dry run", two, floorRelease(4, 0), "dryrun", "failed", "AITHER>images,LDU>images"},
      {"3 asked, 1 of 4 uploaded", two, floorRelease(4, 1), "images", "failed", "AITHER>images,LDU>images"},
      {"3 asked, 2 chosen: the choice mends it", two, floorRelease(2, 2), "images", "failed",
       "AITHER>screenshots,LDU>screenshots"},
      {"3 asked, 3 uploaded: images", two, floorRelease(3, 3), "images", "done", ""},
      {"3 asked, 3 uploaded: description", two, floorRelease(3, 3), "description", "done", ""},
      {"3 asked, 3 uploaded: dry run", two, floorRelease(3, 3), "dryrun", "done", ""},
      {"a tracker refuses in the dry run", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("Refused");
         t.rules->refusing = {"LDU"};
         t.Preview(p, {"AITHER", "LDU"});
         t.DryRun(p, {"AITHER", "LDU"});
         return p;
       },
       "dryrun", "blocked", "LDU>"},
      {"every tracker refuses in the dry run", aither,
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("AllRefused");
         t.rules->refusing = {"AITHER"};
         t.Preview(p, {"AITHER"});
         t.DryRun(p, {"AITHER"});
         return p;
       },
       "dryrun", "failed", "AITHER>"},
      {"the rules of one tracker block the release", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("RuleBlocked");
         t.rules->ruleBlocked = {"LDU"};
         t.Preview(p, {"AITHER", "LDU"});
         return p;
       },
       "metadata", "blocked", "LDU>trackers"},
      {"a dry run for an unknown tracker alone",
       {"AITHERLDU"},
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("Unknown");
         t.Preview(p, {"AITHER"});
         t.DryRun(p, {"AITHERLDU"});
         return p;
       },
       "dryrun",
       "failed",
       "AITHERLDU>trackers"},
      {"an unknown tracker beside a known one",
       {"AITHER", "AITHERLDU"},
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("UnknownBeside");
         t.Preview(p, {"AITHER"});
         t.Describe(p, {"AITHER", "AITHERLDU"});
         return p;
       },
       "description",
       "blocked",
       "AITHERLDU>trackers"},
      {"no login on AR: not searched",
       {"AITHER", "AR"},
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("NoLogin");
         t.Dupes(p, {"AITHER", "AR"});
         return p;
       },
       "dupes",
       "blocked",
       "AR>dupes"},
      {"no login anywhere",
       {"AR"},
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("NoLoginAlone");
         t.Dupes(p, {"AR"});
         return p;
       },
       "dupes",
       "failed",
       "AR>dupes"},
      {"searched everywhere", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewFilm("Searched");
         t.Dupes(p, {"AITHER", "LDU"});
         return p;
       },
       "dupes", "done", ""},
      {"a DVD's menu capture", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewDVD("Menus");
         t.CaptureMenus(p, "m1");
         return p;
       },
       "menus", "done", ""},
      {"a short playlist alone", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewBluray("Short");
         t.ChoosePlaylists(p, {"00001.mpls"});
         return p;
       },
       "playlists", "failed", ">playlists"},
      {"a short playlist beside the feature", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewBluray("ShortAndLong");
         t.ChoosePlaylists(p, {"00000.mpls", "00001.mpls"});
         return p;
       },
       "playlists", "blocked", ">playlists"},
      {"the feature playlist", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewBluray("Feature");
         t.ChoosePlaylists(p, {"00000.mpls"});
         return p;
       },
       "playlists", "done", ""},
      // The capture reads the first playlist chosen: a clip of it no frame can be read from.
      {"the feature playlist over an empty clip", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewBluray("EmptyClip");
         fs::resize_file(fs::path(p) / "BDMV/STREAM/00001.m2ts", 0);
         t.ChoosePlaylists(p, {"00000.mpls"});
         return p;
       },
       "playlists", "failed", ">playlists"},
      {"the feature playlist over a missing clip", two,
       [](StepOutcomesTest& t) {
         std::string p = t.NewBluray("MissingClip");
         fs::remove(fs::path(p) / "BDMV/STREAM/00001.m2ts");
         t.ChoosePlaylists(p, {"00000.mpls"});
         return p;
       },
       "playlists", "failed", ">playlists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rules->refusing.clear();
    rules->ruleBlocked.clear();
    Settings([](config::Config& cfg) { cfg.ScreenshotHandling.MinSuccessfulUploads = 0; });
    std::string path = c.make(*this);
    json::Value s = Step(path, c.trackers, c.step);
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["State"], c.state) << s["Note"];
    EXPECT_EQ(refusedOf(s), c.refused) << s["Note"];
    // The note names each tracker refused.
    for (const auto& o : s["Outcomes"]) {
      if (o["Usable"].get<bool>() || o["Tracker"] == "") continue;
      EXPECT_NE(s["Note"].get<std::string>().find(o["Tracker"].get<std::string>()), std::string::npos) << s["Note"];
    }
    if (c.state == "failed") {
      EXPECT_EQ(s["Note"].get<std::string>().rfind("Refused: ", 0), 0u) << s["Note"];
    }
  }
}

// A capture that fails is the Screenshots step's failure, with its reason, not a step never
// started; a capture that works again clears it.
TEST_F(StepOutcomesTest, AFailedCaptureReadsFailedOnTheScreenshotsStep) {
  std::string path = NewBluray("Capture");
  const std::string why = "screenshots: BDMV clip 1 (00001.m2ts) is an empty file: no frame can be read from it";
  auto capture = [&](bool works) {
    Run("GenerateScreenshots", json::Value::array({path, nullptr, nullptr, json::Value::array(), "final"}), [&] {
      return works ? Result<api::ScreenshotResult>(api::ScreenshotResult{})
                   : Result<api::ScreenshotResult>(Unexpected(errors::New(why)));
    });
  };
  capture(false);
  json::Value s = Step(path, {"AITHER"}, "screenshots");
  EXPECT_EQ(s["State"], "failed");
  EXPECT_NE(s["Note"].get<std::string>().find("no frame can be read from it"), std::string::npos) << s["Note"];
  capture(true);
  EXPECT_NE(Step(path, {"AITHER"}, "screenshots")["State"], "failed");
}

// A choice the Playlists step would refuse is answered with the refusal and never stored: the
// choice before it stands, and so does the step, before a choice and after one.
TEST_F(StepOutcomesTest, ARefusedPlaylistChoiceIsNotStored) {
  const std::string shortOne =
      "This choice was not stored: “00001.MPLS plays for 4 s: the disc report leaves out playlists shorter than 20 "
      "s, so no metadata can be read from it; choose another playlist”";
  struct Case {
    std::string name;
    std::vector<std::string> before;
    std::vector<std::string> refused;
    bool emptyFeatureClip;
    std::string words;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing stored", {}, {"00001.mpls"}, false, shortOne},
           {"a usable choice stored", {"00000.mpls"}, {"00000.mpls", "00001.mpls"}, false, shortOne},
           // The capture's rule refuses the first chosen when the clip it plays holds nothing.
           {"an empty clip", {}, {"00000.mpls"}, true,
            "This choice was not stored: “00000.mpls plays 00001.m2ts, which is an empty file, so no screenshot can "
            "be captured from it; choose another playlist”"},
       }) {
    SCOPED_TRACE(c.name);
    std::string path = NewBluray("Refused " + c.name);
    const std::string bdmv = path + "/BDMV";
    if (!c.before.empty()) {
      auto saved = Call("SavePlaylistSelection", json::Marshal(json::Value::array({bdmv, list(c.before), false})));
      ASSERT_TRUE(saved.status) << saved.error();
    }
    if (c.emptyFeatureClip) fs::resize_file(fs::path(bdmv) / "STREAM" / "00001.m2ts", 0);
    json::Value stepBefore = Step(path, {"AITHER"}, "playlists");

    auto a = Call("SavePlaylistSelection", json::Marshal(json::Value::array({bdmv, list(c.refused), false})));
    ASSERT_FALSE(a.status);
    EXPECT_TRUE(errors::Is(a.status.error(), internal::errPlaylistChoiceRefused()));
    EXPECT_EQ(a.error(), c.words);

    auto stored = repo->GetPlaylistSelection(kCtx, bdmv);
    if (c.before.empty()) {
      EXPECT_TRUE(!stored && errors::Is(stored.error(), ErrNotFound));
    } else {
      ASSERT_TRUE(stored) << stored.error().Message();
      EXPECT_EQ(stored->SelectedPlaylists, c.before);
    }
    // The refusal is the save's answer, not a failure of the step.
    json::Value step = Step(path, {"AITHER"}, "playlists");
    EXPECT_EQ(step["State"], stepBefore["State"]) << step["Note"];
    EXPECT_EQ(step["State"], c.before.empty() ? "idle" : "done") << step["Note"];
  }
  // Every playlist, and a usable choice, are stored as they were.
  std::string path = NewBluray("Usable");
  for (auto [names, all] : std::vector<std::pair<std::vector<std::string>, bool>>{{{"00001.mpls"}, true},
                                                                                  {{"00000.mpls"}, false}}) {
    auto a = Call("SavePlaylistSelection", json::Marshal(json::Value::array({path + "/BDMV", list(names), all})));
    ASSERT_TRUE(a.status) << a.error();
    auto stored = repo->GetPlaylistSelection(kCtx, path + "/BDMV");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->SelectedPlaylists, names);
    EXPECT_EQ(stored->UseAll, all);
    EXPECT_EQ(Step(path, {"AITHER"}, "playlists")["State"], "done");
  }
}

TEST_F(StepOutcomesTest, TheWordsOfARefusalAreTheWordsOfTheRuleThatRefuses) {
  std::string path = NewFilm("Words");
  Settings([](config::Config& c) { c.ScreenshotHandling.MinSuccessfulUploads = 3; });
  Preview(path, {"AITHER"});
  Choose(path, 1, 4);
  Upload(path, {"AITHER"}, 1);
  // A partly made set says how many were made and which are still to go, not a count of none.
  json::Value images = Step(path, {"AITHER"}, "images");
  EXPECT_NE(images["Note"].get<std::string>().find("1 of the 4 chosen screenshots are linked for AITHER (no link yet: "),
            std::string::npos)
      << images["Note"];
  Describe(path, {"AITHER"});
  json::Value d = Step(path, {"AITHER"}, "description");
  EXPECT_EQ(d["State"], "failed");
  EXPECT_EQ(d["Note"],
            "Refused: AITHER: AITHER would get 0 uploaded screenshots in its description; "
            "the setting “Uploaded screenshots required” asks for 3. (mended at Images)");
  // The step does not read done until the result it made is usable: uploading more is not enough.
  Upload(path, {"AITHER"}, 4);
  EXPECT_NE(Step(path, {"AITHER"}, "description")["State"], "done");
  Describe(path, {"AITHER"});
  EXPECT_EQ(Step(path, {"AITHER"}, "description")["State"], "done");
  EXPECT_EQ(Step(path, {"AITHER"}, "images")["State"], "done");
  DryRun(path, {"AITHER"});
  json::Value dry = Step(path, {"AITHER"}, "dryrun");
  EXPECT_EQ(dry["State"], "done") << dry["Note"];
  EXPECT_EQ(dry["Note"], "Ready: AITHER");
}

TEST_F(StepOutcomesTest, AnUnknownTrackerIsNamedWheneverItIsTyped) {
  std::string path = NewFilm("Typed");
  Preview(path, {"AITHER"});
  EXPECT_EQ(StepsAnswer(path, {"AITHER"})["UnknownTrackers"], json::Value::array());
  // Typed after Open: the answer for the trackers of now names it, whatever ran before.
  EXPECT_EQ(StepsAnswer(path, {"AITHER", "aitherldu "})["UnknownTrackers"], json::Value::array({"AITHERLDU"}));
  DryRun(path, {"AITHERLDU"});
  json::Value dry = Step(path, {"AITHERLDU"}, "dryrun");
  EXPECT_EQ(dry["State"], "failed");
  EXPECT_NE(dry["Note"].get<std::string>().find("AITHERLDU is no tracker pomex knows"), std::string::npos)
      << dry["Note"];
}

TEST_F(StepOutcomesTest, JobEventsAreReadWhateverTheLetterCaseOfTheirFields) {
  for (bool upper : {false, true}) {
    SCOPED_TRACE(upper ? "SourcePath" : "sourcePath");
    std::string path = NewDVD(upper ? "Upper" : "Lower");
    ReleaseStepsController& steps = app->releaseSteps();
    steps.callEnded(steps.callStarting("StartDVDMenuCapture", json::Value::array({path, nullptr, nullptr})), OkStatus(),
                    "job-" + path);
    auto event = [&](std::string_view status) {
      return upper ? json::Value{{"SourcePath", path}, {"Status", status}}
                   : json::Value{{"sourcePath", path}, {"status", status}};
    };
    steps.eventSent("dvdmenu:job:job-" + path, event("running"));
    EXPECT_EQ(Step(path, {"AITHER"}, "menus")["State"], "running");
    api::Screenshot menu;
    menu.SourcePath = path;
    menu.ImagePath = path + "/menu.png";
    menu.Purpose = std::string(api::kScreenshotPurposeMenu);
    ASSERT_TRUE(repo->SaveScreenshot(kCtx, menu));
    steps.eventSent("dvdmenu:job:job-" + path, event("completed"));
    json::Value m = Step(path, {"AITHER"}, "menus");
    EXPECT_EQ(m["State"], "done") << m["Note"];
    // A duplicate check job, its rows named the same way.
    steps.callEnded(
        steps.callStarting("StartDupeCheck", json::Value::array({path, nullptr, nullptr, list({"AITHER"})})),
        OkStatus(), "dupe-" + path);
    json::Value ended = event("completed");
    json::Value row =
        upper ? json::Value{{"Tracker", "AITHER"}, {"Status", "completed"}, {"Result", {{"Tracker", "AITHER"}}}}
              : json::Value{{"tracker", "AITHER"}, {"status", "completed"}, {"result", {{"Tracker", "AITHER"}}}};
    ended[upper ? "Trackers" : "trackers"] = json::Value::array({row});
    steps.eventSent("dupe:job:dupe-" + path, ended);
    json::Value d = Step(path, {"AITHER"}, "dupes");
    EXPECT_EQ(d["State"], "done") << d["Note"];
    EXPECT_EQ(d["Note"], "No duplicates found");
  }
}

// A seeded walk of what users do. After each action, every step that reads done has the step
// using its result run: the description build and the dry run for real on the program's own core,
// the rest against the rule core. That user must not refuse for a reason that names the step, nor
// refuse a tracker the upload gate lets through. POMEX_OUTCOMES_WALK_SEED replays one seed; a
// failure prints the seed and the actions that led to it.
TEST_F(StepOutcomesTest, AWalkOfUserActionsNeverReadsDoneOverWhatTheNextStepRefuses) {
  RealNextStep next(root.Subdir("real"));
  rules->real = [&](const api::Request& req, bool describe) -> const RealNextStep::Made& {
    return next.run(repo, app->runtime().currentConfig(), req, describe);
  };
  std::vector<uint32_t> seeds = {3, 17, 101, 2024, 77777, 9, 21, 43};
  if (const char* s = std::getenv("POMEX_OUTCOMES_WALK_SEED")) seeds = {static_cast<uint32_t>(std::stoul(s))};
  const std::vector<std::vector<std::string>> trackerSets = {
      {"AITHER"}, {"AITHER", "LDU"}, {"AITHER", "BHD"}, {"AITHER", "AITHERLDU"}, {"LDU", "AR"}, {"AITHERLDU"}};
  const std::vector<std::vector<std::string>> playlistChoices = {
      {"00000.mpls"}, {"00001.mpls"}, {"00000.mpls", "00001.mpls"}};
  std::map<std::string, int> doneSeen;
  // The new actions, taken and judged: captures after a dry run, uploads over a dry run standing.
  int capturedAgain = 0, uploadsJudged = 0;
  // What the real runs found, over the whole walk.
  int realUsable = 0, realRefused = 0;
  for (uint32_t seed : seeds) {
    std::mt19937 rng(seed);
    const int kind = static_cast<int>(seed % 3);
    std::string name = Sprintf("Walk.%d", static_cast<int64_t>(seed));
    std::string path = kind == 0 ? NewFilm(name) : kind == 1 ? NewDVD(name) : NewBluray(name);
    std::vector<std::string> trackers = {"AITHER", "LDU"};
    rules->refusing.clear();
    rules->lastDryRun.reset();
    names = {};
    Settings([](config::Config& c) { c.ScreenshotHandling.MinSuccessfulUploads = 3; });
    int generation = 0, chosen = 0;
    std::ostringstream walk;
    bool uploading = false;
    for (int step = 0; step < 60; ++step) {
      uploading = false;
      switch (rng() % 15) {
        case 0:
        case 1:
          Preview(path, trackers);
          walk << "preview; ";
          break;
        case 2: {
          int n = 1 + static_cast<int>(rng() % 4);
          Choose(path, ++generation, n);
          chosen = n;
          walk << "choose " << n << "; ";
          break;
        }

        case 3: {
          int n = std::vector<int>{0, 1, 3, 4}[rng() % 4];
          Upload(path, trackers, n);
          walk << "upload " << n << "; ";
          break;
        }
        case 4:
          Describe(path, trackers);
          walk << "describe; ";
          break;
        case 5:
          Dupes(path, trackers);
          walk << "dupes; ";
          break;
        case 6:
        case 7:
          DryRun(path, trackers);
          walk << "dry run; ";
          break;
        case 8:
          trackers = trackerSets[rng() % trackerSets.size()];
          walk << "trackers " << strings::Join(trackers, ",") << "; ";
          break;
        case 9:
          rules->refusing = rules->refusing.empty() ? std::set<std::string>{"BHD"} : std::set<std::string>{};
          walk << (rules->refusing.empty() ? "BHD accepts; " : "BHD refuses; ");
          break;
        case 10:
          Restart();
          walk << "restart; ";
          break;
        case 11: {
          int which = static_cast<int>(rng() % 3);
          Settings([&](config::Config& c) {
            if (which == 0)
              c.ScreenshotHandling.MinSuccessfulUploads = c.ScreenshotHandling.MinSuccessfulUploads == 3 ? 1 : 3;
            else if (which == 1)
              c.ScreenshotHandling.MaxConcurrentUploads = 1 + static_cast<int64_t>(rng() % 6);
            else
              c.Trackers.Trackers["AITHER"].Anon = !c.Trackers.Trackers["AITHER"].Anon;
          });
          walk << (which == 0 ? "floor; " : which == 1 ? "speed; " : "AITHER anonymous; ");
          break;
        }
        case 12:
          if (kind == 1) {
            CaptureMenus(path, Sprintf("m%d", static_cast<int64_t>(step)));
            walk << "menus; ";
          } else if (kind == 2) {
            const auto& chosen = playlistChoices[rng() % playlistChoices.size()];
            ChoosePlaylists(path, chosen);
            walk << "playlists " << strings::Join(chosen, ",") << "; ";
          } else {
            std::ofstream(path + "/film.mkv", std::ios::app) << "x";
            walk << "file changed; ";
          }
          break;
        case 13: {
          // Another tab previews the release for other trackers.
          const auto& other = trackerSets[rng() % trackerSets.size()];
          Preview(path, other);
          walk << "tab 2 previews " << strings::Join(other, ",") << "; ";
          break;
        }
        case 14:
          if (step % 2 == 1) {
            // An edition typed in the name overrides, and the preview made again with it.
            names.Edition = names.Edition ? std::nullopt : std::optional<std::string>("Extended");
            Preview(path, trackers);
            walk << (names.Edition ? "edition Extended, preview; " : "no edition, preview; ");
            break;
          }
          if (step % 4 == 0 && rules->lastDryRun && generation > 0) {
            // Four more frames captured into the choice the dry run was made over.
            chosen += 4;
            Choose(path, generation, chosen);
            ++capturedAgain;
            walk << "capture again after the dry run; ";
            break;
          }
          if (step % 4 == 2) {
            // The upload pressed, after a look at the dry run or straight away.
            if (step % 8 == 2) {
              DryRun(path, trackers);
              walk << "dry run, ";
            }
            uploading = true;
            walk << "upload; ";
            break;
          }
          [[fallthrough]];
        default:
          walk << "reload; ";
          break;
      }
      const std::string where = Sprintf("seed %d, after: %s", static_cast<int64_t>(seed), walk.str());
      json::Value answer = StepsAnswer(path, trackers);
      api::Request req = requestFor(path, trackers);
      std::map<std::string, std::string> states;
      for (const auto& st : answer["Steps"]) states[st["Step"].get<std::string>()] = st["State"].get<std::string>();
      auto done = [&](std::string_view id) { return states[std::string(id)] == "done"; };
      // The trackers the upload gate lets through: those the dry run standing now found usable.
      std::set<std::string> gateLets;
      for (const auto& st : answer["Steps"]) {
        if (st["Step"] != "dryrun" || (st["State"] != "done" && st["State"] != "blocked")) continue;
        for (const auto& o : st["Outcomes"])
          if (o["Usable"].get<bool>()) gateLets.insert(o["Tracker"].get<std::string>());
      }
      for (const auto& st : answer["Steps"]) {
        if (st["State"] != "done") continue;
        const std::string id = st["Step"].get<std::string>();
        ++doneSeen[id];
        const std::string said = id + " reads done (" + st["Note"].get<std::string>() + "); " + where;
        if (id == "playlists") {
          // The preview reads the report of the playlists chosen.
          EXPECT_EQ(rules->playlistRefusal(path), std::nullopt) << said;
        } else if (id == "metadata") {
          // The dry run takes the preview this run holds.
          EXPECT_TRUE(rules->held.contains(path)) << said;
        } else if (id == "menus") {
          auto shots = repo->ListScreenshotsByPath(kCtx, path);
          ASSERT_TRUE(shots);
          EXPECT_TRUE(std::ranges::any_of(*shots, [](const api::Screenshot& s) {
            return s.Purpose == api::kScreenshotPurposeMenu;
          })) << said;
        } else if (id == "dupes") {
          // The upload gate takes a check that searched every tracker chosen.
          auto found = rules->CheckDupes(kCtx, req);
          ASSERT_TRUE(found) << said;
          EXPECT_EQ(found->Results.size(), trackers.size()) << said;
          for (const auto& r : found->Results) EXPECT_FALSE(r.Skipped) << r.Tracker << "; " << said;
        }
      }
      // The description build and the dry run, for real, where a step they use reads done or the
      // gate would let a tracker through; without a preview held the dry run has nothing to run on.
      if (rules->held.contains(path) &&
          (uploading || done("images") || done("description") || done("dryrun") || !gateLets.empty())) {
        const std::vector<std::string> chosen = internal::trackerSetOf(trackers);
        const RealNextStep::Made& made = next.run(repo, app->runtime().currentConfig(), req, done("description"));
        // Each refusal, mapped to the step that mends it as the program maps it.
        auto judge = [&](std::string_view user, const internal::StepOutcomes& outcomes, bool userDone) {
          for (const auto& o : outcomes) {
            ++(o.Usable ? realUsable : realRefused);
            if (o.Usable) continue;
            const std::string said = Sprintf("the real %s refuses %s (%s, mended at %s); %s", std::string(user),
                                             o.Tracker, o.Why, o.Mend.empty() ? "-" : o.Mend, where);
            EXPECT_FALSE(!o.Mend.empty() && done(o.Mend)) << o.Mend << " reads done, yet " << said;
            EXPECT_FALSE(userDone) << user << " reads done, yet " << said;
            if (user == "dry run") {
              EXPECT_FALSE(gateLets.contains(o.Tracker)) << "the gate lets it through, yet " << said;
            }
          }
        };
        if (!made.dryRun) {
          ADD_FAILURE() << "the real dry run fails (" << made.dryRun.error().Message() << ") while "
                        << (done("dryrun") ? "dryrun" : done("description") ? "description" : "images")
                        << " reads done or the gate is open; " << where;
        } else {
          judge("dry run", internal::dryRunOutcomes(made.dryRun->ToJSON(), chosen), done("dryrun"));
          // What an upload sends now (the entries one run builds now) against what the confirmation
          // says from the dry run standing: done, the same screenshots; to run again, the numbers
          // it names are those sent now.
          internal::StepOutcomes sends = internal::dryRunOutcomes(made.dryRun->ToJSON(), chosen);
          internal::noteDryRunSent(sends, made.dryRun->ToJSON(), imagesByURL(path));
          for (const auto& st : answer["Steps"]) {
            if (st["Step"] != "dryrun") continue;
            internal::StepOutcomes said = internal::outcomesOf(json::Marshal(st["Outcomes"]));
            if (uploading && (done("dryrun") || st["State"] == "stale")) ++uploadsJudged;
            for (const auto& now : sends) {
              for (const auto& was : said) {
                if (was.Tracker != now.Tracker || was.Images < 0) continue;
                if (done("dryrun")) {
                  EXPECT_EQ(was.Images, now.Images) << "dryrun reads done over other screenshots for " << now.Tracker
                                                    << (uploading ? " at the upload; " : "; ") << where;
                  EXPECT_EQ(was.Name, now.Name) << "dryrun reads done over another name for " << now.Tracker << "; "
                                                << where;
                } else if (uploading && st["State"] == "stale" && was.Images > 0 && was.Images != now.Images) {
                  // The confirmation names what the dry run showed beside what the choice holds now.
                  const std::string note = st["Note"].get<std::string>();
                  EXPECT_NE(note.find(Sprintf("showed %d for %s", was.Images, now.Tracker)), std::string::npos)
                      << note << "; " << where;
                }
              }
            }
          }
          // Done, the dry run it stands on sends what one run now would: the same names.
          if (done("dryrun") && rules->lastDryRun) {
            for (const auto& e : made.dryRun->Trackers) {
              for (const auto& was : rules->lastDryRun->Trackers) {
                if (was.Tracker != e.Tracker) continue;
                EXPECT_EQ(was.UploadReleaseName, e.UploadReleaseName)
                    << "dryrun reads done over another name for " << e.Tracker << "; " << where;
              }
            }
          }
        }
        if (done("description")) {
          if (!made.description) {
            ADD_FAILURE() << "the real description build fails (" << made.description.error().Message()
                          << ") while description reads done; " << where;
          } else {
            judge("description build", internal::descriptionOutcomes(made.description->ToJSON(), chosen), true);
          }
        }
      }
      if (HasFailure()) return;
    }
  }
  // The walk reaches done for each step it judges, or it proves nothing.
  for (std::string id : {"metadata", "screenshots", "images", "description", "dupes", "dryrun"})
    EXPECT_GT(doneSeen[id], 0) << id;
  if (seeds.size() > 1) {
    EXPECT_GT(capturedAgain, 0);
    EXPECT_GT(uploadsJudged, 0);
  }
  if (seeds.size() > 1) {
    EXPECT_GT(realUsable, 0);
    EXPECT_GT(realRefused, 0);
  }
}

TEST(StepOutcomeRulesTest, APlaylistIsRefusedExactlyWhenTheReportLeavesItOut) {
  const bdinfo::Settings report = bdinfo::DefaultSettings("");
  for (auto [seconds, loops, kept] : std::vector<std::tuple<double, bool, bool>>{
           {19.9, false, false}, {20.0, false, true}, {5400, false, true}, {5400, true, false}, {4, true, false}}) {
    EXPECT_EQ(bdinfo::ReportSummarisesPlaylist(report, seconds, loops), kept) << seconds << " " << loops;
  }
  const fs::path& disc = testBluray();
  internal::StepOutcomes o =
      internal::playlistOutcomes((disc / "BDMV").string(), {"00000.mpls", "00001.mpls", "09999.mpls"}, false);
  ASSERT_EQ(o.size(), 3u);
  EXPECT_TRUE(o[0].Usable);
  EXPECT_FALSE(o[1].Usable);
  EXPECT_EQ(o[1].Why,
            "00001.MPLS plays for 4 s: the disc report leaves out playlists shorter than 20 s, so no metadata can be "
            "read from it; choose another playlist");
  // One that does not read is the listing's to say.
  EXPECT_TRUE(o[2].Usable);
  EXPECT_TRUE(internal::playlistOutcomes((disc / "BDMV").string(), {"00001.mpls"}, true).empty());

  // The first chosen is refused in the capture's words once its clip holds nothing; the others are
  // the report's to judge.
  pomex::testing::TempDir copy;
  fs::copy(disc, copy.Path(), fs::copy_options::recursive);
  fs::resize_file(copy.Join("BDMV/STREAM/00001.m2ts"), 0);
  o = internal::playlistOutcomes(copy.Join("BDMV").string(), {"00000.mpls", "00001.mpls"}, false);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_FALSE(o[0].Usable);
  EXPECT_EQ(o[0].Mend, "playlists");
  EXPECT_EQ(o[0].Why,
            "00000.mpls plays 00001.m2ts, which is an empty file, so no screenshot can be captured from it; choose "
            "another playlist");
  EXPECT_NE(o[1].Why.find("the disc report leaves out"), std::string::npos) << o[1].Why;
}

TEST(StepOutcomeRulesTest, AVerdictIsDoneBlockedOrFailedOverTheTrackersChosen) {
  using internal::TrackerOutcome;
  internal::StepOutcomes o = {{"AITHER", true, "", "", false, -1, ""}, {"LDU", false, "no", "images", false, 3, "Film"}};
  EXPECT_EQ(internal::verdictOf(o, {"AITHER", "LDU"}).State, "blocked");
  EXPECT_EQ(internal::verdictOf(o, {"AITHER", "LDU"}).Refusals, "Refused: LDU: no (mended at Images)");
  EXPECT_EQ(internal::verdictOf(o, {"AITHER"}).State, "done");
  EXPECT_EQ(internal::verdictOf(o, {"LDU"}).State, "failed");
  EXPECT_EQ(internal::verdictOf({}, {"LDU"}).State, "done");
  // Kept and read back, an older dry run's "Ready" reads as usable.
  EXPECT_EQ(internal::outcomesOf(internal::outcomesText(o))[1].Why, "no");
  // What a dry run sent is kept with it; an outcome that counted nothing reads back uncounted.
  auto back = internal::outcomesOf(internal::outcomesText(o));
  EXPECT_EQ(back[1].Images, 3);
  EXPECT_EQ(back[1].Name, "Film");
  EXPECT_EQ(back[0].Images, -1);
  auto old = internal::outcomesOf(R"([{"Tracker":"AITHER","Ready":true},{"Tracker":"LDU","Ready":false}])");
  ASSERT_EQ(old.size(), 2u);
  EXPECT_TRUE(old[0].Usable);
  EXPECT_FALSE(old[1].Usable);
}

}  // namespace
}  // namespace pomex::guiapp
