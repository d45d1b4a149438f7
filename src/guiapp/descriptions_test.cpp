/*
 * Drives the app's description, dupe-check, dry-run and playlist methods by name with JSON
 * arguments, and checks the answers, the requests that reach the core, the events and the
 * warnings. Two scripted cores stand behind the app: one answers the ordinary calls, the other is
 * handed out whenever a dry run builds a core of its own, so a test can tell which of them did the
 * work. A test builds the app first, then scripts failures or hooks on the cores, then calls, then
 * reads what the cores recorded. The last part feeds a progress throttle directly, on a clock
 * moved by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "core/not_prepared.h"
#include "guiapp/app_fixture_for_test.h"
#include "guiapp/progress_throttle.h"
#include "services/bdinfo/progress.h"

namespace pomex::guiapp {
namespace {

using testing::AppFixture;
using testing::FakeCore;

// Records what reaches it and answers from scripts; hands over a cached preview when asked.
class DescriptionCore : public FakeCore, public api::PreparedMetaExporter, public api::PreparedMetaImporter {
 public:
  // Guards calls, last and imported while a call writes them. The tests read these fields without
  // it, after the call has returned.
  std::mutex mu;
  std::vector<std::string> calls;
  // The latest request handed to note. Rendering and the playlist calls pass none, so they leave
  // the previous request standing here.
  api::Request last;
  std::string lastText;
  std::vector<std::string> lastList;
  bool lastFlag = false;
  Error fail;  // every scripted operation fails with it when set
  std::function<void(const Context&)> during;  // runs inside preparation and dry run
  // The flag that goes out with the exported record. While it is false the dry run has nothing to
  // seed its core with, and imported stays empty.
  bool cached = false;
  Error exportErr, importErr;
  std::vector<api::Request> imported;

  // The common start of the scripted operations: record, run the hook, then fail or succeed.
  // Recording comes first, so a call that fails is still counted in calls.
  Status note(std::string call, const Context& ctx, const api::Request* req = nullptr) {
    {
      std::lock_guard lock(mu);
      calls.push_back(std::move(call));
      if (req) last = *req;
    }
    // Runs after the lock is released, so a hook may block without holding mu, and before fail is
    // read, so a hook can decide the outcome of its own call. The cancel test relies on both.
    if (during) during(ctx);
    if (fail) return Unexpected(fail);
    return OkStatus();
  }

  pomex::Result<api::DupeCheckSummary> CheckDupes(const Context& ctx, api::Request req) override {
    POMEX_RETURN_IF_ERROR(note("CheckDupes", ctx, &req));
    api::DupeCheckSummary s;
    // Echoes the path the core received, which lets a test see in the answer whether it was
    // trimmed. An empty path list makes at throw.
    s.SourcePath = req.Paths.at(0);
    return s;
  }
  pomex::Result<api::PreparationPreview> FetchPreparationPreview(const Context& ctx, api::Request req) override {
    POMEX_RETURN_IF_ERROR(note("FetchPreparationPreview", ctx, &req));
    api::PreparationPreview p;
    p.SourcePath = req.Paths.at(0);
    return p;
  }
  pomex::Result<api::TrackerDryRunPreview> FetchTrackerDryRunPreview(const Context& ctx, api::Request req) override {
    POMEX_RETURN_IF_ERROR(note("FetchTrackerDryRunPreview", ctx, &req));
    api::TrackerDryRunPreview p;
    p.SourcePath = req.Paths.at(0);
    p.Trackers.push_back(api::TrackerDryRunEntry{});
    p.Trackers.back().Tracker = "BLU";
    p.Trackers.back().Status = "ready";
    return p;
  }
  pomex::Result<api::DescriptionBuilderPreview> FetchDescriptionBuilderPreview(const Context& ctx,
                                                                             api::Request req) override {
    POMEX_RETURN_IF_ERROR(note("FetchDescriptionBuilderPreview", ctx, &req));
    api::DescriptionBuilderPreview p;
    p.SourcePath = req.Paths.at(0);
    p.Groups.emplace_back();
    p.Groups.back().GroupKey = "unit3d";
    p.Groups.back().Trackers = req.Trackers;
    // Names the trackers of this build, so text read back later shows which build it came from:
    // blu and AITHER give "built for blu,AITHER".
    p.Groups.back().Description = "built for " + strings::Join(req.Trackers, ",");
    return p;
  }
  pomex::Result<std::string> RenderDescription(const Context& ctx, std::string raw) override {
    POMEX_RETURN_IF_ERROR(note("RenderDescription", ctx));
    lastText = raw;
    // Empty text stays empty instead of becoming an empty pair of tags.
    return raw.empty() ? std::string() : "<b>" + raw + "</b>";
  }
  pomex::Result<api::DescriptionBuilderGroup> SaveDescriptionOverride(const Context& ctx, api::Request req,
                                                                      std::string raw) override {
    POMEX_RETURN_IF_ERROR(note("SaveDescriptionOverride", ctx, &req));
    lastText = raw;
    api::DescriptionBuilderGroup g;
    // The key comes back from the request, not from the caller's argument, so the answer shows the
    // form in which the core got it.
    g.GroupKey = req.DescriptionOverrideGroup;
    // Empty text counts as having no override, though the call itself succeeds.
    g.HasOverride = !raw.empty();
    g.Description = raw;
    return g;
  }
  pomex::Result<api::PlaylistListing> DiscoverPlaylists(const Context& ctx, std::string path) override {
    POMEX_RETURN_IF_ERROR(note("DiscoverPlaylists", ctx));
    lastText = path;
    // Two blank playlists and one skipped-file line; the fields are filled by position, so their
    // order in the struct matters here.
    return api::PlaylistListing{
        std::vector<api::PlaylistInfo>(2), {"00000.mpls is damaged (the file ends early) and was skipped"}, {}, {}};
  }
  Status SavePlaylistSelection(const Context& ctx, std::string path, std::vector<std::string> playlists,
                               bool useAll) override {
    POMEX_RETURN_IF_ERROR(note("SavePlaylistSelection", ctx));
    lastText = path;
    lastList = playlists;
    lastFlag = useAll;
    return OkStatus();
  }
  pomex::Result<api::PlaylistSelection> LoadPlaylistSelection(const Context& ctx, std::string path) override {
    POMEX_RETURN_IF_ERROR(note("LoadPlaylistSelection", ctx));
    lastText = path;
    api::PlaylistSelection s;
    s.SourcePath = path;
    s.UseAll = true;
    return s;
  }
  // Does not go through note, so an export leaves calls empty. The dry-run test uses this to show
  // that the main core did no other work.
  pomex::Result<std::pair<api::PreparedMetadata, bool>> ExportGUICachedPreparedMeta(const Context&,
                                                                                    const api::Request&) override {
    if (exportErr) return Unexpected(exportErr);
    api::PreparedMetadata m;
    m.SourcePath = "/rel";
    return std::pair<api::PreparedMetadata, bool>{m, cached};
  }
  // Bypasses note as well. The request is kept only when the import succeeds, so a failing import
  // adds nothing to imported.
  Status ImportPreparedMetadataForGUI(const Context&, const api::Request& req, const api::PreparedMetadata&) override {
    if (importErr) return Unexpected(importErr);
    std::lock_guard lock(mu);
    imported.push_back(req);
    return OkStatus();
  }
};

// Keeps the app's own core apart from the one its dry runs use, with knobs for failing either the
// app's start or the building of a run core.
class DescriptionsTest : public AppFixture {
 protected:
  // An object whose run cores are runCore, built with the settings the seam was handed.
  void MakeMediaApp(Error coreInitErr = Error(), bool started = true) {
    // Fresh cores on each call, so a test that builds the app twice starts the second round with
    // empty records. Fields set outside this method, such as runLevels, carry over.
    mainCore = std::make_shared<DescriptionCore>();
    runCore = std::make_shared<DescriptionCore>();
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    // Screens, OnlyID and KeepImages are looked for again in the options of the requests, where
    // they arrive as base options.
    parts.cfg.ScreenshotHandling.Screens = 6;
    parts.cfg.Metadata.OnlyID = true;
    parts.cfg.Metadata.KeepImages = true;
    // The level a dry run falls back to when it names none and debug is off.
    parts.cfg.Logging.Level = "info";
    // The app gets either the error or the core. With an error, mainCore exists but is not
    // connected to the app.
    if (coreInitErr) {
      parts.coreInitErr = coreInitErr;
    } else {
      parts.core = mainCore;
    }
    parts.logger = logger;
    parts.repo = repo;
    parts.buildRunCore = [this](const internal::appRuntimeSnapshot& snap) -> Result<RunCore> {
      // Noted before the failure check, so a build that fails is counted too, and an empty list
      // means that no build was attempted.
      runLevels.push_back(snap.cfg.Logging.Level);
      if (runCoreErr) return Unexpected(runCoreErr);
      runLogger = std::make_shared<logging::Logger>(logging::Level::kInfo);
      // Both console outputs go to null writers, so the run's log lines do not mix with the test
      // output.
      runLogger->SetConsoleOutput(std::make_shared<NullWriter>(), std::make_shared<NullWriter>());
      return RunCore{runCore, runLogger};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    // Without this step the app has no runtime to emit events on; one test leaves it out to cover
    // calls made that early.
    if (started) app->startup(shell->runtime());
  }

  // Reads the app's own logger, not the run's. The tests index the result with the oldest message
  // first.
  std::vector<std::string> WarnMessages() {
    std::vector<std::string> out;
    for (const logging::Entry& e : logger->Recent(0))
      if (e.Level == "warn") out.push_back(e.Message);
    return out;
  }

  // Each dry run in a test is handed the same runCore, so its calls, imports and closes add up
  // from one run to the next.
  std::shared_ptr<DescriptionCore> mainCore, runCore;
  std::shared_ptr<logging::Logger> runLogger;
  // The logging level of each attempt to build a run core, in order.
  std::vector<std::string> runLevels;
  Error runCoreErr;
};

// The paths in the table are all blank, which fixes the order of the checks. Without a core the
// answer is about the missing core, so that check precedes the path check; with a core it is "path
// is required", and nothing has reached the core.
TEST_F(DescriptionsTest, GuardsAndPathChecksAnswerBeforeTheCore) {
  struct Case {
    const char* method;
    const char* args;
  };
  const Case cases[] = {
      {"CheckDupes", R"(["  ", {}, {}, []])"},
      {"FetchPreparation", R"(["", {}, {}, [], []])"},
      {"FetchDescriptionBuilder", R"([" \t", {}, {}, [], []])"},
      {"ReadDescriptionBuilder", R"([" ", {}, {}, [], []])"},
      {"SaveDescriptionOverride", R"([" ", "g", "raw", [], {}, {}])"},
      {"DiscoverPlaylists", R"([""])"},
      {"SavePlaylistSelection", R"(["", ["00800.mpls"], false])"},
      {"LoadPlaylistSelection", R"(["  "])"},
      {"FetchTrackerDryRun", R"(["", {}, {}, [], [], {}, [], false, false, ""])"},
  };
  // With invalid settings the guard-B methods answer "app not initialized", the dry run the
  // runtime error.
  MakeMediaApp(errors::New("main_settings.db_path is required"));
  for (const Case& c : cases) {
    Answer a = Call(c.method, c.args);
    std::string want = std::string_view(c.method) == "FetchTrackerDryRun"
                           ? "core unavailable: main_settings.db_path is required"
                           : "app not initialized";
    EXPECT_EQ(a.error(), want) << c.method;
  }
  // Takes no path, so it stands outside the table and has just the first check to pass.
  EXPECT_EQ(Call("RenderDescription", R"(["[b]x[/b]"])").error(), "app not initialized");

  MakeMediaApp();
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.args).error(), "path is required") << c.method;
  EXPECT_TRUE(mainCore->calls.empty());
  EXPECT_TRUE(runLevels.empty()) << "no run core for a rejected dry run";
}

// The tracker list reaches the core untouched, while the ignore list is trimmed, loses blanks and
// drops repeats without regard to case, keeping the first spelling: " blu", "BLU", "" and "aither"
// become "blu" and "aither".
TEST_F(DescriptionsTest, RequestsCarryTrimmedPathsBaseOptionsAndNormalisedIgnoreLists) {
  MakeMediaApp();
  const std::string trackers = R"([" blu", "BLU", "", "aither"])";

  Answer a = Call("CheckDupes", Sprintf(R"(["  /rel  ", {"TMDBID": 603}, {"Tag": "GRP"}, %s])", trackers));
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result.at("SourcePath"), "/rel");
  api::Request req = mainCore->last;
  EXPECT_EQ(req.Paths, std::vector<std::string>{"/rel"});
  EXPECT_EQ(req.Mode, "gui");
  EXPECT_EQ(req.Options.Screens, 6);
  EXPECT_TRUE(req.Options.OnlyID);
  EXPECT_TRUE(req.Options.KeepImages);
  // The base options of a dupe check must not carry the dry-run flag, which belongs to
  // FetchTrackerDryRun.
  EXPECT_FALSE(req.Options.DryRun);
  EXPECT_EQ(req.ExternalIDOverrides.TMDBID, 603);
  EXPECT_EQ(req.ReleaseNameOverrides.Tag, "GRP");
  EXPECT_EQ(req.Trackers, (std::vector<std::string>{" blu", "BLU", "", "aither"}));
  // CheckDupes takes no ignore list, so its request has none, although the tracker list holds
  // repeats.
  EXPECT_TRUE(req.IgnoreDupesFor.empty());

  ASSERT_TRUE(Call("FetchPreparation", Sprintf(R"([" /rel ", {}, {}, %s, %s])", trackers, trackers)).status);
  req = mainCore->last;
  EXPECT_EQ(req.Paths, std::vector<std::string>{"/rel"});
  EXPECT_EQ(req.Trackers, (std::vector<std::string>{" blu", "BLU", "", "aither"}));
  EXPECT_EQ(req.IgnoreDupesFor, (std::vector<std::string>{"blu", "aither"}));

  // The description builder passes the path as given.
  ASSERT_TRUE(Call("FetchDescriptionBuilder", Sprintf(R"([" /rel ", {}, {}, %s, %s])", trackers, trackers)).status);
  req = mainCore->last;
  EXPECT_EQ(req.Paths, std::vector<std::string>{" /rel "});
  EXPECT_EQ(req.IgnoreDupesFor, (std::vector<std::string>{"blu", "aither"}));
  EXPECT_EQ(req.Options.Screens, 6);
}

TEST_F(DescriptionsTest, DescriptionOverrideRenderAndPlaylists) {
  MakeMediaApp();
  // The group key is trimmed but the path is not: "  blu  " arrives as "blu", while " /rel " keeps
  // its spaces.
  Answer a = Call("SaveDescriptionOverride", R"([" /rel ", "  blu  ", "", ["BLU"], {"IMDBID": 1}, {}])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result.at("GroupKey"), "blu");
  api::Request req = mainCore->last;
  EXPECT_EQ(req.Paths, std::vector<std::string>{" /rel "});
  EXPECT_EQ(req.DescriptionOverrideGroup, "blu");
  // Comparing with default options catches any setting that slips in, such as the 6 screens
  // configured above.
  EXPECT_EQ(req.Options, api::UploadOptions{}) << "no base options for an override";
  EXPECT_EQ(req.Trackers, std::vector<std::string>{"BLU"});
  EXPECT_EQ(req.ExternalIDOverrides.IMDBID, 1);
  EXPECT_EQ(mainCore->lastText, "") << "an empty text still reaches the core";

  a = Call("RenderDescription", R"([""])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result, "");
  // Proves that empty text is passed on to the core and not answered early, which the empty result
  // alone would not show.
  EXPECT_EQ(mainCore->calls.back(), "RenderDescription");
  EXPECT_EQ(Call("RenderDescription", R"(["x"])").result, "<b>x</b>");

  a = Call("DiscoverPlaylists", R"([" /disc "])");
  ASSERT_TRUE(a.status.has_value());
  EXPECT_EQ(a.result.at("Playlists").size(), 2u);
  EXPECT_EQ(a.result.at("Skipped").at(0), "00000.mpls is damaged (the file ends early) and was skipped");
  EXPECT_EQ(mainCore->lastText, " /disc ") << "passed as given";

  a = Call("SavePlaylistSelection", R"([" /disc ", ["00800.mpls", "00801.mpls"], true])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  // A method that returns just a status answers with JSON null on success.
  EXPECT_TRUE(a.result.is_null());
  EXPECT_EQ(mainCore->lastList, (std::vector<std::string>{"00800.mpls", "00801.mpls"}));
  EXPECT_TRUE(mainCore->lastFlag);

  a = Call("LoadPlaylistSelection", R"(["/disc"])");
  ASSERT_TRUE(a.status.has_value());
  EXPECT_EQ(a.result.at("UseAll"), true);
}

TEST_F(DescriptionsTest, ReadingBackGivesTheLastBuildOfTheSameInputsAndAsksTheCoreNothing) {
  MakeMediaApp();
  // Flattens an answer into "key: description" lines and treats a missing or null group list as
  // empty. It uses EXPECT because gtest's ASSERT macros need a function that returns void, and
  // this one returns the lines.
  auto groupsOf = [&](const std::string& args) {
    Answer a = Call("ReadDescriptionBuilder", args);
    EXPECT_TRUE(a.status) << a.error();
    std::vector<std::string> out;
    if (a.result.contains("Groups") && a.result["Groups"].is_array())
      for (const auto& g : a.result["Groups"])
        out.push_back(g.value("GroupKey", "") + ": " + g.value("Description", ""));
    return out;
  };
  // Building and reading take the same argument list, so one string serves both calls.
  const std::string same = R"(["/rel", {"TMDBID": 603}, {"Tag": "GRP"}, ["blu", "AITHER"], ["ldu"]])";
  EXPECT_TRUE(groupsOf(same).empty()) << "nothing built yet";

  ASSERT_TRUE(Call("FetchDescriptionBuilder", same).status);
  // Taken after the build; the reads that follow must leave this count unchanged.
  const size_t calls = mainCore->calls.size();
  using Want = std::vector<std::string>;
  // The same inputs, however the path is padded or the trackers spelt and ordered.
  EXPECT_EQ(groupsOf(same), Want{"unit3d: built for blu,AITHER"});
  // The match ignores padding, case and order, but the text still says "blu,AITHER", the spelling
  // of the build. The kept result is returned, not made anew for these arguments.
  EXPECT_EQ(groupsOf(R"([" /rel ", {"TMDBID": 603}, {"Tag": "GRP"}, ["aither", "BLU"], ["LDU"]])"),
            Want{"unit3d: built for blu,AITHER"});
  // Other ids, names, trackers or ignored trackers: that build is not theirs.
  for (const char* other : {R"(["/rel", {"TMDBID": 550}, {"Tag": "GRP"}, ["blu", "AITHER"], ["ldu"]])",
                            R"(["/rel", {"TMDBID": 603}, {}, ["blu", "AITHER"], ["ldu"]])",
                            R"(["/rel", {"TMDBID": 603}, {"Tag": "GRP"}, ["blu"], ["ldu"]])",
                            R"(["/rel", {"TMDBID": 603}, {"Tag": "GRP"}, ["blu", "AITHER"], []])",
                            R"(["/other", {"TMDBID": 603}, {"Tag": "GRP"}, ["blu", "AITHER"], ["ldu"]])"})
    EXPECT_TRUE(groupsOf(other).empty()) << other;
  EXPECT_EQ(mainCore->calls.size(), calls) << "a read asks the core nothing";

  // A saved edit shows in the build kept.
  ASSERT_TRUE(Call("SaveDescriptionOverride", R"(["/rel", "unit3d", "[b]mine[/b]", ["BLU"], {}, {}])").status);
  // The save named no ids, no names and just BLU, yet the edit shows under the full inputs of the
  // build. An edit therefore reaches the kept build without having to match its inputs.
  EXPECT_EQ(groupsOf(same), Want{"unit3d: [b]mine[/b]"});
  // A build that failed leaves nothing to read back.
  mainCore->fail = errors::New("the site answered 500");
  EXPECT_FALSE(Call("FetchDescriptionBuilder", same).status);
  EXPECT_TRUE(groupsOf(same).empty());
}

// The paths are valid here, so each call gets as far as the core, whose failure must come back
// with the "gui: " prefix. The dry run is left out of the table because it uses the other core and
// logs what goes wrong.
TEST_F(DescriptionsTest, CoreFailuresAreWrappedAndSentinelsSurvive) {
  MakeMediaApp();
  mainCore->fail = pomex::ErrNotImplemented;
  struct Case {
    const char* method;
    const char* args;
  };
  const Case cases[] = {
      {"CheckDupes", R"(["/rel", {}, {}, []])"},
      {"FetchPreparation", R"(["/rel", {}, {}, [], []])"},
      {"FetchDescriptionBuilder", R"(["/rel", {}, {}, [], []])"},
      {"RenderDescription", R"(["x"])"},
      {"SaveDescriptionOverride", R"(["/rel", "g", "raw", [], {}, {}])"},
      {"DiscoverPlaylists", R"(["/rel"])"},
      {"SavePlaylistSelection", R"(["/rel", [], false])"},
      {"LoadPlaylistSelection", R"(["/rel"])"},
  };
  for (const Case& c : cases) {
    Answer a = Call(c.method, c.args);
    EXPECT_EQ(a.error(), "gui: " + pomex::ErrNotImplemented.Message()) << c.method;
    // The right text alone could come from a copied message. This checks that the wrapped error
    // can still be recognised as the sentinel, which callers need in order to branch on it.
    EXPECT_TRUE(!a.status && errors::Is(a.status.error(), pomex::ErrNotImplemented)) << c.method;
  }
  EXPECT_TRUE(WarnMessages().empty()) << "only the dry run logs its failures";
}

// Three lines are reported and two events come out: the blank one is dropped, while the leading
// space of the second line is kept. The path in the event is the trimmed one, "/rel" for "  /rel
// ".
TEST_F(DescriptionsTest, PreparationForwardsBlurayLinesExceptBlankOnes) {
  MakeMediaApp();
  mainCore->during = [](const Context& ctx) {
    // The reporter travels inside the context that the call hands to the core, not as an argument
    // of its own.
    services::bdinfo::ProgressReporter report = services::bdinfo::progressReporterFromContext(ctx);
    ASSERT_TRUE(report);
    report("   ");
    report(" Scanning: /rel/BDMV/STREAM/00001.m2ts");
    report("Scan phase complete");
  };
  ASSERT_TRUE(Call("FetchPreparation", R"(["  /rel ", {}, {}, [], []])").status);
  std::vector<platform::fake::EmittedEvent> events = shell->events_named("bdinfo:progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::Value::parse(events[0].payload),
            json::Value::parse(R"({"path":"/rel","line":" Scanning: /rel/BDMV/STREAM/00001.m2ts"})"));
  EXPECT_EQ(json::Value::parse(events[1].payload).at("line"), "Scan phase complete");
}

// The reporter must exist and be callable even before startup; the hook calls it without a check.
// Its lines then go nowhere, and the call still succeeds.
TEST_F(DescriptionsTest, NoProgressEventsBeforeTheStartHook) {
  MakeMediaApp(Error(), /*started=*/false);
  mainCore->during = [](const Context& ctx) { services::bdinfo::progressReporterFromContext(ctx)("Scan complete"); };
  ASSERT_TRUE(Call("FetchPreparation", R"(["/rel", {}, {}, [], []])").status);
  EXPECT_TRUE(shell->events_named("bdinfo:progress").empty());
}

