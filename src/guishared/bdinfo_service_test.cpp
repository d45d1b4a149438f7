// Metadata preparation of a Blu-ray folder with the real report service: the reports are
// stored, the values read back from them reach the prepared metadata, and a second preparation
// reuses them.
#include "guishared/bdinfo_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "metadata/service_for_test.h"
#include "testing/bluray_disc.h"
#include "testing/udf_folder.h"

namespace pomex::guishared {
namespace {

namespace fs = std::filesystem;
namespace ts = pomex::metadata::testsupport;

TEST(BDInfoServiceWiring, PreparesBlurayFolderAndReusesReport) {
  ts::DataRoot root;
  pomex::testing::TempDir media;
  const fs::path release = media.Path() / "Film.2010.1080p.BluRay.AVC-GRP";
  pomex::testing::WriteTestBlurayFolder(release);
  ASSERT_TRUE(root.repo()->SavePlaylistSelection(Context::Background(), (release / "BDMV").string(), {"00000"}, false));

  auto svc = ts::NewTestService(root, std::make_shared<ts::FakeAnalyzer>(),
                                {metadata::WithBDInfoService(NewBDInfoService(std::make_shared<api::NopLogger>()))});
  api::Request req;
  req.Paths = {release.string()};
  req.Mode = "gui";
  auto got = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->DiscType, "BDMV");
  ASSERT_NE(got->BDInfo.get(), nullptr);
  const auto& values = *got->BDInfo.get();
  // Read back from the stored summary of the playlist; the disc model names a folder disc by
  // the folder it is given.
  EXPECT_EQ(values.at("label").get<std::string>(), "BDMV");
  EXPECT_EQ(values.at("length").get<std::string>(), "0:00:24.000");
  EXPECT_TRUE(values.at("size").get<std::string>().ends_with(" bytes"));

  const fs::path work = root.tmp() / "Film.2010.1080p.BluRay.AVC-GRP";
  ASSERT_TRUE(fs::exists(work / "BD_SUMMARY_FULL_00000.MPLS.txt"));
  const auto written = fs::last_write_time(work / "BD_SUMMARY_FULL_00000.MPLS.txt");

  auto again = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(fs::last_write_time(work / "BD_SUMMARY_FULL_00000.MPLS.txt"), written) << "the report is reused";
  EXPECT_EQ(again->BDInfo.get()->at("length").get<std::string>(), "0:00:24.000");
}

// The stored summary of the scanned playlist is what names the disc's streams: the video codec
// and the audio reach the record and its name.
TEST(BDInfoServiceWiring, MediaDetailsReadTheStoredSummary) {
  ts::DataRoot root;
  pomex::testing::TempDir media;
  const fs::path release = media.Path() / "Harbour.Lights.2019.Blu-ray-GRP";
  pomex::testing::WriteTestBlurayFolder(release);
  ASSERT_TRUE(root.repo()->SavePlaylistSelection(Context::Background(), (release / "BDMV").string(), {"00000"}, false));
  auto svc = ts::NewTestService(root, std::make_shared<ts::FakeAnalyzer>(),
                                {metadata::WithBDInfoService(NewBDInfoService(std::make_shared<api::NopLogger>()))});
  api::Request req;
  req.Paths = {release.string()};
  req.Mode = "gui";
  auto prepared = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(prepared) << prepared.error().Message();
  auto got = svc->ApplyMediaDetails(Context::Background(), *prepared);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->VideoCodec, "AVC");
  EXPECT_EQ(got->Audio, "DD 5.1");
  EXPECT_NE(got->ReleaseName.find("AVC"), std::string::npos) << got->ReleaseName;
  EXPECT_NE(got->ReleaseName.find("DD 5.1"), std::string::npos) << got->ReleaseName;
}

// The same disc as a UDF image, with and without an ISO 9660 bridge: the image is taken as the
// disc, its playlists are read from inside it, the report is made from the image and stored, a
// second preparation reuses it, and the media details read it.
class BDInfoServiceImage : public ::testing::TestWithParam<bool> {};

TEST_P(BDInfoServiceImage, PreparesDiscImageAndReusesReport) {
  ts::DataRoot root;
  pomex::testing::TempDir media;
  const fs::path folder = media.Path() / "disc";
  pomex::testing::WriteTestBlurayFolder(folder);
  pomex::testing::UdfImageSpec spec = pomex::testing::UdfSpecFromFolder(folder, 1 << 20, true);
  spec.iso9660_bridge = GetParam();
  spec.volume_id = "FILM_2010";
  const auto bytes = pomex::testing::BuildUDFImage(spec);
  const fs::path image = media.Path() / "Film.2010.1080p.BluRay.AVC-GRP.iso";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(root.repo()->SavePlaylistSelection(Context::Background(), image.string(), {"00000"}, false));

  auto svc = ts::NewTestService(root, std::make_shared<ts::FakeAnalyzer>(),
                                {metadata::WithBDInfoService(NewBDInfoService(std::make_shared<api::NopLogger>()))});
  api::Request req;
  req.Paths = {image.string()};
  req.Mode = "gui";
  auto got = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->DiscType, "BDMV");
  EXPECT_EQ(got->SourceSize, int64_t(bytes.size()));
  ASSERT_EQ(got->SelectedBDMVPlaylists.size(), 1u);
  EXPECT_NEAR(got->SelectedBDMVPlaylists[0].Duration, 24, 0.01);
  ASSERT_NE(got->BDInfo.get(), nullptr);
  const auto& values = *got->BDInfo.get();
  EXPECT_EQ(values.at("label").get<std::string>(), "FILM_2010") << "an image is named by its volume";
  EXPECT_EQ(values.at("length").get<std::string>(), "0:00:24.000");
  EXPECT_TRUE(values.at("size").get<std::string>().ends_with(" bytes"));

  // The release's working folder is named from the image; the stored report is there.
  fs::path report;
  for (const auto& e : fs::recursive_directory_iterator(root.tmp())) {
    if (e.path().filename() == "BD_SUMMARY_FULL_00000.MPLS.txt") report = e.path();
  }
  ASSERT_FALSE(report.empty()) << "no stored report under " << root.tmp();
  const auto written = fs::last_write_time(report);
  auto again = svc->Prepare(Context::Background(), req);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(fs::last_write_time(report), written) << "the report is reused";
  EXPECT_EQ(again->BDInfo.get()->at("label").get<std::string>(), "FILM_2010");

  // The stored summary names the image's streams in the record.
  auto details = svc->ApplyMediaDetails(Context::Background(), *again);
  ASSERT_TRUE(details) << details.error().Message();
  EXPECT_EQ(details->VideoCodec, "AVC");
  EXPECT_EQ(details->Audio, "DD 5.1");
}

INSTANTIATE_TEST_SUITE_P(Bridge, BDInfoServiceImage, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithISO9660Bridge" : "UDFOnly"; });

}  // namespace
}  // namespace pomex::guishared
