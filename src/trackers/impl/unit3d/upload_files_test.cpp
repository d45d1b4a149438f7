// Where the UNIT3D upload finds its report text, torrent and NFO.
#include "trackers/impl/unit3d/upload_files.h"

#include <gtest/gtest.h>

#include <optional>

#include <filesystem>

#include "paths/release.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::unit3d {
namespace {

namespace fs = std::filesystem;

struct filesFixture {
  testing::TempDir dir;
  api::NopLogger log;
  std::string db = dir.Join("db.sqlite").string();
  // The release working folder <root>/tmp/<folder>.
  fs::path workingFolder(const api::PreparedMetadata& meta) const {
    return dir.Join("tmp") / paths::ReleaseTempBase(meta.SourcePath, meta);
  }
};

TEST(Unit3DFilesTest, TorrentCandidatesFallThroughInOrder) {
  filesFixture fx;
  api::PreparedMetadata meta;
  meta.TorrentPath = fx.dir.Join("gone/[blu].rel.torrent").string();
  meta.ClientTorrentPath = fx.dir.Join("gone/client.torrent").string();
  meta.SourcePath = fx.dir.WriteFile("src/Rel.TORRENT", "d4:infodee").string();
  auto got = resolveTorrentPath(fx.db, fx.log, meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, meta.SourcePath);

  meta.ClientTorrentPath = "  " + fx.dir.WriteFile("client/c.torrent", "d4:infodee").string() + " ";
  got = resolveTorrentPath(fx.db, fx.log, meta);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, fx.dir.Join("client/c.torrent").string());

  // A folder is no torrent file; the working folder's release torrent is the last resort.
  meta.ClientTorrentPath = "";
  fs::create_directories(fx.dir.Join("src/Folder.torrent"));
  meta.SourcePath = fx.dir.Join("src/Folder.torrent").string();
  fs::path temp = fx.workingFolder(meta) / (paths::ReleaseTempBase(meta.SourcePath, meta) + ".torrent");
  got = resolveTorrentPath(fx.db, fx.log, meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: unit3d torrent file not found");
  fs::create_directories(temp.parent_path());
  fx.dir.WriteFile(fs::relative(temp, fx.dir.Path()).string(), "d4:infodee");
  got = resolveTorrentPath(fx.db, fx.log, meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, temp.string());

  // Without a source path the working folder is not searched.
  meta.SourcePath = "";
  got = resolveTorrentPath(fx.db, fx.log, meta);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: unit3d torrent file not found");
}

TEST(Unit3DFilesTest, NFOIsTheSceneFileElseTheFirstInTheWorkingFolder) {
  filesFixture fx;
  api::PreparedMetadata meta;
  meta.SourcePath = fx.dir.WriteFile("media/Rel.mkv", "v").string();
  EXPECT_EQ(resolveNFOPath(fx.db, meta), "");

  fs::path folder = fx.workingFolder(meta);
  fs::create_directories(folder / "a.nfo");
  fx.dir.WriteFile(fs::relative(folder / "c.nfo", fx.dir.Path()).string(), "c");
  fx.dir.WriteFile(fs::relative(folder / "b.NFO", fx.dir.Path()).string(), "b");
  meta.SceneNFOPath = fx.dir.Join("media/gone.nfo").string();
  EXPECT_EQ(resolveNFOPath(fx.db, meta), (folder / "b.NFO").string());

  meta.SceneNFOPath = fx.dir.WriteFile("media/scene.nfo", "s").string();
  EXPECT_EQ(resolveNFOPath(fx.db, meta), meta.SceneNFOPath);
  meta.SceneNFOPath = "";
  EXPECT_EQ(resolveNFOPath("", meta), "");
}

TEST(Unit3DFilesTest, DiscsSendBDInfoOthersTheirDarodIrar) {
  filesFixture fx;
  api::PreparedMetadata bd;
  bd.SourcePath = fx.dir.Join("media/DISC").string();
  fs::create_directories(bd.SourcePath);
  bd.DiscType = "BDMV";
  api::PlaylistInfo pl;
  pl.File = "00800.mpls";
  bd.SelectedBDMVPlaylists = {pl};
  std::string summary = paths::BDMVSummaryPath(fx.workingFolder(bd).string(), "00800.mpls");
  fs::create_directories(fs::path(summary).parent_path());
  fx.dir.WriteFile(fs::relative(summary, fx.dir.Path()).string(), "Disc Title: X\n");
  auto got = loadUnit3DMedia(fx.db, fx.log, bd);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->bdinfo, "Disc Title: X\n");
  EXPECT_EQ(got->darodirar, "");

  // A DVD has no summary: its DarodIrar text is sent.
  api::PreparedMetadata dvd;
  dvd.SourcePath = fx.dir.Join("media/DVD").string();
  dvd.DiscType = "DVD";
  dvd.DarodIrarTextPath = fx.dir.WriteFile("reports/dvd.txt", "VOB report").string();
  got = loadUnit3DMedia(fx.db, fx.log, dvd);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->darodirar, "VOB report");
  EXPECT_EQ(got->bdinfo, "");

  dvd.DarodIrarTextPath = fx.dir.Join("reports/missing.txt").string();
  got = loadUnit3DMedia(fx.db, fx.log, dvd);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message().rfind("trackers: unit3d darodirar: trackers: UNIT3D read text file: ", 0), 0u)
      << got.error().Message();
}

TEST(Unit3DFilesTest, BodyCarriesTheFieldsTorrentAndNFO) {
  filesFixture fx;
  UploadRequest req;
  req.AppConfig.MainSettings.DBPath = fx.db;
  req.Meta.SourcePath = fx.dir.WriteFile("media/Rel.mkv", "v").string();
  req.Meta.TorrentPath = fx.dir.WriteFile("t/[blu].Rel.torrent", "TORRENTBYTES").string();
  req.Meta.SceneNFOPath = fx.dir.WriteFile("media/Rel.nfo", "NFOBYTES").string();
  auto files = buildUnit3DUploadFiles(fx.log, req);
  ASSERT_TRUE(files) << files.error().Message();
  commonhttp::FormFields fields;
  fields.Add("name", "Rel").Add("empty", "");
  auto body = commonhttp::BuildMultipartForm(fields, *files);
  ASSERT_TRUE(body) << body.error().Message();
  auto got = std::optional<commonhttp::MultipartPayload>({body->Encode(), body->ContentType()});
  EXPECT_EQ(got->contentType.rfind("multipart/form-data; boundary=", 0), 0u);
  for (std::string_view piece :
       {"name=\"name\"\r\n\r\nRel\r\n", "name=\"empty\"\r\n\r\n\r\n",
        "name=\"torrent\"; filename=\"[blu].Rel.torrent\"\r\nContent-Type: application/octet-stream\r\n\r\nTORRENTBYTES",
        "name=\"nfo\"; filename=\"Rel.nfo\"\r\nContent-Type: application/octet-stream\r\n\r\nNFOBYTES"})
    EXPECT_NE(got->body.find(piece), std::string::npos) << piece;
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
