#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "core/core.h"
#include "core/test_fakes.h"
#include "db/repository.h"
#include "db/sqlite.h"
#include "guishared/coretests/test_wiring.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;

// A core over the real SQLite repository it opens itself in a temporary data root.
TEST(SQLiteCoreTest, OpensOwnsAndClosesTheDatabase) {
  testing::TempDataRoot root;
  CoreOptions opts;
  opts.Config = ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = RealFactory();
  auto core = NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(core) << core.error().Message();
  EXPECT_TRUE((*core)->ownsRepository());
  EXPECT_TRUE(std::filesystem::exists(root.DBPath()));
  Context ctx;
  // The selection is stored in the database the core opened and found again under another
  // spelling of the same folder.
  auto st = (*core)->SavePlaylistSelection(ctx, (root.Root() / "Disc/").string(), {"00800.mpls"}, false);
  ASSERT_TRUE(st) << st.error().Message();
  auto sel = (*core)->LoadPlaylistSelection(ctx, (root.Root() / "./Disc").string());
  ASSERT_TRUE(sel) << sel.error().Message();
  EXPECT_EQ(sel->SelectedPlaylists, (std::vector<std::string>{"00800.mpls"}));
  EXPECT_TRUE((*core)->Close());
}

// Another playlist chosen drops the frames and the final choice made of the one before, but not
// the image host's links: a link is of its picture's bytes, and the playlist chosen again captures
// those bytes again, which the host is then not sent.
TEST(SQLiteCoreTest, AnotherPlaylistChosenKeepsTheImageHostsLinks) {
  testing::TempDataRoot root;
  Context ctx;
  auto repo = db::OpenContext(ctx, (root.Root() / "links.sqlite").string());
  ASSERT_TRUE(repo) << repo.error().Message();
  ASSERT_TRUE((*repo)->MigrateContext(ctx));
  CoreOptions opts;
  opts.Config = ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = RealFactory();
  opts.Repository = *repo;
  auto core = NewWithContext(ctx, opts);
  ASSERT_TRUE(core) << core.error().Message();
  const std::string disc = (root.Root() / "Disc").string();
  ASSERT_TRUE((*core)->SavePlaylistSelection(ctx, disc, {"00000.mpls"}, false));
  api::UploadedImageLink link;
  link.SourcePath = disc;
  link.ImagePath = disc + ".shots/frame-01.png";
  link.Host = "pixhost";
  link.UsageScope = "global";
  link.ImgURL = "https://img.example/frame-01.png";
  link.ImageDigest = "digest of the frame";
  ASSERT_TRUE((*repo)->SaveUploadedImages(ctx, disc, "pixhost", {link}));
  ASSERT_TRUE((*repo)->SaveFinalSelections(ctx, disc, {{disc, link.ImagePath, 0, "final", Time::Now()}}));
  for (const char* chosen : {"00001.mpls", "00000.mpls"}) {
    // The frame itself is of the playlist chosen before, and goes with it; its link stays.
    ASSERT_TRUE((*repo)->SaveScreenshot(ctx, {disc, link.ImagePath, 1.5, 36, 1920, 1080, "final", Time::Now()}));
    ASSERT_TRUE((*core)->SavePlaylistSelection(ctx, disc, {chosen}, false));
    auto finals = (*repo)->ListFinalSelections(ctx, disc);
    ASSERT_TRUE(finals);
    EXPECT_TRUE(finals->empty()) << chosen;
    auto links = (*repo)->ListUploadedImagesByPath(ctx, disc);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 1u) << chosen;
    EXPECT_EQ(links->at(0).ImgURL, link.ImgURL);
    auto shots = (*repo)->ListScreenshotsByPath(ctx, disc);
    ASSERT_TRUE(shots);
    EXPECT_TRUE(shots->empty()) << chosen;
  }
  EXPECT_TRUE((*core)->Close());
}

