// A cut in the file name reaches the name every tracker uploads under: parsed, made the edition,
// built into the release name, then reworked by each site's name builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/internal.h"
#include "metadata/media_details.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/release_name.h"
#include "trackers/catalog.h"
#include "trackers/impl/bhd/adapter.h"
#include "trackers/impl/hdb/adapter.h"
#include "trackers/impl/unit3d/names.h"

namespace pomex::metadata {
namespace {

// The record the media-details step leaves for a 1080p Blu-ray encode of the named file.
api::PreparedMetadata encodeRecord(const std::string& file) {
  api::PreparedMetadata m;
  m.SourcePath = "/media/" + file;
  m.Filename = file;
  m.Release = ParseReleaseInfo(file);
  m.Type = "ENCODE";
  m.Source = "BluRay";
  m.Audio = "DD 5.1";
  m.VideoCodec = "AVC";
  m.VideoEncode = "x264";
  m.Tag = "-OWN";
  m.AudioLanguages = {"English"};
  auto [edition, repack] = editionFromMeta({}, m);
  m.Edition = edition;
  m.Repack = repack;
  metautil::testing::RecordingLogger log;
  EXPECT_TRUE(RebuildReleaseName(&m, log));
  return m;
}

TEST(CutNamesTest, EveryCutReachesEveryTrackersName) {
  struct Case {
    std::string inName;  // as the file names it
    std::string shown;   // as the edition reads in a name
  };
  const std::vector<Case> cases = {
      {"Directors.Cut", "Directors Cut"},
      {"Extended.Cut", "Extended"},
      {"Uncut", "Uncut"},
      {"Open.Matte", "Open Matte"},
  };
  const std::vector<std::string> unit3d = trackers::Unit3DTrackers();
  ASSERT_GE(unit3d.size(), 30U);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inName);
    api::PreparedMetadata m = encodeRecord("Harbour.Lights.2019." + c.inName + ".1080p.BluRay.DD5.1.x264-OWN.mkv");
    EXPECT_EQ(m.Edition, c.shown);
    EXPECT_EQ(m.ReleaseName, "Harbour Lights 2019 " + c.shown + " 1080p BluRay DD 5.1 x264-OWN");
    for (const auto& id : unit3d) {
      std::string name = trackers::impl::unit3d::buildUnit3DName(id, m, config::TrackerConfig{});
      EXPECT_NE(name.find(c.shown), std::string::npos) << id << ": " << name;
    }
    // Two sites of other kinds: one names the release as built, one reworks the name.
    EXPECT_EQ(trackers::impl::hdb::resolveUploadName(m), m.ReleaseName);
    std::string bhd = trackers::impl::bhd::resolveUploadName(m);
    EXPECT_NE(bhd.find(c.shown), std::string::npos) << bhd;
  }
}

// The theatrical release under the same group keeps the plain name, so the two stay apart.
TEST(CutNamesTest, ThePlainReleaseKeepsThePlainName) {
  api::PreparedMetadata plain = encodeRecord("Harbour.Lights.2019.1080p.BluRay.DD5.1.x264-OWN.mkv");
  api::PreparedMetadata cut = encodeRecord("Harbour.Lights.2019.Directors.Cut.1080p.BluRay.DD5.1.x264-OWN.mkv");
  EXPECT_EQ(plain.ReleaseName, "Harbour Lights 2019 1080p BluRay DD 5.1 x264-OWN");
  EXPECT_NE(trackers::impl::unit3d::buildUnit3DName("AITHER", plain, {}),
            trackers::impl::unit3d::buildUnit3DName("AITHER", cut, {}));
}

}  // namespace
}  // namespace pomex::metadata
