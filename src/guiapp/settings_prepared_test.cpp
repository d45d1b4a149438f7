// A settings save rebuilds the main core: the releases prepared on the one it replaces stay
// prepared, unless the save changed what their preparation read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/core.h"
#include "core/not_prepared.h"
#include "core/settings.h"
#include "core/test_fakes.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/prepared_records_internal.h"
#include "guiapp/settings_internal.h"
#include "guishared/wiring.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;
using testing::FakeCore;

// A run core as the program's are: its dry run stands only on the record it was seeded with.
class SeededRunCore : public FakeCore, public api::PreparedMetaImporter {
 public:
  Status ImportPreparedMetadataForGUI(const Context&, const api::Request&, const api::PreparedMetadata& meta) override {
    seeded = meta;
    return OkStatus();
  }
  pomex::Result<api::TrackerDryRunPreview> FetchTrackerDryRunPreview(const Context&, api::Request req) override {
    if (!seeded) return Unexpected(core::MetadataNotPrepared("tracker dry-run", req.Paths.at(0)));
    api::TrackerDryRunPreview p;
    p.SourcePath = seeded->SourcePath;
    return p;
  }
  std::optional<api::PreparedMetadata> seeded;
};

class SavePreparedTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    cfg = core::testfakes::ValidSettings(root.Root());
    release = releases.WriteFile("Some.Film.2020.1080p.WEB-DL-GRP.mkv", "x").string();
    AppParts parts;
    parts.root = Context::Background();
    parts.cfg = cfg;
    parts.core = RealCore(cfg);
    parts.logger = logger;
    parts.repo = repo;
    parts.buildRuntime = [this](const Context&, std::shared_ptr<db::SQLiteRepository>,
                                const config::Config& c) -> Result<RunCore> {
      if (otherKind) return RunCore{std::make_shared<FakeCore>(), QuietLogger()};
      return RunCore{RealCore(c), QuietLogger()};
    };
    parts.buildRunCore = [this](const internal::appRuntimeSnapshot&) -> Result<RunCore> {
      return RunCore{std::make_shared<SeededRunCore>(), QuietLogger()};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }

  std::shared_ptr<core::Core> RealCore(const config::Config& c) {
    core::CoreOptions opts;
    opts.Config = core::ConfigFrom(c);
    opts.Factory = guishared::NewServiceFactory();
    opts.Repository = repo;
    opts.SkipCookieMigration = true;
    auto built = core::NewWithContext(Context::Background(), opts);
    EXPECT_TRUE(built.has_value()) << built.error().Message();
    return built ? *built : nullptr;
  }

  std::shared_ptr<logging::Logger> QuietLogger() {
    auto l = std::make_shared<logging::Logger>(logging::Level::kDebug);
    l->SetConsoleOutput(std::make_shared<NullWriter>(), std::make_shared<NullWriter>());
    return l;
  }

  // What the metadata preview leaves on the main core for the release.
  void Prepare() {
    auto* importer = dynamic_cast<api::PreparedMetaImporter*>(app->runtime().currentCore().get());
    ASSERT_NE(importer, nullptr);
    api::Request req;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {release};
    api::PreparedMetadata meta;
    meta.SourcePath = release;
    ASSERT_TRUE(importer->ImportPreparedMetadataForGUI(Context::Background(), req, meta).has_value());
  }

  Answer DryRun() {
    return Call("FetchTrackerDryRun", testing::Args({release, json::Value::object(), json::Value::object(),
                                                     json::Value::array(), json::Value::array(), json::Value::object(),
                                                     json::Value::array(), false, false, ""}));
  }

  // Saves the settings screen's document with one change (none when edit does nothing) and
  // gives the save's answer, which the event to the other pages carries too.
  json::Value Save(const std::function<void(json::Value&)>& edit) {
    Answer shown = Call("GetConfig");
    EXPECT_TRUE(shown.status.has_value()) << shown.error();
    json::Value doc = json::Value::parse(shown.result.get<std::string>());
    edit(doc);
    const size_t told = shell->events_named(internal::kEventSettingsApplied).size();
    Answer saved = Call("SaveConfig", testing::Args({doc.dump()}));
    EXPECT_TRUE(saved.status.has_value()) << saved.error();
    auto events = shell->events_named(internal::kEventSettingsApplied);
    EXPECT_EQ(events.size(), told + 1);
    if (!events.empty()) {
      EXPECT_EQ(json::Value::parse(events.back().payload), saved.result);
    }
    return saved.result;
  }

  // The answer without its number and readiness, which every save has.
  static json::Value Told(json::Value applied) {
    EXPECT_TRUE(applied.contains("seq"));
    EXPECT_TRUE(applied.contains("readiness"));
    applied.erase("seq");
    applied.erase("readiness");
    return applied;
  }

  config::Config cfg;
  pomex::testing::TempDir releases;
  std::string release;
  // The next saves build a core that takes no prepared records.
  std::atomic<bool> otherKind{false};
};