TEST(SQLiteCoreTest, PreparedUploadStoresTheInfoHashOnTheStoredRow) {
  testing::TempDataRoot root;
  Journal journal;
  auto trackers = std::make_shared<FakeTrackers>(&journal);
  auto clients = std::make_shared<FakeClients>(&journal);
  auto metadata = std::make_shared<FakeMetadata>(&journal);
  trackers->summary.Uploaded = 1;
  trackers->summary.UploadedTorrents = {api::UploadedTorrent{"BLU", "1", "https://blu/dl/1", "", ""}};
  CoreOptions opts;
  opts.Config = ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = RealFactory();
  opts.Services.Trackers = trackers;
  opts.Services.Clients = clients;
  opts.Services.Metadata = metadata;
  auto core = NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(core) << core.error().Message();
  auto release = root.Root().parent_path() / "media" / "Rel.2020";
  WriteFile(release / "Rel.2020.mkv", 200000);
  Context ctx;
  api::FileMetadata row;
  row.Path = release.string();
  row.Title = "Rel";
  ASSERT_TRUE((*core)->repository()->Save(ctx, row));
  api::PreparedMetadata meta;
  meta.SourcePath = release.string();
  (*core)->storeDupeCacheEntry(release.string(), meta, {}, "", true);
  api::Request req;
  req.Paths = {release.string()};
  req.Trackers = {"BLU"};
  auto res = (*core)->RunUploadPrepared(ctx, req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->UploadedCount, 1);
  auto stored = (*core)->repository()->GetByPath(ctx, release.string());
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->Title, "Rel");
  EXPECT_EQ(stored->InfoHash.size(), 40u);
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"metadata.refresh", "trackers.upload", "clients.inject BLU"}));
  EXPECT_TRUE((*core)->Close());
}

// A core over the data root's database with fake services, the given descriptions built for
// any trackers, and the release's metadata preview cached.
struct DescriptionRun {
  Journal journal;
  std::shared_ptr<FakeTrackers> trackers = std::make_shared<FakeTrackers>(&journal);
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<Core> core;
  api::PreparedMetadata prepared;

  // The trackers chosen anew: the service builds these groups, the metadata preview runs again.
  void choose(std::vector<api::PreparationDescription> built) {
    trackers->preparation.Descriptions = std::move(built);
    core->storeDupeCacheEntry(prepared.SourcePath, prepared, {}, "", true);
  }
};

void startDescriptionRun(DescriptionRun& run, const testing::TempDataRoot& root, const std::filesystem::path& release,
                         std::vector<api::PreparationDescription> built) {
  run.trackers->summary.Uploaded = 1;
  run.prepared.SourcePath = release.string();
  run.metadata->preparedRecord = run.prepared;
  CoreOptions opts;
  opts.Config = ConfigFrom(ValidSettings(root.Root()));
  opts.Factory = RealFactory();
  opts.Services.Trackers = run.trackers;
  opts.Services.Metadata = run.metadata;
  opts.Services.Clients = std::make_shared<FakeClients>(&run.journal);
  auto core = NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(core) << core.error().Message();
  run.core = *core;
  run.choose(std::move(built));
}

// The release the description runs work on, written under the data root's parent.
std::filesystem::path writeRelease(const testing::TempDataRoot& root) {
  auto release = root.Root().parent_path() / "media" / "Rel.2020";
  WriteFile(release / "Rel.2020.mkv", 200000);
  return release;
}

api::Request guiRequest(const std::filesystem::path& release, std::vector<std::string> trackers,
                        std::string group = "") {
  api::Request r;
  r.Paths = {release.string()};
  r.Mode = "gui";
  r.Trackers = std::move(trackers);
  r.DescriptionOverrideGroup = std::move(group);
  return r;
}

api::PreparationDescription builtFor(std::string key, std::vector<std::string> trackers, std::string text) {
  api::PreparationDescription d;
  d.GroupKey = std::move(key);
  d.Trackers = std::move(trackers);
  d.Description = std::move(text);
  return d;
}

