// The DVD rules inside the program-stream pass, over a dvdauthor-made VIDEO_TS: the same title
// VOB read inside and outside its folder, and a menu VOB.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/context.h"
#include "darodirar/analyser/container/dvd/dvd_title_set_measure.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/dvd_menu_disc.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

// Returns the first stream of the kind as a pointer into the report, so the report must outlive
// it.
const Stream* passStream(const Report& r, std::string_view kind) {
  for (const Stream& s : r.Streams) {
    if (s.Kind == kind) return &s;
  }
  return nullptr;
}

// Analyses one title VOB at two locations and compares the audio, then checks which fields a menu
// VOB must lack.
TEST(DVDVOBPassAuthored, TitleAndMenuVOBs) {
  testing::TempDir dir;
  const std::filesystem::path videoTS = testing::BuildDVDMenuDisc(dir.Path(), testing::StandardDVDMenuDisc());
  // A failure recorded inside the disc builder does not end this test by itself, so it stops here
  // before using a broken folder.
  ASSERT_FALSE(HasFailure());
  const std::filesystem::path loose = dir.Join("loose");
  std::filesystem::create_directory(loose);
  // The copy has the same bytes and the same file name, so only the folder around it can account
  // for a different result.
  std::filesystem::copy_file(videoTS / "VTS_01_1.VOB", loose / "VTS_01_1.VOB");

  auto inFolder = AnalyzeFile(Context::Background(), (videoTS / "VTS_01_1.VOB").string());
  auto outside = AnalyzeFile(Context::Background(), (loose / "VTS_01_1.VOB").string());
  ASSERT_TRUE(inFolder.has_value()) << inFolder.error().Message();
  ASSERT_TRUE(outside.has_value()) << outside.error().Message();
  const Stream* dvdAudio = passStream(*inFolder, "Audio");
  const Stream* plainAudio = passStream(*outside, "Audio");
  ASSERT_NE(dvdAudio, nullptr);
  ASSERT_NE(plainAudio, nullptr);
  EXPECT_EQ(canonicalSeedValue(*dvdAudio, "Format"), "AC-3");
  EXPECT_TRUE(dvdAudio->canonicalPolicy.DVDOrder);
  // Outside its VIDEO_TS folder the VOB is an ordinary program stream, and the DVD rules leave it
  // alone.
  EXPECT_FALSE(plainAudio->canonicalPolicy.DVDOrder);
  EXPECT_FALSE(dvdAudio->canonicalPolicy.SkipStreamOrder);
  // A short AC-3 measurement misses its last frame; only the DVD rules add it.
  const double dvdMs = std::stod(canonicalSeedValue(*dvdAudio, "Duration").value_or("0"));
  const double plainMs = std::stod(canonicalSeedValue(*plainAudio, "Duration").value_or("0"));
  // A missing duration was replaced by "0" above, so this stops the comparison from running on a
  // value that was never measured.
  ASSERT_GT(plainMs, 0);
  // An AC-3 frame holds 1536 samples, which at 48000 Hz last 32 ms: one frame more than the plain
  // reading.
  EXPECT_DOUBLE_EQ(dvdMs, plainMs + 32);

  auto menu = AnalyzeFile(Context::Background(), (videoTS / "VTS_01_0.VOB").string());
  ASSERT_TRUE(menu.has_value()) << menu.error().Message();
  const Stream* menuVideo = passStream(*menu, "Video");
  ASSERT_NE(menuVideo, nullptr);
  EXPECT_TRUE(menuVideo->canonicalPolicy.DVDOrder);
  EXPECT_FALSE(canonicalSeedValue(*menuVideo, "TimeCode_FirstFrame").has_value());
  EXPECT_FALSE(canonicalSeedValue(*menuVideo, "Gop_OpenClosed").has_value());
  EXPECT_FALSE(canonicalSeedValue(*menuVideo, "BitRate_Maximum").has_value());
}

// Measures the set from its IFO path with handmade declarations, then again once the title VOB is
// gone.
TEST(DVDVOBPassAuthored, TitleSetFromItsIFO) {
  testing::TempDir dir;
  const std::filesystem::path videoTS = testing::BuildDVDMenuDisc(dir.Path(), testing::StandardDVDMenuDisc());
  ASSERT_FALSE(HasFailure());
  dvdTitleSetDeclared declared;
  // The AC-3 entry should lend its language to the measured track, while the DTS entry has no
  // measured counterpart and must be added as a stream.
  declared.audio = {{"AC-3", "", "", 2, 48000, "French", "fr", "Director's comments", 0},
                    {"DTS", "", "", 6, 48000, "German", "de", "", 0}};
  declared.subpictures = {{"Spanish", "es", "", 0}};
  // timelineSeconds stays 0, so ifoSeconds would be the only fallback if the VOB timing were
  // implausible.
  declared.ifoSeconds = 2;
  declared.source = "VTS_01_1.VOB";
  const std::string ifo = (videoTS / "VTS_01_0.IFO").string();

  // Passing true for the backup keeps the plan from being cut to the first VOB.
  const dvdTitleSetMeasured m = measureDVDTitleSetVOBs(Context::Background(), ifo, true, declared, 0.5);
  ASSERT_TRUE(m.parsed);
  EXPECT_EQ(m.plan.total, int64_t(std::filesystem::file_size(videoTS / "VTS_01_1.VOB")));
  // The set size is the VOB bytes plus the IFO's own, which the total leaves out.
  EXPECT_EQ(m.plan.setSize, m.plan.total + int64_t(std::filesystem::file_size(ifo)));
  std::vector<std::string> kinds;
  for (const Stream& s : m.result.streams) kinds.push_back(s.Kind);
  // The measured video and AC-3, the declared DTS and sub-picture the title does not carry.
  EXPECT_EQ(kinds, (std::vector<std::string>{"Video", "Audio", "Audio", "Text"}));
  // This has to be an ASSERT, because the fixed indexes 1 to 3 below would run past a shorter
  // vector.
  ASSERT_EQ(kinds.size(), 4u);
  const Stream& ac3 = m.result.streams[1];
  // 189 is private stream 1 of the program stream, and 128 is the first AC-3 substream in it.
  EXPECT_EQ(canonicalSeedValue(ac3, "ID"), "189-128");
  EXPECT_EQ(canonicalSeedValue(ac3, "Language"), "fr");
  EXPECT_EQ(canonicalSeedTextValue(ac3, "Source"), "VTS_01_1.VOB");
  EXPECT_EQ(canonicalSeedValue(m.result.streams[2], "Format"), "DTS");
  EXPECT_EQ(canonicalSeedValue(m.result.streams[3], "Language"), "es");
  // The flag must also be set on the two streams that come from the declarations alone.
  for (const Stream& s : m.result.streams) EXPECT_TRUE(s.canonicalPolicy.DVDOrder) << s.Kind;
  EXPECT_GT(m.result.payloadDuration, 1.5);
  // False means the payload came through the mux rate check, so no IFO duration had to replace it.
  EXPECT_FALSE(m.result.useIFODuration);
  EXPECT_FALSE(m.result.frameCount.empty());

  std::filesystem::remove(videoTS / "VTS_01_1.VOB");
  // The IFO is still there, but without its title VOB there is nothing to parse, and parsed must
  // stay false.
  EXPECT_FALSE(measureDVDTitleSetVOBs(Context::Background(), ifo, true, declared, 0.5).parsed);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