TEST_F(SavePreparedTest, ASaveBetweenPreviewAndDryRunKeepsThePreparedRelease) {
  Prepare();
  ASSERT_TRUE(DryRun().status.has_value());

  // Saved as shown: nothing changed, the record moved to the new core.
  EXPECT_EQ(Told(Save([](json::Value&) {})),
            json::Value::parse(R"({"changed": false, "preparedKept": true, "preparationChanged": [], "rerun": []})"));
  Answer after = DryRun();
  ASSERT_TRUE(after.status.has_value()) << after.error();
  EXPECT_EQ(after.result["SourcePath"], release);

  // A setting no step of a release reads: the record stays, and no step is to run again.
  EXPECT_EQ(Told(Save([](json::Value& d) { d["MainSettings"]["InputHistoryLimit"] = 77; })),
            json::Value::parse(R"({"changed": true, "preparedKept": true, "preparationChanged": [], "rerun": []})"));
  EXPECT_TRUE(DryRun().status.has_value());

  // One the preparation reads: the record is made again from the metadata step, and every step
  // on it with it.
  EXPECT_EQ(Told(Save([](json::Value& d) { d["Metadata"]["CheckPredb"] = !d["Metadata"]["CheckPredb"].get<bool>(); })),
            json::Value::parse(R"({"changed": true, "preparedKept": false, "preparationChanged": ["Metadata"],
                                   "rerun": ["metadata", "description", "dupes", "dryrun"]})"));
  EXPECT_EQ(DryRun().error(), "The metadata of " + release +
                                  " is not prepared any more (the program was restarted or its settings saved "
                                  "since): preview the metadata again");

  // A key the preparation reads, set where none was or changed, answers the same as the step's
  // key says: the record goes, and the metadata step with every step on it is to run again.
  const json::Value keyChanged = json::Value::parse(R"({"changed": true, "preparedKept": false,
      "preparationChanged": ["MainSettings.TMDBAPI"], "rerun": ["metadata", "description", "dupes", "dryrun"]})");
  for (const char* key : {"first-key", "second-key"}) {
    SCOPED_TRACE(key);
    Prepare();
    EXPECT_EQ(Told(Save([key](json::Value& d) { d["MainSettings"]["TMDBAPI"] = key; })), keyChanged);
    EXPECT_FALSE(DryRun().status.has_value());
  }

  // A tracker's upload-form flag is read by what is sent alone: the record stays.
  Prepare();
  EXPECT_EQ(Told(Save([](json::Value& d) {
              json::Value& anon = d["Trackers"]["Trackers"]["AITHER"]["Anon"];
              anon = !(anon.is_boolean() && anon.get<bool>());
            })),
            json::Value::parse(R"({"changed": true, "preparedKept": true, "preparationChanged": [],
                                   "rerun": ["dryrun"]})"));
  EXPECT_TRUE(DryRun().status.has_value());

  // Saves are numbered, so that a page that hears of one twice acts once.
  const int64_t a = Save([](json::Value&) {})["seq"].get<int64_t>();
  EXPECT_EQ(Save([](json::Value&) {})["seq"].get<int64_t>(), a + 1);
}