// A description the user saved is kept with the trackers it was saved for. It is used for a group
// of exactly those trackers, whatever its image host; a group of other trackers, or of more, only
// offers it, and its dry run and upload never carry it until the user uses it there.
TEST(SQLiteCoreTest, ASavedDescriptionGoesOnlyToTheTrackersItWasSavedFor) {
  testing::TempDataRoot root;
  const auto release = writeRelease(root);
  const std::string built = "[b]Built[/b]";
  const std::string mine = "[b]Mine, for AITHER[/b]";
  Context ctx;
  auto request = [&](std::vector<std::string> trackers, std::string group = "") {
    return guiRequest(release, std::move(trackers), std::move(group));
  };
  using Names = std::vector<std::string>;
  DescriptionRun run;
  ASSERT_NO_FATAL_FAILURE(startDescriptionRun(run, root, release, {builtFor("unit3d", {"AITHER"}, built)}));
  ASSERT_TRUE(run.core->SaveDescriptionOverride(ctx, request({"AITHER"}, "unit3d"), mine));

  // What the step shows of the one group, and what the dry run and the upload carry.
  auto shown = [&](const Names& trackers) {
    auto p = run.core->FetchDescriptionBuilderPreview(ctx, request(trackers));
    EXPECT_TRUE(p) << p.error().Message();
    EXPECT_EQ(p.value_or(api::DescriptionBuilderPreview{}).Groups.size(), 1u);
    return p && !p->Groups.empty() ? p->Groups[0] : api::DescriptionBuilderGroup{};
  };
  auto sent = [&](const Names& trackers) {
    auto dry = run.core->FetchTrackerDryRunPreview(ctx, request(trackers));
    EXPECT_TRUE(dry) << dry.error().Message();
    auto up = run.core->RunUploadPrepared(ctx, request(trackers));
    EXPECT_TRUE(up) << up.error().Message();
    std::vector<std::string> texts;
    for (const auto* m : {&run.trackers->dryRunMeta, &run.trackers->uploaded}) {
      for (const auto& g : m->DescriptionGroups) texts.push_back(g.Description);
    }
    return texts;
  };

  // LDU alone, in a group of the same key: not LDU's, offered as saved for AITHER.
  run.choose({builtFor("unit3d", {"LDU"}, built)});
  auto ldu = shown({"LDU"});
  EXPECT_EQ(ldu.Description, built);
  EXPECT_FALSE(ldu.HasOverride);
  ASSERT_EQ(ldu.OtherEdits.size(), 1u);
  EXPECT_EQ(ldu.OtherEdits[0].Trackers, Names{"AITHER"});
  EXPECT_EQ(ldu.OtherEdits[0].Description, mine);
  EXPECT_EQ(sent({"LDU"}), (Names{built, built}));

  // The selection grown: AITHER shares its group with LDU, under the key that names both.
  const std::string shared = "unit3d|aither+ldu|global";
  run.choose({builtFor(shared, {"AITHER", "LDU"}, built)});
  auto both = shown({"AITHER", "LDU"});
  EXPECT_EQ(both.Description, built);
  ASSERT_EQ(both.OtherEdits.size(), 1u);
  EXPECT_EQ(both.OtherEdits[0].Trackers, Names{"AITHER"});
  EXPECT_EQ(sent({"AITHER", "LDU"}), (Names{built, built}));
  // The one action: the edit used for this group, which now carries it; nothing more to offer.
  auto used = run.core->SaveDescriptionOverride(ctx, request(both.Trackers, both.GroupKey), both.OtherEdits[0].Description);
  ASSERT_TRUE(used) << used.error().Message();
  both = shown({"AITHER", "LDU"});
  EXPECT_EQ(both.Description, mine);
  EXPECT_TRUE(both.HasOverride);
  EXPECT_TRUE(both.OtherEdits.empty());
  EXPECT_EQ(sent({"AITHER", "LDU"}), (Names{mine, mine}));

  // AITHER alone again, its pictures on another host: its own edit is its text.
  run.choose({builtFor("unit3d|imgbox|global", {"AITHER"}, built)});
  auto aither = shown({"AITHER"});
  EXPECT_EQ(aither.Description, mine);
  EXPECT_TRUE(aither.HasOverride);
  EXPECT_EQ(sent({"AITHER"}), (Names{mine, mine}));

  // Back to the built text for AITHER alone: the edit shared with LDU stays, offered.
  auto reset = run.core->SaveDescriptionOverride(ctx, request({"AITHER"}, "unit3d|imgbox|global"), " ");
  ASSERT_TRUE(reset) << reset.error().Message();
  EXPECT_EQ(reset->Description, built);
  ASSERT_EQ(reset->OtherEdits.size(), 1u);
  EXPECT_EQ(reset->OtherEdits[0].Trackers, (Names{"AITHER", "LDU"}));
  EXPECT_EQ(sent({"AITHER"}), (Names{built, built}));

  // Chosen without AITHER or LDU, the edit is not shown on a group but said to be kept.
  run.choose({builtFor("ptp", {"PTP"}, "[b]PTP[/b]")});
  auto ptp = run.core->FetchDescriptionBuilderPreview(ctx, request({"PTP"}));
  ASSERT_TRUE(ptp) << ptp.error().Message();
  ASSERT_EQ(ptp->UnusedEdits.size(), 1u);
  EXPECT_EQ(ptp->UnusedEdits[0].Trackers, (Names{"AITHER", "LDU"}));
  EXPECT_TRUE(run.core->Close());
}