// Follows one dry run from end to end: the main core exports its record, the run core imports it
// under the same request inputs, does the preview and is closed.
TEST_F(DescriptionsTest, DryRunBuildsItsRequestOnARunCoreSeededFromTheMainCore) {
  MakeMediaApp();
  mainCore->cached = true;
  Answer a = Call("FetchTrackerDryRun", R"([" /rel ", {"TVDBID": 7}, {}, ["BLU", " blu"], [" blu", "BLU", "", "AITHER"],
      {"BLU": {"q1": "a1"}, "AITHER": {}},
      [{"groupKey": "g", "trackers": ["BLU"], "imageHost": {"allowedHosts": ["ptpimg"]}}],
      true, true, "  WARNING "])");
  ASSERT_TRUE(a.status.has_value()) << a.error();
  EXPECT_EQ(a.result.at("Trackers").at(0).at("Tracker"), "BLU");
  EXPECT_TRUE(mainCore->calls.empty()) << "the main core only hands over its record";
  ASSERT_EQ(runCore->calls, std::vector<std::string>{"FetchTrackerDryRunPreview"});

  api::Request req = runCore->last;
  EXPECT_EQ(req.Paths, std::vector<std::string>{"/rel"});
  EXPECT_TRUE(req.Options.Debug);
  EXPECT_TRUE(req.Options.DryRun);
  EXPECT_TRUE(req.Options.NoSeed);
  // "  WARNING " is trimmed, lowered and mapped to "warn". The same form goes to the builder of
  // the run core, as the check of runLevels shows.
  EXPECT_EQ(req.Options.RunLogLevel, "warn");
  EXPECT_EQ(req.Options.Screens, 6);
  EXPECT_EQ(req.Trackers, (std::vector<std::string>{"BLU", " blu"}));
  EXPECT_EQ(req.IgnoreDupesFor, (std::vector<std::string>{"blu", "AITHER"}));
  ASSERT_TRUE(req.DescriptionGroups.has_value());
  ASSERT_EQ(req.DescriptionGroups->size(), 1u);
  EXPECT_EQ(req.DescriptionGroups->at(0).ImageHost.AllowedHosts, std::vector<std::string>{"ptpimg"});
  EXPECT_EQ(req.TrackerQuestionnaireAnswers.at("BLU").at("q1"), "a1");
  // A tracker without answers keeps its empty entry. Were it dropped, at would throw here.
  EXPECT_TRUE(req.TrackerQuestionnaireAnswers.at("AITHER").empty());
  EXPECT_EQ(req.ExternalIDOverrides.TVDBID, 7);

  ASSERT_EQ(runCore->imported.size(), 1u);
  EXPECT_EQ(runCore->imported[0].Paths, std::vector<std::string>{"/rel"});
  EXPECT_EQ(runCore->imported[0].ExternalIDOverrides.TVDBID, 7) << "seeded under the same overrides";
  EXPECT_EQ(runLevels, std::vector<std::string>{"warn"});
  // The run core is closed once even when the run succeeds. The main core stays open, because the
  // app goes on using it.
  EXPECT_EQ(runCore->closes.load(), 1);
  EXPECT_EQ(mainCore->closes.load(), 0);
}