// preparedKept says what the carry did: a new core that cannot take the records leaves the
// releases unprepared, even over settings that changed nothing.
TEST_F(SavePreparedTest, PreparedKeptSaysWhetherTheRecordsReachedTheNewCore) {
  // Nothing prepared: nothing to lose.
  otherKind = true;
  EXPECT_EQ(Save([](json::Value&) {})["preparedKept"], true);

  // Back on real cores, one release prepared, then a core of another kind.
  otherKind = false;
  EXPECT_EQ(Save([](json::Value&) {})["preparedKept"], true);
  Prepare();
  otherKind = true;
  EXPECT_EQ(Told(Save([](json::Value&) {})),
            json::Value::parse(R"({"changed": false, "preparedKept": false, "preparationChanged": [],
                                   "rerun": ["metadata", "description", "dupes", "dryrun"]})"));
}

// Two real cores: the record made last stands, whichever core made it.
TEST_F(SavePreparedTest, ACarryKeepsTheRecordMadeLast) {
  std::shared_ptr<core::Core> first = RealCore(cfg);
  std::shared_ptr<core::Core> second = RealCore(cfg);
  auto store = [this](core::Core& c, std::string title) {
    api::Request req;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {release};
    api::PreparedMetadata meta;
    meta.SourcePath = release;
    meta.Release.Title = std::move(title);
    ASSERT_TRUE(c.ImportPreparedMetadataForGUI(Context::Background(), req, meta).has_value());
  };
  auto title = [this](core::Core& c) {
    api::Request req;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {release};
    Result<std::pair<api::PreparedMetadata, bool>> got = c.ExportGUICachedPreparedMeta(Context::Background(), req);
    return got && got->second ? got->first.Release.Title : std::string("none");
  };
  store(*first, "older");
  store(*second, "newer");
  EXPECT_EQ(first->CarryPreparedRecordsTo(*second, true).kept, 1u);
  EXPECT_EQ(title(*second), "newer");
  store(*first, "newest");
  api::PreparedRecordCarry carried = first->CarryPreparedRecordsTo(*second, true);
  EXPECT_EQ(carried.held, 1u);
  EXPECT_TRUE(carried.all());
  EXPECT_EQ(title(*second), "newest");
  // Under other description settings, the record goes without the descriptions built for it.
  std::shared_ptr<core::Core> third = RealCore(cfg);
  {
    api::Request req;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {release};
    api::PreparedMetadata meta;
    meta.SourcePath = release;
    meta.Release.Title = "described";
    meta.DescriptionGroups.emplace_back();
    meta.DescriptionGroups.back().GroupKey = "unit3d";
    ASSERT_TRUE(first->ImportPreparedMetadataForGUI(Context::Background(), req, meta).has_value());
    EXPECT_TRUE(first->CarryPreparedRecordsTo(*third, false).all());
    Result<std::pair<api::PreparedMetadata, bool>> got = third->ExportGUICachedPreparedMeta(Context::Background(), req);
    ASSERT_TRUE(got && got->second);
    EXPECT_EQ(got->first.Release.Title, "described");
    EXPECT_TRUE(got->first.DescriptionGroups.empty());
    EXPECT_TRUE(first->CarryPreparedRecordsTo(*second, true).all());
    got = second->ExportGUICachedPreparedMeta(Context::Background(), req);
    ASSERT_TRUE(got && got->second);
    EXPECT_EQ(got->first.DescriptionGroups.size(), 1u);
  }

  // A core of another kind takes none.
  auto other = std::make_shared<FakeCore>();
  carried = internal::carryPreparedRecords(second.get(), other.get(), true);
  EXPECT_EQ(carried.held, 1u);
  EXPECT_FALSE(carried.all());
}