// An edit stored before the trackers were kept with it is used only where its key names its
// trackers; one kept under a key of several trackers' kind ("unit3d") is offered, never used.
TEST(SQLiteCoreTest, AnEditStoredWithoutItsTrackersIsUsedOnlyWhereItsKeyNamesThem) {
  testing::TempDataRoot root;
  const auto release = writeRelease(root);
  Context ctx;
  DescriptionRun run;
  ASSERT_NO_FATAL_FAILURE(startDescriptionRun(
      run, root, release, {builtFor("unit3d", {"AITHER"}, "built A"), builtFor("ptp", {"PTP"}, "built P")}));
  for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{{"unit3d", "old A"}, {"ptp", "old P"}}) {
    ASSERT_TRUE(run.core->repository()->SaveDescriptionOverride(ctx, {release.string(), key, text, Time(), {}}));
  }
  auto p = run.core->FetchDescriptionBuilderPreview(ctx, guiRequest(release, {"AITHER", "PTP"}));
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(p->Groups.size(), 2u);
  EXPECT_EQ(p->Groups[0].Description, "built A");
  ASSERT_EQ(p->Groups[0].OtherEdits.size(), 1u);
  EXPECT_TRUE(p->Groups[0].OtherEdits[0].Trackers.empty()) << "saved for trackers no longer known";
  EXPECT_EQ(p->Groups[1].Description, "old P");
  EXPECT_TRUE(p->Groups[1].HasOverride);
  EXPECT_TRUE(run.core->Close());
}

// The database of the data root as the build before edits kept their trackers left it, with
// these edits (group key, text) of the release.
void writeDatabaseBeforeEditTrackers(const testing::TempDataRoot& root, const std::filesystem::path& release,
                                     const std::vector<std::pair<std::string, std::string>>& edits) {
  Context ctx;
  auto repo = db::OpenContext(ctx, root.DBPath().string());
  ASSERT_TRUE(repo) << repo.error().Message();
  ASSERT_TRUE((*repo)->MigrateContext(ctx));
  {
    auto conn = (*repo)->RawDB()->Acquire(ctx);
    ASSERT_TRUE(conn) << conn.error().Message();
    for (std::string_view sql : {
             "DELETE FROM schema_migrations WHERE id IN ('2026_12_add_description_override_trackers', "
             "'2026_12_add_dropped_description_edits', '2026_12_add_upload_record_answered', "
             "'2026_12_add_release_step_results', '2026_12_add_file_metadata_release_cut', "
             "'2026_12_add_release_step_inputs', '2026_12_add_upload_record_clients', "
             "'2026_12_add_uploaded_image_digest', '2026_12_add_upload_record_client_reason', "
             "'2026_12_add_upload_record_torrent_path', '2026_12_add_upload_record_torrent_url')",
             "DROP TABLE release_step_results",
             "DROP TABLE dropped_description_edits",
             "DROP TABLE description_overrides",
             "CREATE TABLE description_overrides (source_path TEXT NOT NULL, group_key TEXT NOT NULL DEFAULT '', "
             "description TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL, PRIMARY KEY (source_path, group_key))",
         }) {
      ASSERT_TRUE(conn->Exec(ctx, sql)) << sql;
    }
    for (const auto& [key, text] : edits) {
      ASSERT_TRUE(conn->Exec(ctx, "INSERT INTO description_overrides VALUES (?, ?, ?, '2020-01-01T00:00:00Z')",
                             {release.string(), key, text}));
    }
  }
  ASSERT_TRUE((*repo)->Close());
}

