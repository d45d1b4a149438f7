// Media the screenshot tests capture from, made once per test program with ffmpeg and dvdauthor
// in a temporary folder, and small helpers shared by the test files.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "services/screenshots/ffmpeg.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::services::screenshots::testfixtures {

namespace fs = std::filesystem;

// Clips stay tiny and short so that the tests stay fast.
inline constexpr std::string_view kClipSize = "320x180";
inline constexpr int kClipSeconds = 4;

// PNG bytes of pixels laid out as libpng's simplified format says (PNG_FORMAT_RGBA, _GRAY, ...).
inline std::string EncodeRawPNG(int width, int height, uint32_t format, const std::vector<uint8_t>& pixels) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = uint32_t(width);
  img.height = uint32_t(height);
  img.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// PNG bytes of a width×height RGBA image filled by fill(x, y, pixel[4]).
template <class F>
std::string EncodePNG(int width, int height, F fill) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) fill(x, y, &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]);
  }
  return EncodeRawPNG(width, height, PNG_FORMAT_RGBA, rgba);
}

inline std::string SolidPNG(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return EncodePNG(w, h, [&](int, int, uint8_t* p) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  });
}

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The generated media, made on first use.
class Media {
 public:
  static Media& Get() {
    static Media media;
    return media;
  }

  std::string FFmpeg() {
    if (ffmpeg_.empty()) ::pomex::testing::RequireTool("ffmpeg", &ffmpeg_);
    return ffmpeg_;
  }

  // A 1080p-tagged H.264 test pattern (small picture, real codec).
  fs::path H264() { return make("h264.mkv", videoArgs("testsrc2", {"-c:v", "libx264", "-pix_fmt", "yuv420p"})); }
  // HEVC 10-bit with PQ transfer and BT.2020 primaries, as HDR10 releases carry.
  fs::path HDRTagged() {
    return make(
        "hdr-pq.mkv",
        videoArgs("testsrc2", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                               "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
                               "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"}));
  }
  // HEVC 10-bit HDR content without any colour tags.
  fs::path HDRUntagged() {
    return make("hdr-untagged.mkv", videoArgs("testsrc2", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                                                           "log-level=error"}));
  }
  // Every frame black.
  fs::path Black() {
    return make("black.mkv",
                {"-f", "lavfi", "-i", Sprintf("color=c=black:size=%s:rate=24:duration=%d", kClipSize, kClipSeconds),
                 "-c:v", "libx264", "-pix_fmt", "yuv444p", "-qp", "0"});
  }
  // Every frame a dark grey just above the black threshold: (16,16,16).
  fs::path NearBlack() {
    return make("near-black.mkv",
                {"-f", "lavfi", "-i", Sprintf("color=c=0x101010:size=%s:rate=24:duration=%d", kClipSize, kClipSeconds),
                 "-c:v", "libx264", "-pix_fmt", "yuv444p", "-qp", "0"});
  }
  // An MPEG-2 program stream as DVD authoring takes it.
  fs::path DVDProgramStream() {
    return make("dvd.mpg",
                {"-f", "lavfi", "-i", Sprintf("testsrc2=size=720x480:rate=30000/1001:duration=%d", kClipSeconds), "-f",
                 "lavfi", "-i", Sprintf("anullsrc=r=48000:cl=stereo:d=%d", kClipSeconds), "-shortest", "-target",
                 "ntsc-dvd", "-b:v", "1500k"});
  }
  // An M2TS stream file as a Blu-ray folder holds it, with a key frame every second as discs have:
  // a transport stream is seeked by bytes, so a seek needs a key frame near it.
  fs::path M2TS() {
    return make("00000.m2ts", videoArgs("testsrc2", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-x264-params",
                                                     "keyint=24", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}));
  }

  const fs::path& Dir() const { return dir_.Path(); }

 private:
  Media() = default;

  std::vector<std::string> videoArgs(std::string_view source, std::vector<std::string> codec) {
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     Sprintf("%s=size=%s:rate=24:duration=%d", source, kClipSize, kClipSeconds)};
    args.insert(args.end(), codec.begin(), codec.end());
    return args;
  }

  fs::path make(const std::string& name, const std::vector<std::string>& args) {
    std::lock_guard lock(mu_);
    fs::path out = dir_.Join(name);
    if (made_[name]) return out;
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.string());
    ::pomex::testing::RunToolOk(argv);
    made_[name] = true;
    return out;
  }

  std::mutex mu_;
  ::pomex::testing::TempDir dir_;
  std::map<std::string, bool> made_;
  std::string ffmpeg_;
};

}  // namespace pomex::services::screenshots::testfixtures