// The note that a saved edit went with the old title's facts outlives every save, one the
// records do not survive included, and the core in use says the one a preview still running on
// the replaced core wrote when it dropped an edit.
TEST_F(SavePreparedTest, TheNoteOfADroppedEditOutlivesEverySave) {
  using Names = std::vector<std::string>;
  const Context ctx = Context::Background();
  auto current = [this] { return std::dynamic_pointer_cast<core::Core>(app->runtime().currentCore()); };
  // An edit saved for AITHER, then other ids given on the core: the edit goes, its note stays.
  auto drop = [&](core::Core& on, const std::string& text, int64_t tmdb) {
    api::ExternalIDs ids;
    ids.SourcePath = release;
    ids.TMDBID = 603;
    ASSERT_TRUE(repo->SaveExternalIDs(ctx, ids).has_value());
    ASSERT_TRUE(repo->SaveDescriptionOverride(ctx, {release, "unit3d", text, Time::Now().UTC(), {"AITHER"}}).has_value());
    api::ExternalIDOverrides given;
    given.TMDBID = tmdb;
    ASSERT_TRUE(on.resetContentForExternalOverrides(ctx, release, given).has_value());
  };
  auto notes = [&](core::Core& on) {
    Names out;
    auto dropped = on.droppedDescriptionEdits(ctx, release);
    EXPECT_TRUE(dropped.has_value()) << dropped.error().Message();
    for (const auto& n : dropped.value_or(std::vector<api::DescriptionEditNote>{})) {
      out.push_back(n.Description + " (" + n.Reason + ")");
    }
    return out;
  };
  auto togglePredb = [](json::Value& d) { d["Metadata"]["CheckPredb"] = !d["Metadata"]["CheckPredb"].get<bool>(); };

  ASSERT_NE(current(), nullptr);
  ASSERT_NO_FATAL_FAILURE(drop(*current(), "mine", 550));
  EXPECT_EQ(Save([](json::Value&) {})["preparedKept"], true);
  EXPECT_EQ(notes(*current()), Names{"mine (TMDB 603 → 550)"});
  EXPECT_EQ(Save(togglePredb)["preparedKept"], false);
  EXPECT_EQ(notes(*current()), Names{"mine (TMDB 603 → 550)"});

  std::shared_ptr<core::Core> replaced = current();
  Save(togglePredb);
  ASSERT_NE(current(), replaced);
  ASSERT_NO_FATAL_FAILURE(drop(*replaced, "second", 551));
  // The preview itself is to run again under the new settings; the note goes all the same.
  EXPECT_FALSE(app->runtime().preparedRecords().settle(replaced).has_value());
  EXPECT_EQ(notes(*current()), Names{"second (TMDB 603 → 551)"});
}

// A main core whose metadata preview waits until the test lets it end, then stores its record;
// it carries its records to another of its kind, the one made last standing.
class PreparingCore : public FakeCore, public api::PreparedRecordCarrier {
 public:
  pomex::Result<api::MetadataPreview> FetchMetadataPreview(const Context&, api::Request req) override {
    {
      std::unique_lock lock(mu_);
      ++started_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
    }
    Stamp(req.Paths.at(0));
    api::MetadataPreview p;
    p.ReleaseName = "Looked.Up";
    return p;
  }
  api::PreparedRecordCarry CarryPreparedRecordsTo(api::PreparedRecordCarrier& next, bool) const override {
    std::map<std::string, int64_t> mine = Records();
    api::PreparedRecordCarry out{mine.size(), 0};
    auto* to = dynamic_cast<PreparingCore*>(&next);
    if (to == nullptr) return out;
    std::lock_guard lock(to->mu_);
    for (const auto& [path, made] : mine) {
      int64_t& theirs = to->records_[path];
      theirs = std::max(theirs, made);
      ++out.kept;
    }
    return out;
  }
  size_t PreparedRecordsHeld() const override { return Records().size(); }
  void WaitStarted() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return started_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::map<std::string, int64_t> Records() const {
    std::lock_guard lock(mu_);
    return records_;
  }