// Two levels are told apart: the one the run logs at and the one the request carries. With no
// level given the run takes "debug" when debug is on, else the "info" of the settings, and the
// request's stays empty. A named level wins over debug, so true with "error" gives "error" in
// both.
TEST_F(DescriptionsTest, DryRunLevelsAndEmptyCopies) {
  MakeMediaApp();
  struct Case {
    bool debug;
    const char* level;
    const char* wantRunLevel;  // what the run's logger is built at
    const char* wantOption;
  };
  const Case cases[] = {
      {false, "", "info", ""},
      {true, "", "debug", ""},
      {true, "error", "error", "error"},
      {false, " Trace", "trace", "trace"},
  };
  for (const Case& c : cases) {
    // The list grows with each build, so it is emptied to leave just the level of this case.
    runLevels.clear();
    Answer a = Call("FetchTrackerDryRun",
                    Sprintf(R"(["/rel", {}, {}, [], [], {}, [], %t, false, "%s"])", c.debug, c.level));
    ASSERT_TRUE(a.status.has_value()) << a.error();
    EXPECT_EQ(runLevels, std::vector<std::string>{c.wantRunLevel}) << c.level;
    api::Request req = runCore->last;
    EXPECT_EQ(req.Options.RunLogLevel, c.wantOption);
    EXPECT_EQ(req.Options.Debug, c.debug);
    EXPECT_TRUE(req.Options.DryRun) << "a dry run is dry whatever debug says";
    // An empty list of groups must arrive as no value, which the request can tell from a list that
    // has no entries.
    EXPECT_FALSE(req.DescriptionGroups.has_value()) << "no groups gives no list";
    EXPECT_TRUE(req.TrackerQuestionnaireAnswers.empty());
  }
  EXPECT_TRUE(runCore->imported.empty()) << "nothing cached, nothing imported";
}

