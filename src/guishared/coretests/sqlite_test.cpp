#include <gtest/gtest.h>

#include <filesystem>

#include "core/core.h"
#include "core/test_fakes.h"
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
  struct Run {
    Journal journal;
    std::shared_ptr<FakeTrackers> trackers = std::make_shared<FakeTrackers>(&journal);
    std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
    std::shared_ptr<Core> core;
  };
  auto start = [&](Run& run) {
    api::PreparationDescription built;
    built.GroupKey = key;
    built.Trackers = {"BLU", "AITHER"};
    built.Description = "[b]Built[/b]";
    run.trackers->preparation.Descriptions = {built};
    run.trackers->summary.Uploaded = 1;
    api::PreparedMetadata prepared;
    prepared.SourcePath = release.string();
    run.metadata->preparedRecord = prepared;
    CoreOptions opts;
    opts.Config = ConfigFrom(ValidSettings(root.Root()));
    opts.Factory = RealFactory();
    opts.Services.Trackers = run.trackers;
    opts.Services.Metadata = run.metadata;
    opts.Services.Clients = std::make_shared<FakeClients>(&run.journal);
    auto core = NewWithContext(Context::Background(), opts);
    ASSERT_TRUE(core) << core.error().Message();
    run.core = *core;
    // The metadata preview of this run.
    run.core->storeDupeCacheEntry(release.string(), prepared, {}, "", true);
  };
  {
    Run first;
    ASSERT_NO_FATAL_FAILURE(start(first));
    auto req = request();
    req.DescriptionOverrideGroup = key;
    auto saved = first.core->SaveDescriptionOverride(ctx, req, "  " + mine + "  ");
    ASSERT_TRUE(saved) << saved.error().Message();
    EXPECT_TRUE(saved->HasOverride);
    EXPECT_TRUE(first.core->Close());
  }

  Run later;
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
