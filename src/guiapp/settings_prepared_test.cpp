// A settings save rebuilds the main core: the releases prepared on the one it replaces stay
// prepared, unless the save changed what their preparation read.
#include <gtest/gtest.h>

#include <optional>

#include "core/core.h"
#include "core/settings.h"
#include "core/test_fakes.h"
#include "guiapp/app_fixture_for_test.h"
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
    if (!seeded) return Unexpected(Errorf("core: tracker dry-run requires prepared metadata for %s", req.Paths.at(0)));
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
                                const config::Config& c) -> Result<RunCore> { return RunCore{RealCore(c), QuietLogger()}; };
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
  // answers what the save told the front end.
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
    return events.empty() ? json::Value() : json::Value::parse(events.back().payload);
  }

  config::Config cfg;
  pomex::testing::TempDir releases;
  std::string release;
};

TEST_F(SavePreparedTest, ASaveBetweenPreviewAndDryRunKeepsThePreparedRelease) {
  Prepare();
  ASSERT_TRUE(DryRun().status.has_value());

  // Saved as shown: nothing changed, the record moved to the new core.
  EXPECT_EQ(Save([](json::Value&) {}),
            json::Value::parse(R"({"changed": false, "preparedKept": true, "preparationChanged": []})"));
  Answer after = DryRun();
  ASSERT_TRUE(after.status.has_value()) << after.error();
  EXPECT_EQ(after.result["SourcePath"], release);

  // A setting the preparation does not read: the record stays, the later steps are told.
  EXPECT_EQ(Save([](json::Value& d) { d["MainSettings"]["InputHistoryLimit"] = 77; }),
            json::Value::parse(R"({"changed": true, "preparedKept": true, "preparationChanged": []})"));
  EXPECT_TRUE(DryRun().status.has_value());

  // One it reads: the record is made again from the metadata step.
  EXPECT_EQ(Save([](json::Value& d) { d["Metadata"]["CheckPredb"] = !d["Metadata"]["CheckPredb"].get<bool>(); }),
            json::Value::parse(R"({"changed": true, "preparedKept": false, "preparationChanged": ["Metadata"]})"));
  EXPECT_EQ(DryRun().error(), "gui: core: tracker dry-run requires prepared metadata for " + release);

  // A key set where none was is read by the preparation too; a new value of a set key is not.
  Prepare();
  EXPECT_EQ(Save([](json::Value& d) { d["MainSettings"]["TMDBAPI"] = "first-key"; })["preparationChanged"],
            json::Value::parse(R"(["MainSettings.TMDBAPI"])"));
  Prepare();
  EXPECT_EQ(Save([](json::Value& d) { d["MainSettings"]["TMDBAPI"] = "second-key"; })["preparedKept"], true);
  EXPECT_TRUE(DryRun().status.has_value());
}

}  // namespace
}  // namespace pomex::guiapp