// An edit saved before edits kept their trackers stands, once migrated, for the trackers its key
// names. Saved again for them, it is replaced; reset, it is gone for good: no later preview brings
// the earlier text back. An earlier edit of other trackers stays.
TEST(SQLiteCoreTest, AnEditFromBeforeTheTrackersWereKeptIsReplacedAndResetForGood) {
  testing::TempDataRoot root;
  const auto release = writeRelease(root);
  ASSERT_NO_FATAL_FAILURE(writeDatabaseBeforeEditTrackers(root, release, {{"ptp", "old P"}, {"btn", "old B"}}));
  Context ctx;
  DescriptionRun run;
  ASSERT_NO_FATAL_FAILURE(
      startDescriptionRun(run, root, release, {builtFor("ptp", {"PTP"}, "built P"), builtFor("btn", {"BTN"}, "built B")}));
  auto shown = [&](const std::string& tracker) -> std::string {
    auto p = run.core->FetchDescriptionBuilderPreview(ctx, guiRequest(release, {"PTP", "BTN"}));
    if (!p) return "error: " + p.error().Message();
    for (const auto& g : p->Groups)
      if (g.Trackers == std::vector<std::string>{tracker}) return g.Description;
    return "no group";
  };
  ASSERT_EQ(shown("PTP"), "old P") << "the migrated edit is the group's";
  ASSERT_EQ(shown("BTN"), "old B");

  ASSERT_TRUE(run.core->SaveDescriptionOverride(ctx, guiRequest(release, {"PTP"}, "ptp"), "new P"));
  EXPECT_EQ(shown("PTP"), "new P");
  auto reset = run.core->SaveDescriptionOverride(ctx, guiRequest(release, {"PTP"}, "ptp"), " ");
  ASSERT_TRUE(reset) << reset.error().Message();
  EXPECT_EQ(shown("PTP"), "built P");
  EXPECT_EQ(shown("BTN"), "old B");
  // Reset alone, with no save before it.
  ASSERT_TRUE(run.core->SaveDescriptionOverride(ctx, guiRequest(release, {"BTN"}, "btn"), ""));
  EXPECT_EQ(shown("BTN"), "built B");
  auto rows = run.core->repository()->ListDescriptionOverridesByPath(ctx, release.string());
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_TRUE(rows->empty()) << rows->size();
  EXPECT_TRUE(run.core->Close());
}

// A metadata preview with the ids the stored facts were made with keeps them and the user's edit;
// other ids drop both, and the Description step is told which edit went and why.
TEST(SQLiteCoreTest, TheSameIDsKeepASavedDescriptionAndOtherIDsDropItSayingSo) {
  testing::TempDataRoot root;
  const auto release = writeRelease(root);
  Context ctx;
  DescriptionRun run;
  ASSERT_NO_FATAL_FAILURE(startDescriptionRun(run, root, release, {builtFor("unit3d", {"AITHER"}, "built")}));
  auto& repo = *run.core->repository();
  api::ExternalIDs ids;
  ids.SourcePath = release.string();
  ids.TMDBID = 603;
  ids.IMDBID = 133093;
  ASSERT_TRUE(repo.SaveExternalIDs(ctx, ids));
  const api::Request r = guiRequest(release, {"AITHER"}, "unit3d");
  ASSERT_TRUE(run.core->SaveDescriptionOverride(ctx, r, "mine"));
  auto edits = [&] { return repo.ListDescriptionOverridesByPath(ctx, release.string()).value_or(std::vector<api::DescriptionOverride>{}).size(); };
  auto dropped = [&] {
    auto p = run.core->FetchDescriptionBuilderPreview(ctx, r);
    EXPECT_TRUE(p) << p.error().Message();
    return p ? p->DroppedEdits : std::vector<api::DescriptionEditNote>{};
  };

  for (int64_t tmdb : {603, 603}) {
    auto again = r;
    again.ExternalIDOverrides.TMDBID = tmdb;
    again.ExternalIDOverrides.IMDBID = 133093;
    auto m = run.core->FetchMetadataPreview(ctx, again);
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(edits(), 1u);
    EXPECT_TRUE(dropped().empty());
  }

  auto other = r;
  other.ExternalIDOverrides.TMDBID = 550;
  auto m = run.core->FetchMetadataPreview(ctx, other);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(edits(), 0u);
  auto notes = dropped();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Trackers, std::vector<std::string>{"AITHER"});
  EXPECT_EQ(notes[0].Description, "mine");
  EXPECT_EQ(notes[0].Reason, "TMDB 603 → 550");
  // A new edit is the user's answer: the note is done.
  ASSERT_TRUE(run.core->SaveDescriptionOverride(ctx, r, "mine again"));
  EXPECT_TRUE(dropped().empty());
  EXPECT_TRUE(run.core->Close());
}