 private:
  void Stamp(const std::string& path) {
    static std::atomic<int64_t> clock{0};
    std::lock_guard lock(mu_);
    records_[path] = ++clock;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  bool released_ = false;
  std::map<std::string, int64_t> records_;
};

class PreparationDuringSaveTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    AppParts parts;
    parts.root = Context::Background();
    parts.cfg = core::testfakes::ValidSettings(root.Root());
    parts.core = std::make_shared<PreparingCore>();
    parts.logger = logger;
    parts.repo = repo;
    parts.buildRuntime = [](const Context&, std::shared_ptr<db::SQLiteRepository>, const config::Config&) -> Result<RunCore> {
      auto l = std::make_shared<logging::Logger>(logging::Level::kDebug);
      l->SetConsoleOutput(std::make_shared<NullWriter>(), std::make_shared<NullWriter>());
      return RunCore{std::make_shared<PreparingCore>(), l};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }

  std::shared_ptr<PreparingCore> Current() {
    return std::dynamic_pointer_cast<PreparingCore>(app->runtime().currentCore());
  }

  // Starts the metadata preview of path on the core in use and waits until it runs.
  std::thread Preview(Answer& out, std::shared_ptr<PreparingCore>& on) {
    on = Current();
    std::thread t([this, &out] {
      out = Call("FetchMetadata", testing::Args({path, "", json::Value::object(), json::Value::object(), json::Value::array()}));
    });
    on->WaitStarted();
    return t;
  }

  json::Value Save(const std::function<void(json::Value&)>& edit) {
    Answer shown = Call("GetConfig");
    EXPECT_TRUE(shown.status.has_value()) << shown.error();
    json::Value doc = json::Value::parse(shown.result.get<std::string>());
    edit(doc);
    Answer saved = Call("SaveConfig", testing::Args({doc.dump()}));
    EXPECT_TRUE(saved.status.has_value()) << saved.error();
    return saved.result;
  }

  const std::string path = "/releases/Some.Film.2020.1080p.WEB-DL-GRP.mkv";
};

// A preview still running on the core a save replaces: its record follows to the core in use
// when it ends, past two saves, unless a save changed what a preparation reads; then the step
// says to run it again.
TEST_F(PreparationDuringSaveTest, ARecordStoredAfterTheCarryFollowsOrTheStepSaysToRunAgain) {
  Answer answer;
  std::shared_ptr<PreparingCore> old;
  std::thread running = Preview(answer, old);
  EXPECT_EQ(Save([](json::Value& d) { d["MainSettings"]["InputHistoryLimit"] = 5; })["preparedKept"], true);
  EXPECT_EQ(Save([](json::Value& d) { d["MainSettings"]["InputHistoryLimit"] = 6; })["preparedKept"], true);
  ASSERT_NE(Current(), old);
  EXPECT_TRUE(Current()->Records().empty());
  old->Release();
  running.join();
  ASSERT_TRUE(answer.status.has_value()) << answer.error();
  EXPECT_EQ(answer.result["ReleaseName"], "Looked.Up");
  EXPECT_EQ(Current()->Records().count(path), 1u);

  running = Preview(answer, old);
  json::Value applied = Save([](json::Value& d) { d["Metadata"]["CheckPredb"] = !d["Metadata"]["CheckPredb"].get<bool>(); });
  EXPECT_EQ(applied["preparedKept"], false);
  old->Release();
  running.join();
  EXPECT_EQ(answer.error(),
            "the settings were saved while the release was looked up, and they change what it is made from: preview "
            "the metadata again");
  EXPECT_TRUE(Current()->Records().empty());

  // A preview on the core in use is its own.
  running = Preview(answer, old);
  old->Release();
  running.join();
  ASSERT_TRUE(answer.status.has_value()) << answer.error();
  EXPECT_EQ(Current()->Records().count(path), 1u);
}

}  // namespace
}  // namespace pomex::guiapp
