// A DVD whose title-set IFO is damaged beside a sound BUP copy reads, to every reader, as the
// sound disc does: the release name (its audio), the screenshot plan's frame rate and the media
// report; and the prepared record says which copy was read in place of which file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/files.h"
#include "metadata/service_for_test.h"
#include "services/screenshots/source.h"
#include "testing/dvd_title_disc.h"
#include "testing/temp_dir.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;

struct Read {
  std::string releaseName, audio, readFrom, report;
  double frameRate = 0;
};

// The disc prepared and its media details applied, as the Metadata step does, with its own data
// root; then the screenshot plan's view of it.
Read prepared(const fs::path& release) {
  testsupport::DataRoot root;
  auto detailed = testsupport::PrepareAsTheMetadataStep(root, release);
  if (!detailed) return {};
  Read out{detailed->ReleaseName, detailed->Audio, detailed->DVDIFOReadFrom, "", 0};
  auto text = files::ReadFile(detailed->DarodIrarTextPath, 1 << 22);
  if (text) out.report = *text;
  services::screenshots::videoInfo info;
  if (auto st = services::screenshots::resolveVideoInfo(Context::Background(), root.tmp().string(), nullptr,
                                                        *detailed, &info);
      !st) {
    ADD_FAILURE() << st.error().Message();
  }
  out.frameRate = info.FrameRate;
  return out;
}

TEST(DVDRecoveredCopy, DamagedIFOWithASoundCopyReadsAsTheSoundDisc) {
  testing::TempDir dir;
  testing::DVDTitleDiscLayout layout;
  layout.titles = {testing::DVDTitleLayout{2, {0}}};
  fs::create_directories(dir.Join("authored"));
  const fs::path authored = testing::BuildDVDTitleDisc(dir.Join("authored"), layout);
  if (authored.empty()) GTEST_SKIP() << "dvdauthor, spumux or ffmpeg missing";
  const std::string name = "Paper.Kites.2021.PAL.DVD5-BADIFO";

  Read sound;
  using Damage = std::optional<testing::DVDInfoDamage>;
  for (Damage how : {Damage(), Damage(testing::DVDInfoDamage::Zeroed), Damage(testing::DVDInfoDamage::Garbage)}) {
    const std::string kind = !how ? "sound" : *how == testing::DVDInfoDamage::Zeroed ? "zeroed" : "garbage";
    SCOPED_TRACE(kind);
    const fs::path release = dir.Join(kind) / name;
    fs::create_directories(release);
    fs::copy(authored, release / "VIDEO_TS", fs::copy_options::recursive);
    if (how) testing::SpoilDVDInfoFile(release / "VIDEO_TS" / "VTS_01_0.IFO", *how);
    const Read got = prepared(release);
    if (!how) {
      sound = got;
      ASSERT_FALSE(sound.audio.empty()) << sound.releaseName;
      EXPECT_NE(sound.releaseName.find(sound.audio), std::string::npos) << sound.releaseName;
      EXPECT_DOUBLE_EQ(sound.frameRate, 25);
      EXPECT_EQ(sound.readFrom, "");
      continue;
    }
    EXPECT_EQ(got.releaseName, sound.releaseName);
    EXPECT_EQ(got.audio, sound.audio);
    EXPECT_DOUBLE_EQ(got.frameRate, sound.frameRate);
    EXPECT_EQ(got.report, sound.report);
    EXPECT_EQ(got.readFrom, "VTS_01_0.BUP");
  }
}

}  // namespace
}  // namespace pomex::metadata