// Five dry runs fail in turn, each at another point: reading the level, the preview itself, the
// import, the export and the building of the run core. Each adds one warning.
TEST_F(DescriptionsTest, DryRunFailuresAreLoggedAndCloseTheRunCore) {
  MakeMediaApp();
  Answer a = Call("FetchTrackerDryRun", R"(["/rel", {}, {}, [], [], {}, [], false, false, "verbose"])");
  EXPECT_EQ(a.error(), "gui: logging: unknown level \"verbose\"");
  // The level is checked before a run core is built, so a bad one costs no build and there is
  // nothing to close.
  EXPECT_TRUE(runLevels.empty());

  // No cached record: the run core's own dry run fails, and it is still closed.
  runCore->fail = core::MetadataNotPrepared("tracker dry-run", "/rel");
  a = Call("FetchTrackerDryRun", R"(["/rel", {}, {}, [], [], {}, [], false, false, ""])");
  // Shown as the step's note shows it: what was lost, and the step that mends it.
  EXPECT_EQ(a.error(),
            "The metadata of /rel is not prepared any more (the program was restarted or its settings saved since): "
            "preview the metadata again");
  EXPECT_EQ(runCore->closes.load(), 1);

  // Clears the previous failure, so the next error can come from the import alone. The cached flag
  // is needed too, since without a record no import takes place.
  runCore->fail = Error();
  mainCore->cached = true;
  runCore->importErr = errors::New("cache full");
  a = Call("FetchTrackerDryRun", R"(["/rel", {}, {}, [], [], {}, [], false, false, ""])");
  EXPECT_EQ(a.error(), "gui: gui shared: import prepared metadata: cache full");
  EXPECT_EQ(runCore->closes.load(), 2);
  // The single call is that of the earlier failed preview.
  EXPECT_TRUE(runCore->calls.size() == 1) << "no dry run after a failed seed";

  mainCore->exportErr = errors::New("cache locked");
  // importErr is still set, so this answer also shows that the export failed before any import was
  // tried.
  a = Call("FetchTrackerDryRun", R"(["/rel", {}, {}, [], [], {}, [], false, false, ""])");
  EXPECT_EQ(a.error(), "gui: gui shared: cache locked");

  runCoreErr = errors::New("gui: logging: create log dir: denied");
  a = Call("FetchTrackerDryRun", R"(["/rel", {}, {}, [], [], {}, [], false, false, ""])");
  // The text already starts with "gui: "; wrapping it again would double the prefix.
  EXPECT_EQ(a.error(), "gui: logging: create log dir: denied") << "the builder's error passes unchanged";

  std::vector<std::string> warns = WarnMessages();
  // An assertion, because the lines below index into the list and would read past its end if it
  // were shorter.
  ASSERT_EQ(warns.size(), 5u);
  EXPECT_EQ(warns[0], "gui: tracker dry-run blocked err=gui: logging: unknown level \"verbose\"");
  EXPECT_EQ(warns[4], "gui: tracker dry-run blocked err=gui: logging: create log dir: denied");
}

