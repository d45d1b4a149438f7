#include "darodirar/analyser/container/mpegps/raw_video.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/context.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

namespace tk = pomex::testing;

class RawMPEGVideoFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    for (const char* codec : {"mpeg1video", "mpeg2video"}) {
      auto r = tk::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t",
                            "2", "-c:v", codec, "-f", codec, Path(codec)});
      ok_ = ok_ && r && r->exit_code == 0;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const char* codec) { return dir_->Join(std::string(codec) + ".m2v").string(); }
  static inline tk::TempDir* dir_ = nullptr;
  static inline bool ok_ = true;
};

TEST_F(RawMPEGVideoFixtures, PicturesAndSizeAgreeWithFFprobe) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  ASSERT_TRUE(ok_) << "ffmpeg could not write the fixtures";
  for (const char* codec : {"mpeg1video", "mpeg2video"}) {
    SCOPED_TRACE(codec);
    auto pr = tk::RunTool({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", Path(codec)});
    ASSERT_TRUE(pr && pr->exit_code == 0);
    const nlohmann::json st = nlohmann::json::parse(pr->stdout_text)["streams"][0];
    auto f = mediaFile::Open(Path(codec), Context::Background());
    ASSERT_TRUE(f.has_value());
    const int64_t size = *f->Size();
    mpeg2VideoParser parser;
    const rawMPEGVideoScan whole = parseMPEGVideoStream(*f, size, parser);
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.bytesRead, size);
    EXPECT_EQ(whole.pictures, std::stoll(st.value("nb_read_frames", "0")));
    const mpeg2VideoInfo v = parser.finalize();
    EXPECT_EQ(v.Width, st.value("width", 0u));
    EXPECT_EQ(v.Height, st.value("height", 0u));
    EXPECT_DOUBLE_EQ(v.FrameRate, 25);

    // Within a cap: only the cap is read.
    mpeg2VideoParser capped;
    const rawMPEGVideoScan part = parseMPEGVideoStream(*f, size, capped, size / 2);
    ASSERT_TRUE(part.ok);
    EXPECT_FALSE(part.complete);
    EXPECT_EQ(part.bytesRead, size / 2);
    EXPECT_LT(part.pictures, whole.pictures);
  }
}

TEST(RawMPEGVideoTest, HeadMustBeASequenceHeader) {
  tk::TempDir dir;
  for (const std::vector<uint8_t>& head :
       {std::vector<uint8_t>{0, 0, 1, 0xBA, 0, 0, 1, 0}, std::vector<uint8_t>{0, 0, 1}, std::vector<uint8_t>{}}) {
    const std::string path = dir.Join("bad.m2v").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    auto f = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(f.has_value());
    mpeg2VideoParser parser;
    EXPECT_FALSE(parseMPEGVideoStream(*f, int64_t(head.size()), parser).ok) << head.size();
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
