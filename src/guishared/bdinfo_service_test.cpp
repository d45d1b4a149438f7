// Metadata preparation of a Blu-ray folder with the real report service: the reports are
// stored, the values read back from them reach the prepared metadata, and a second preparation
// reuses them.
#include "guishared/bdinfo_service.h"

#include <gtest/gtest.h>

#include "metadata/service_for_test.h"
#include "testing/bluray_disc.h"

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

}  // namespace
}  // namespace pomex::guishared