// The app is started again on a context that is already cancelled, and the dry run must notice
// this before it builds a core.
TEST_F(DescriptionsTest, DryRunCancelledRuntimeAndInputFailuresAreLoggedToo) {
  MakeMediaApp();
  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  app->startup(cancelled);
  Answer a = Call("FetchTrackerDryRun", R"(["/rel", {}, {}, [], [], {}, [], false, false, ""])");
  EXPECT_EQ(a.error(), "gui: tracker dry-run preview canceled: context canceled");
  EXPECT_TRUE(runLevels.empty());

  // The runtime is still cancelled, yet the blank path is what gets reported, so the path check
  // comes before the look at the context.
  a = Call("FetchTrackerDryRun", R"(["", {}, {}, [], [], {}, [], false, false, ""])");
  EXPECT_EQ(a.error(), "path is required");
  EXPECT_EQ(WarnMessages().size(), 2u) << "input checks are logged as well";
}

// The hook sends 200 running updates and one completion in a burst. How many get through depends
// on real time, so the test bounds the count and pins the first event and the last two.
TEST_F(DescriptionsTest, DryRunForwardsUploadProgressThrottledWithTheLastUpdateKept) {
  MakeMediaApp();
  constexpr int kUpdates = 200;
  runCore->during = [](const Context& ctx) {
    for (int i = 1; i <= kUpdates; ++i) {
      api::UploadProgressUpdate u;
      u.SourcePath = "/rel";
      u.Task = "torrent";
      u.Status = "running";
      u.CompletedPieces = i;
      u.TotalPieces = kUpdates;
      api::EmitUploadProgress(ctx, u);
    }
    api::UploadProgressUpdate done;
    done.SourcePath = "/rel";
    done.Task = "torrent";
    done.Status = "completed";
    done.Percent = 100;
    api::EmitUploadProgress(ctx, done);
    // The dry run forwards Blu-ray lines as well, on their own event.
    services::bdinfo::progressReporterFromContext(ctx)("STREAM: 1/2");
  };
  ASSERT_TRUE(Call("FetchTrackerDryRun", R"(["/rel", {}, {}, [], [], {}, [], false, false, ""])").status);

  std::vector<platform::fake::EmittedEvent> events = shell->events_named("upload:progress");
  // At least two events are needed before the index of the one before last is valid. The upper
  // bound below is 201, the case where nothing was coalesced.
  ASSERT_GE(events.size(), 2u);
  EXPECT_LE(events.size(), static_cast<size_t>(kUpdates + 1));
  json::Value first = json::Value::parse(events.front().payload);
  EXPECT_EQ(first.at("completedPieces"), 1) << "the first update goes out at once";
  json::Value last = json::Value::parse(events.back().payload);
  EXPECT_EQ(last.at("status"), "completed");
  EXPECT_EQ(last.at("percent"), 100);
  // The last running update precedes the completion, whatever was coalesced in between.
  json::Value beforeLast = json::Value::parse(events[events.size() - 2].payload);
  // Update 200 must not be lost to the completion that follows it. The page would otherwise jump
  // from an older count straight to completed.
  EXPECT_EQ(beforeLast.at("completedPieces"), kUpdates);
  EXPECT_EQ(shell->events_named("bdinfo:progress").size(), 1u);
}

