// A DVD image prepared as the Metadata step prepares it reads as the folder it was made from: the
// same disc type, audio, media report and screenshot timing, read through the image alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "metadata/service_for_test.h"
#include "services/screenshots/source.h"
#include "testing/dvd_title_disc.h"
#include "testing/iso_image.h"
#include "testing/temp_dir.h"

namespace pomex::metadata {
namespace dvd_image_test {

namespace fs = std::filesystem;

// What one preparation yields, reduced to the values a folder and its image must share. A failed
// preparation leaves the defaults, so two failures would look alike; the test therefore also
// checks that the folder's values are filled.
struct Read {
  std::string discType, audio, report;
  double duration = 0, frameRate = 0;
  size_t segments = 0;
};

// The report without the lines that say where the file lies and when it was written.
std::string withoutPlace(const std::string& text) {
  std::vector<std::string> kept;
  // Lines are dropped by their first words, and the rest keep their order and text, so any other
  // difference in the report still shows.
  for (const std::string& line : strings::Split(text, "\n")) {
    if (strings::HasPrefix(line, "Complete name") || strings::HasPrefix(line, "File last modification") ||
        strings::HasPrefix(line, "File creation"))
      continue;
    kept.push_back(line);
  }
  return strings::Join(kept, "\n");
}

Read prepared(const fs::path& source) {
  // Each call has its own data root, so the image cannot pick up reports stored for the folder.
  // The report text is copied out before the root goes away at return.
  testsupport::DataRoot root;
  auto detailed = testsupport::PrepareAsTheMetadataStep(root, source);
  if (!detailed) return {};
  Read out{detailed->DiscType, detailed->Audio, "", 0, 0, 0};
  if (auto text = files::ReadFile(detailed->DarodIrarTextPath, 1 << 22)) out.report = withoutPlace(*text);
  services::screenshots::videoInfo info;
  if (auto st = services::screenshots::resolveVideoInfo(Context::Background(), root.tmp().string(), nullptr,
                                                        *detailed, &info);
      !st) {
    // The failure is recorded but the function goes on, and the timing fields then take whatever
    // the info holds.
    ADD_FAILURE() << st.error().Message();
  }
  out.duration = info.DurationSeconds;
  out.frameRate = info.FrameRate;
  out.segments = info.Segments.size();
  return out;
}

TEST(DVDImage, PreparesAsItsFolder) {
  testing::TempDir dir;
  fs::create_directories(dir.Join("authored"));
  const fs::path videoTS = testing::BuildDVDTitleDisc(dir.Join("authored"), testing::StandardDVDTitleDisc());
  ASSERT_FALSE(videoTS.empty());
  // Folder and image share this name apart from the extension, so details taken from the name
  // cannot differ between them.
  const fs::path disc = dir.Join("Film.2004.PAL.DVD5");
  fs::create_directories(disc);
  fs::rename(videoTS, disc / "VIDEO_TS");
  const fs::path image = dir.Join("Film.2004.PAL.DVD5.iso");
  testing::BuildISOImage(disc, image, testing::ISOImageKind::kDVDVideo);

  const Read folder = prepared(disc);
  // The order matters: the folder is prepared, then removed, and only then is the image read, so
  // the image has nothing to fall back on.
  fs::remove_all(disc);
  const Read imaged = prepared(image);
  // Compared with a fixed value first, since two empty types would also be equal.
  EXPECT_EQ(imaged.discType, "DVD");
  EXPECT_EQ(imaged.discType, folder.discType);
  EXPECT_FALSE(folder.audio.empty());
  EXPECT_EQ(imaged.audio, folder.audio);
  EXPECT_FALSE(folder.report.empty());
  EXPECT_EQ(imaged.report, folder.report);
  // Rules out a match between two zero durations.
  EXPECT_GT(folder.duration, 9);
  EXPECT_DOUBLE_EQ(imaged.duration, folder.duration);
  EXPECT_DOUBLE_EQ(imaged.frameRate, folder.frameRate);
  EXPECT_GT(folder.segments, 0u);
  EXPECT_EQ(imaged.segments, folder.segments);
}

}  // namespace dvd_image_test
}  // namespace pomex::metadata
