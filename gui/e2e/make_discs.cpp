// Writes the disc releases the end-to-end disc run opens, with the test kit's builders:
//   <dir>/bdmv/Loopback.Meridian.2021.BluRay-GRP/BDMV/...    a Blu-ray folder
//   <dir>/iso/Loopback.Meridian.2021.BluRay-GRP.iso          the same disc as a UDF 2.50 image
//   <dir>/damaged/Loopback.Meridian.2021.BluRay-GRP/BDMV/... the folder with its extra's playlist cut short
//   <dir>/dvd/Loopback.Meridian.2021.PAL.DVD-GRP/VIDEO_TS/... a PAL DVD of two titles
// The folder comes from POMEX_E2E_DISCS. A run is a test, so a failing tool fails it loudly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/bluray_disc.h"
#include "testing/bluray_writers.h"
#include "testing/dvd_title_disc.h"
#include "testing/udf_folder.h"

namespace fs = std::filesystem;
namespace tk = pomex::testing;

namespace {

// The feature plays two clips back to back, so a frame late in it lies in the second clip; a
// short extra plays the start of the second clip alone.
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
  extra.Items = {{"00002", start, start + 4}};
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

  // The stream files are shared with the folder; the playlist is a file of its own, cut inside
  // its first play item.
  const fs::path damaged = root / "damaged" / "Loopback.Meridian.2021.BluRay-GRP";
  fs::create_directories(damaged.parent_path());
  fs::copy(bluray, damaged, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  const fs::path extra = damaged / "BDMV" / "PLAYLIST" / "00001.mpls";
  std::string playlist;
  {
    std::ifstream in(extra, std::ios::binary);
    playlist.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(playlist.size(), tk::kMPLSPlayListStart + 12);
  fs::remove(extra);
  std::ofstream(extra, std::ios::binary).write(playlist.data(), std::streamsize(tk::kMPLSPlayListStart + 12));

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

}  // namespace