// The note of an edit dropped with the old title's facts is kept with the release: a later core
// (a settings save builds one, a restart another) says it, a purge for other ids with no edit
// left keeps it, and it ends when the user saves an edit or deletes the release.
TEST(SQLiteCoreTest, TheNoteOfADroppedEditOutlivesTheCoreUntilTheUserActs) {
  testing::TempDataRoot root;
  const auto release = writeRelease(root);
  using Names = std::vector<std::string>;
  Context ctx;
  const api::Request r = guiRequest(release, {"AITHER"}, "unit3d");
  auto start = [&](DescriptionRun& run) {
    ASSERT_NO_FATAL_FAILURE(startDescriptionRun(run, root, release, {builtFor("unit3d", {"AITHER"}, "built")}));
  };
  // Other ids previewed than those the stored facts were made with.
  auto preview = [&](Core& on, int64_t tmdb) {
    api::ExternalIDs ids;
    ids.SourcePath = release.string();
    ids.TMDBID = 603;
    ASSERT_TRUE(on.repository()->SaveExternalIDs(ctx, ids));
    auto other = r;
    other.ExternalIDOverrides.TMDBID = tmdb;
    auto m = on.FetchMetadataPreview(ctx, other);
    ASSERT_TRUE(m) << m.error().Message();
  };
  auto dropped = [&](Core& on) {
    auto p = on.FetchDescriptionBuilderPreview(ctx, r);
    EXPECT_TRUE(p) << p.error().Message();
    Names out;
    for (const auto& n : p ? p->DroppedEdits : std::vector<api::DescriptionEditNote>{}) {
      // Shown as the preview shows it.
      EXPECT_EQ(n.DescriptionHTML, on.RenderDescription(ctx, n.Description).value_or("?"));
      EXPECT_NE(n.DescriptionHTML.find("<b>"), std::string::npos) << n.DescriptionHTML;
      out.push_back(n.Description + " for " + strings::Join(n.Trackers, "+") + " (" + n.Reason + ")");
    }
    return out;
  };
  const Names note{"[b]mine[/b] for AITHER (TMDB 603 → 550)"};
  {
    DescriptionRun first;
    ASSERT_NO_FATAL_FAILURE(start(first));
    ASSERT_TRUE(first.core->SaveDescriptionOverride(ctx, r, "[b]mine[/b]"));
    ASSERT_NO_FATAL_FAILURE(preview(*first.core, 550));
    EXPECT_EQ(dropped(*first.core), note);
    EXPECT_TRUE(first.core->Close());
  }
  DescriptionRun later;
  ASSERT_NO_FATAL_FAILURE(start(later));
  EXPECT_EQ(dropped(*later.core), note);
  // No edit left to drop: the note of the one that was stays.
  ASSERT_NO_FATAL_FAILURE(preview(*later.core, 551));
  EXPECT_EQ(dropped(*later.core), note);

  // The user's new edit is the answer; dropped in its turn, it is the one said.
  ASSERT_TRUE(later.core->SaveDescriptionOverride(ctx, r, "[b]again[/b]"));
  EXPECT_TRUE(dropped(*later.core).empty());
  ASSERT_NO_FATAL_FAILURE(preview(*later.core, 552));
  EXPECT_EQ(dropped(*later.core), Names{"[b]again[/b] for AITHER (TMDB 603 → 552)"});
  // Using the built text is an answer too.
  ASSERT_TRUE(later.core->SaveDescriptionOverride(ctx, r, " "));
  EXPECT_TRUE(dropped(*later.core).empty());

  // Deleting the release from the history takes the note with it.
  ASSERT_TRUE(later.core->SaveDescriptionOverride(ctx, r, "[b]last[/b]"));
  ASSERT_NO_FATAL_FAILURE(preview(*later.core, 553));
  ASSERT_EQ(dropped(*later.core).size(), 1u);
  ASSERT_TRUE(later.core->repository()->PurgeContentData(ctx, release.string()));
  EXPECT_TRUE(later.core->repository()->ListDroppedDescriptionEdits(ctx, release.string())->empty());
  EXPECT_TRUE(later.core->Close());
}