// Cancel stops the running dry run of that release, and only that release's: its run core sees
// the cancellation at once and the call answers with it.
TEST_F(DescriptionsTest, CancelStopsTheReleasesRunningDryRun) {
  MakeMediaApp();
  // Hands the run's context to the test thread and marks that the run has started, so the cancel
  // cannot arrive too early. A promise takes one value, so the hook may run just once in this
  // test.
  std::promise<Context> running;
  std::atomic<bool> sawCancel{false};
  runCore->during = [&](const Context& ctx) {
    running.set_value(ctx);
    // A limit on the wait, so that a cancel that never arrives fails the checks below instead of
    // hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ctx.Done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sawCancel = ctx.Done();
    // Makes the core answer with a wrapped cancellation error. note reads fail after the hook
    // returns, so it applies to this same call.
    if (ctx.Done()) runCore->fail = Errorf("tracker dry run: %w", ctx.Err());
  };
  // The call blocks until its run ends, so it needs a thread of its own while this one sends the
  // cancels.
  std::future<Answer> answer = std::async(std::launch::async, [this] {
    return Call("FetchTrackerDryRun", R"(["/rel", {}, {}, ["BLU"], [], {}, [], false, false, ""])");
  });
  Context ctx = running.get_future().get();
  EXPECT_TRUE(Call("CancelTrackerDryRun", R"(["/other"])").status.has_value());
  EXPECT_FALSE(ctx.Done()) << "another release's cancel leaves this run alone";
  // The padded path still finds the run, which is filed under the trimmed "/rel".
  EXPECT_TRUE(Call("CancelTrackerDryRun", R"([" /rel "])").status.has_value());
  Answer a = answer.get();
  EXPECT_TRUE(sawCancel.load());
  // The user's cancel is the run's outcome, in the words its step shows, not a failure's chain.
  EXPECT_EQ(a.error(), "Dry run canceled: nothing was sent to the trackers.");
  // A cancel by the user must not be logged as a blocked dry run, unlike the failures tested
  // above.
  for (const std::string& w : WarnMessages()) EXPECT_EQ(w.find("blocked"), std::string::npos) << w;
  EXPECT_EQ(runCore->closes.load(), 1);
  // Nothing runs now: a cancel is no error, and a blank path is refused as elsewhere.
  EXPECT_TRUE(Call("CancelTrackerDryRun", R"(["/rel"])").status.has_value());
  EXPECT_EQ(Call("CancelTrackerDryRun", R"(["  "])").error(), "path is required");
}

