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

}  // namespace
}  // namespace pomex::guishared::coretests