// A description the user saved is the group's text in a later run of the program, in the
// description step, the dry run and the upload, whatever groups a request carries, until the
// user resets it.
TEST(SQLiteCoreTest, ASavedDescriptionOutlivesTheCoreUntilItIsReset) {
  testing::TempDataRoot root;
  auto release = root.Root().parent_path() / "media" / "Rel.2020";
  WriteFile(release / "Rel.2020.mkv", 200000);
  const std::string key = "unit3d|ptpimg|global";
  const std::string mine = "[b]Mine[/b] <br>\n[url=https://site.example/t/1]link[/url]";
  Context ctx;
  auto request = [&] {
    api::Request r;
    r.Paths = {release.string()};
    r.Mode = "gui";
    r.Trackers = {"BLU", "AITHER"};
    return r;
  };
  auto start = [&](DescriptionRun& run) {
    api::PreparationDescription built;
    built.GroupKey = key;
    built.Trackers = {"BLU", "AITHER"};
    built.Description = "[b]Built[/b]";
    ASSERT_NO_FATAL_FAILURE(startDescriptionRun(run, root, release, {built}));
  };
  {
    DescriptionRun first;
    ASSERT_NO_FATAL_FAILURE(start(first));
    auto req = request();
    req.DescriptionOverrideGroup = key;
    auto saved = first.core->SaveDescriptionOverride(ctx, req, "  " + mine + "  ");
    ASSERT_TRUE(saved) << saved.error().Message();
    EXPECT_TRUE(saved->HasOverride);
    EXPECT_TRUE(first.core->Close());
  }

  DescriptionRun later;
  ASSERT_NO_FATAL_FAILURE(start(later));
  auto preview = later.core->FetchDescriptionBuilderPreview(ctx, request());
  ASSERT_TRUE(preview) << preview.error().Message();
  ASSERT_EQ(preview->Groups.size(), 1u);
  const auto& g = preview->Groups[0];
  EXPECT_EQ(g.Description, mine);
  EXPECT_EQ(g.RawDescription, mine);
  EXPECT_TRUE(g.HasOverride);
  // The preview renders the BBCode; the tag in it is shown as text.
  EXPECT_NE(g.DescriptionHTML.find("<b>Mine</b>"), std::string::npos) << g.DescriptionHTML;
  EXPECT_NE(g.DescriptionHTML.find(R"(<a href="https://site.example/t/1")"), std::string::npos) << g.DescriptionHTML;
  EXPECT_NE(g.DescriptionHTML.find("&lt;br&gt;"), std::string::npos) << g.DescriptionHTML;

  auto dry = later.core->FetchTrackerDryRunPreview(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  ASSERT_EQ(later.trackers->dryRunMeta.DescriptionGroups.size(), 1u);
  EXPECT_EQ(later.trackers->dryRunMeta.DescriptionGroups[0].Description, mine);

  // A request carrying the groups as they were built before the edit still uploads the edit.
  auto up = request();
  api::DescriptionBuilderGroup stale;
  stale.GroupKey = key;
  stale.Trackers = {"BLU", "AITHER"};
  stale.Description = stale.RawDescription = "[b]Built[/b]";
  up.DescriptionGroups = std::vector<api::DescriptionBuilderGroup>{stale};
  auto uploaded = later.core->RunUploadPrepared(ctx, up);
  ASSERT_TRUE(uploaded) << uploaded.error().Message();
  ASSERT_EQ(later.trackers->uploaded.DescriptionGroups.size(), 1u);
  EXPECT_EQ(later.trackers->uploaded.DescriptionGroups[0].Description, mine);
  EXPECT_TRUE(later.trackers->uploaded.DescriptionGroups[0].HasOverride);

  // Reset: the built text comes back, unmarked, in the step and in the next upload.
  auto reset = request();
  reset.DescriptionOverrideGroup = key;
  auto back = later.core->SaveDescriptionOverride(ctx, reset, " ");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Description, "[b]Built[/b]");
  EXPECT_FALSE(back->HasOverride);
  uploaded = later.core->RunUploadPrepared(ctx, request());
  ASSERT_TRUE(uploaded) << uploaded.error().Message();
  ASSERT_EQ(later.trackers->uploaded.DescriptionGroups.size(), 1u);
  EXPECT_EQ(later.trackers->uploaded.DescriptionGroups[0].Description, "[b]Built[/b]");
  EXPECT_FALSE(later.trackers->uploaded.DescriptionGroups[0].HasOverride);
  EXPECT_TRUE(later.core->Close());
}

}  // namespace
}  // namespace pomex::guishared::coretests