// A clock the test moves by hand; the throttle's timer reads it from its own thread.
struct ManualClock {
  using Clock = ProgressThrottle::Clock;
  // Shared and atomic, since the functions made from this clock read it on other threads and may
  // outlive the struct. It starts at one hour, not at zero.
  std::shared_ptr<std::atomic<Clock::rep>> ticks =
      std::make_shared<std::atomic<Clock::rep>>(std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1)).count());
  // The function holds its own share of the tick count and no pointer to this struct, so it stays
  // valid on its own and sees later advances.
  std::function<Clock::time_point()> fn() const {
    auto t = ticks;
    return [t] { return Clock::time_point(Clock::duration(t->load())); };
  }
  // Can be const because it changes the shared count, not the pointer to it.
  void advance(Clock::duration d) const { *ticks += d.count(); }
};

TEST(ProgressThrottleTest, CoalescesOneKindAndKeepsOrderAcrossKinds) {
  ManualClock clock;
  std::vector<std::pair<std::string, json::Value>> sent;
  // The sink can be called from the throttle's own thread as well as from Offer and Close, so sent
  // is touched under this lock.
  std::mutex mu;
  ProgressThrottle t(
      [&](std::string_view event, const json::Value& payload) {
        std::lock_guard lock(mu);
        sent.emplace_back(std::string(event), payload);
      },
      std::chrono::milliseconds(100), clock.fn());

  // The clock stands still, so 1 goes out at once and 2 to 50 replace one another in the held
  // place, leaving 50. The offers below then send 50, hold "done" and send "o", three events in
  // all.
  for (int i = 1; i <= 50; ++i) t.Offer("e", "hash", json::Value(i));
  // A new kind pushes the held one out first.
  t.Offer("e", "done", json::Value("done"));
  // Other events have their own pace.
  t.Offer("other", "x", json::Value("o"));
  {
    // The lock lives in a block of its own: the sink takes mu too, so holding it across the next
    // Offer or Close would deadlock.
    std::lock_guard lock(mu);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].second, 1);
    EXPECT_EQ(sent[1].second, 50);
    EXPECT_EQ(sent[2], (std::pair<std::string, json::Value>{"other", "o"}));
  }
  // Moves exactly one interval of 100 ms, which is enough for the held "done" to fall due.
  clock.advance(std::chrono::milliseconds(100));
  t.Offer("e", "hash", json::Value(51));  // "done" still held: it goes first, then 51 waits
  // Closing sends what is still held, here 51, so the last update is not lost.
  t.Close();
  t.Offer("e", "hash", json::Value(99));  // ignored once closed
  std::lock_guard lock(mu);
  // Three events from before, then "done" and 51. A sixth would mean that the offer made after
  // closing got through.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3].second, "done");
  EXPECT_EQ(sent[4].second, 51);
}

}  // namespace
}  // namespace pomex::guiapp
