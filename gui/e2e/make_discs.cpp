// Writes the disc releases the end-to-end disc run opens, with the test kit's builders:
//   <dir>/bdmv/Loopback.Meridian.2021.BluRay-GRP/BDMV/...    a Blu-ray folder
//   <dir>/iso/Loopback.Meridian.2021.BluRay-GRP.iso          the same disc as a UDF 2.50 image
//   <dir>/damaged/Loopback.Meridian.2021.BluRay-GRP/BDMV/... the folder with its extra's playlist cut short
//   <dir>/unreadable/Loopback.Meridian.2021.BluRay-GRP/...   the folder with every playlist cut short
//   <dir>/dvd/Loopback.Meridian.2021.PAL.DVD-GRP/VIDEO_TS/... a PAL DVD of two titles
//   <dir>/dvdmenus/Loopback.Meridian.2021.PAL.DVD-GRP/VIDEO_TS/... a PAL DVD with menus and one title
// The folder comes from POMEX_E2E_DISCS. A run is a test, so a failing tool fails it loudly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/bluray_disc.h"
#include "testing/bluray_writers.h"
#include "testing/dvd_menu_disc.h"
#include "testing/dvd_title_disc.h"
#include "testing/udf_folder.h"

namespace fs = std::filesystem;
namespace tk = pomex::testing;

namespace {

// A copy of the Blu-ray folder whose stream files are the folder's own, with the named playlists
// cut inside their first play item (each a file of its own).
void copyWithPlaylistsCut(const fs::path& from, const fs::path& to, const std::vector<std::string>& cut) {
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  for (const std::string& name : cut) {
    const fs::path playlist = to / "BDMV" / "PLAYLIST" / name;
    std::string bytes;
    {
      std::ifstream in(playlist, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), tk::kMPLSPlayListStart + 12) << name;
    fs::remove(playlist);
    std::ofstream(playlist, std::ios::binary).write(bytes.data(), std::streamsize(tk::kMPLSPlayListStart + 12));
  }
}

// The feature plays two clips back to back, so a frame late in it lies in the second clip; an
// extra of 21 s (long enough for a disc report, shorter than the feature) plays parts of both.
tk::TestDiscSpec loopbackMeridian() {
  tk::TestDiscSpec spec;
  spec.Title = "Loopback Meridian";
  tk::TestClipSpec feature;
  feature.Name = "00001";
  feature.Seconds = 16;
  feature.Size = "1920x1080";
  feature.MuxRate = 20000000;
  feature.KeyframeEvery = 24;
  feature.Audio = {{"ac3-5.1", "eng"}, {"ac3-2.0", "deu"}};
  tk::TestClipSpec second = feature;
  second.Name = "00002";
  second.Seconds = 8;
  spec.Clips = {feature, second};
  const double start = tk::kFFmpegStartSeconds;
  tk::TestPlaylistSpec main;
  main.Name = "00000";
  main.Items = {{"00001", start, start + feature.Seconds}, {"00002", start, start + second.Seconds}};
  main.ChapterEvery = 5;
  tk::TestPlaylistSpec extra;
  extra.Name = "00001";
  extra.Items = {{"00001", start, start + 14}, {"00002", start, start + 7}};
  spec.Playlists = {main, extra};
  return spec;
}

TEST(E2EDiscs, Write) {
  const char* dir = std::getenv("POMEX_E2E_DISCS");
  ASSERT_TRUE(dir != nullptr && *dir) << "POMEX_E2E_DISCS names no folder";
  const fs::path root(dir);

  const fs::path bluray = root / "bdmv" / "Loopback.Meridian.2021.BluRay-GRP";
  ASSERT_NO_FATAL_FAILURE(tk::WriteTestBlurayDisc(bluray, loopbackMeridian()));
  ASSERT_FALSE(::testing::Test::HasFailure());

  tk::UdfImageSpec image = tk::UdfSpecFromFolder(bluray);
  image.volume_id = "LOOPBACK_MERIDIAN";
  const tk::Bytes bytes = tk::BuildUDFImage(image);
  fs::create_directories(root / "iso");
  std::ofstream(root / "iso" / "Loopback.Meridian.2021.BluRay-GRP.iso", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  ASSERT_NO_FATAL_FAILURE(
      copyWithPlaylistsCut(bluray, root / "damaged" / "Loopback.Meridian.2021.BluRay-GRP", {"00001.mpls"}));
  ASSERT_NO_FATAL_FAILURE(copyWithPlaylistsCut(bluray, root / "unreadable" / "Loopback.Meridian.2021.BluRay-GRP",
                                               {"00000.mpls", "00001.mpls"}));

  // dvdauthor's work files stay in the scratch folder; the release holds VIDEO_TS alone.
  const fs::path scratch = root / "dvd-work";
  fs::create_directories(scratch);
  const fs::path videoTS = tk::BuildDVDTitleDisc(scratch, tk::StandardDVDTitleDisc());
  ASSERT_FALSE(videoTS.empty());
  const fs::path release = root / "dvd" / "Loopback.Meridian.2021.PAL.DVD-GRP";
  fs::create_directories(release);
  fs::rename(videoTS, release / "VIDEO_TS");
  fs::remove_all(scratch);
}

// The menu disc of the menu tests, in PAL, with a title long enough for screenshots apart.
TEST(E2EDiscs, WriteMenuDVD) {
  const char* dir = std::getenv("POMEX_E2E_DISCS");
  ASSERT_TRUE(dir != nullptr && *dir) << "POMEX_E2E_DISCS names no folder";
  const fs::path root(dir);
  const fs::path scratch = root / "dvdmenus-work";
  fs::create_directories(scratch);
  tk::DVDMenuDiscLayout layout = tk::StandardDVDMenuDisc();
  layout.pal = true;
  layout.titleSeconds = 6;
  const fs::path videoTS = tk::BuildDVDMenuDisc(scratch, layout);
  ASSERT_FALSE(videoTS.empty());
  const fs::path release = root / "dvdmenus" / "Loopback.Meridian.2021.PAL.DVD-GRP";
  fs::create_directories(release);
  fs::rename(videoTS, release / "VIDEO_TS");
  fs::remove_all(scratch);
}

}  // namespace
