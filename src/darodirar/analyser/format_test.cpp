/*
 * Checks the naming of containers and the search for numbered file sets, first on small hand-made
 * inputs and then on files written by real tools. The hand-made heads sit at the exact lengths
 * where a signature starts to count, and random heads check that nothing matches by accident. The
 * tool tests share one folder for the whole suite, and within the single test there later steps
 * reuse files made by earlier ones, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "darodirar/analyser/continuous_files.h"
#include "darodirar/analyser/format.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Builds a head that is zero except for the sync byte at the given offsets, each of which must be
// below size.
std::vector<uint8_t> WithSync(size_t size, std::initializer_list<size_t> at) {
  std::vector<uint8_t> v(size, 0);
  for (size_t i : at) v[i] = 0x47;
  return v;
}

struct DetectCase {
  const char* name;
  std::vector<uint8_t> head;
  const char* path;
  std::string_view want;
};

TEST(DetectFormat, SignaturesAndExtensionsInTheirOrder) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside the literals. The break before "ftyp" is needed
  // because a hexadecimal escape takes in every hex digit that follows, and f is one. Cases with
  // "a.bin" leave the decision to the bytes, as that extension is not in the table.
  const std::vector<DetectCase> cases = {
      {"empty head beats the extension", {}, "a.vob", kFormatUnknown},
      {"VOB by name whatever the bytes", Bytes("xyz"), "A.VoB", kFormatMPEGPS},
      {"IFO", Bytes("DVDVIDEO-VTS"), "VTS_01_0.IFO", kFormatDVDVideo},
      {"BUP", Bytes("DVDVIDEO-VTS"), "x/VTS_01_0.bup", kFormatDVDVideo},
      {"Matroska named m2ts", Bytes("\x1A\x45\xDF\xA3"s), "clip.m2ts", kFormatBDAV},
      {"mts", Bytes("x"), "clip.MTS", kFormatBDAV},
      {"m2t", Bytes("x"), "clip.m2t", kFormatBDAV},
      {"Matroska", Bytes("\x1A\x45\xDF\xA3\x01"s), "a.bin", kFormatMatroska},
      {"QuickTime brand", Bytes("\0\0\0\x14" "ftypqt  \0\0\0\0"s), "a.bin", kFormatQuickTime},
      {"MP4 brand", Bytes("\0\0\0\x14" "ftypisom\0\0\0\0"s), "a.bin", kFormatMPEG4},
      {"ftyp needs 12 bytes", Bytes("\0\0\0\x14" "ftypis"s), "a.bin", kFormatUnknown},
      {"AVI", Bytes("RIFF\0\0\0\0AVI "s), "a.bin", kFormatAVI},
      {"WAVE", Bytes("RIFF\0\0\0\0WAVE"s), "a.bin", kFormatWave},
      {"RIFF of 11 bytes", Bytes("RIFF\0\0\0\0AVI"s), "a.bin", kFormatUnknown},
      {"other RIFF form", Bytes("RIFF\0\0\0\0WEBP"s), "a.bin", kFormatUnknown},
      {"AIFF", Bytes("FORM\0\0\0\0AIFF"s), "a.bin", kFormatAIFF},
      {"FLAC", Bytes("fLaC"), "a.bin", kFormatFLAC},
      {"Ogg", Bytes("OggS"), "a.bin", kFormatOgg},
      {"ID3", Bytes("ID3"), "a.bin", kFormatMPEGAudio},
      {"MPEG audio sync FF F3", Bytes("\xFF\xF3"s), "a.bin", kFormatMPEGAudio},
      {"FF D0 is no sync", Bytes("\xFF\xD0"s), "a.bin", kFormatUnknown},
      {"transport stream", WithSync(377, {0, 188, 376}), "a.bin", kFormatMPEGTS},
      {"transport stream one byte short", WithSync(376, {0, 188}), "a.bin", kFormatUnknown},
      {"transport stream not at 0", WithSync(600, {1, 189, 377}), "a.bin", kFormatUnknown},
      {"BDAV", WithSync(389, {4, 196, 388}), "a.bin", kFormatBDAV},
      {"MPEG video", Bytes("\0\0\x01\xB3"s), "a.bin", kFormatMPEGVideo},
      {"program stream", Bytes("\0\0\x01\xBA"s), "a.bin", kFormatMPEGPS},
      {"nothing", Bytes("hello"), "a.txt", kFormatUnknown},
      {"dot in a folder only", Bytes("x"), "dir.vob/file", kFormatUnknown},
      {"backslash separates", Bytes("x"), "dir.vob\\file", kFormatUnknown},
  };
  for (const DetectCase& c : cases) {
    // The case name is printed on failure, since all cases share this one line.
    EXPECT_EQ(DetectFormat(c.head, c.path), c.want) << c.name;
  }
}

// The last line pins an edge: a name that is nothing but a leading dot and text counts wholly as
// extension.
TEST(DetectFormat, ExtensionRule) {
  EXPECT_EQ(fileExtension("a/b.c.d"), ".d");
  EXPECT_EQ(fileExtension("a.b/c"), "");
  EXPECT_EQ(fileExtension("a.b\\c"), "");
  EXPECT_EQ(fileExtension("noext"), "");
  EXPECT_EQ(fileExtension(".hidden"), ".hidden");
}

TEST(DetectFormat, RandomBytesOfNoSignatureAreUnknown) {
  // A fixed seed makes each run see the same heads, so the index printed on failure can be
  // reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 0 to 599. That covers the empty head and also heads beyond 377 and 389
    // bytes, where the packet checks become active.
    std::vector<uint8_t> head(rng() % 600);
    for (uint8_t& b : head) b = static_cast<uint8_t>(rng());
    // Byte 0 and byte 4 start no signature; every other byte stays random.
    if (!head.empty()) head[0] = 0x01;
    if (head.size() > 4) head[4] = 0x01;
    EXPECT_EQ(DetectFormat(head, "noise.bin"), kFormatUnknown) << i;
  }
}

class ContinuousFiles : public ::testing::Test {
 protected:
  // Returns the full path. The size is chosen by each test so that the totals show which files
  // were counted.
  std::string Make(std::string_view name, size_t size) {
    return dir.WriteFile(name, std::string(size, 'x')).string();
  }
  testing::TempDir dir;
};

// The number 3 is missing on purpose. 10 + 20 + 40 gives 70; the file with the other extension
// would make it 75 if it were counted.
TEST_F(ContinuousFiles, GapsAreAllowedAndTheLastFileNamed) {
  const std::string first = Make("00001.m2ts", 10);
  Make("00002.m2ts", 20);
  const std::string last = Make("00004.m2ts", 40);
  Make("00004.clpi", 5);
  const continuousFileSet set = detectContinuousFileSet(first);
  ASSERT_TRUE(set.ok);
  EXPECT_EQ(set.lastPath, last);
  EXPECT_EQ(set.totalSize, 70);
  EXPECT_EQ(set.lastSize, 40);
  EXPECT_EQ(set.count, 3);
}

TEST_F(ContinuousFiles, SetsThatAreNone) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string analysed;
  };
  const std::vector<Case> cases = {
      {"digit runs of other widths", {"clip9.ts", "clip10.ts"}, "clip9.ts"},
      {"extension case differs", {"a1.ts", "a2.TS"}, "a1.ts"},
      {"analysing the last file", {"00001.m2ts", "00002.m2ts"}, "00002.m2ts"},
      {"no trailing number", {"movie.ts", "movie1.ts"}, "movie.ts"},
      {"a set of one", {"00001.m2ts"}, "00001.m2ts"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, since files left from an earlier one could complete a set that
    // must not exist.
    testing::TempDir d;
    for (const std::string& f : c.files) d.WriteFile(f, "data");
    EXPECT_FALSE(detectContinuousFileSet(d.Join(c.analysed).string()).ok) << c.name;
  }
}

TEST_F(ContinuousFiles, EarlierNumbersAreIgnoredAndFoldersSkipped) {
  Make("00001.m2ts", 1);
  const std::string second = Make("00002.m2ts", 2);
  Make("00003.m2ts", 3);
  // The folder carries the highest number and a matching name, so it would become the last path if
  // folders were not skipped.
  std::filesystem::create_directory(dir.Join("00009.m2ts"));
  const continuousFileSet set = detectContinuousFileSet(second);
  ASSERT_TRUE(set.ok);
  // Files 2 and 3 remain, with 2 + 3 = 5 bytes; file 1 lies before the analysed one.
  EXPECT_EQ(set.count, 2);
  EXPECT_EQ(set.totalSize, 5);
  EXPECT_EQ(set.lastPath, dir.Join("00003.m2ts").string());
}

TEST_F(ContinuousFiles, UnreadableFolderFails) {
  EXPECT_FALSE(detectContinuousFileSet("/nonexistent-folder/00001.m2ts").ok);
}

// Files made by the real tools, named as their writers name them.
class DetectToolFiles : public ::testing::Test {
 protected:
  // Made once for the suite and held by a static pointer, so the static helpers below can use it.
  // It must be deleted at the end for the folder object to be destroyed.
  static void SetUpTestSuite() { dir_ = new testing::TempDir(); }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(std::string_view name) { return dir_->Join(name).string(); }
  // Reads at most as many bytes as the limit in the header and then shrinks to what was read, so
  // short files give short heads. A file that cannot be opened gives an empty head and so fails
  // the comparison.
  static std::vector<uint8_t> Head(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(kDetectionHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
  }
  // The output name goes last, after the options that apply to it. A fatal failure in here only
  // leaves this helper, which is why the calls are wrapped in ASSERT_NO_FATAL_FAILURE.
  static void FFmpeg(std::vector<std::string> args, const std::string& out) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    ASSERT_NO_FATAL_FAILURE(testing::RunToolOk(argv));
  }
  static inline testing::TempDir* dir_ = nullptr;
};

// The pictures and the tone are generated by ffmpeg itself, so no media file is needed as input.
// Short durations keep the runs quick.
const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.3"};
const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "0.2"};

// Takes the first list by value, so the shared constants stay unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(DetectToolFiles, FFmpegMkvmergeAndDvdauthorOutputs) {
  // All three tools are required up front, as the later steps build on files from the earlier
  // ones.
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(mkvmerge, "mkvmerge");
  POMEX_REQUIRE_TOOL(dvdauthor, "dvdauthor");
  struct Case {
    const char* file;
    std::vector<std::string> args;
    std::string_view want;
  };
  // Several rows come in pairs. The m2ts stream is written once under its usual extension and once
  // as "bdav.bin", so both the name and the packet check are covered. "bare.mp3" has no ID3 tag
  // and no Xing header, which leaves the frame sync as the only clue. "v.ts" is not in the
  // extension table and is recognised by its bytes.
  const std::vector<Case> cases = {
      {"v.mkv", Concat(kVideo, {"-c:v", "mpeg4"}), kFormatMatroska},
      {"v.webm", Concat(kVideo, {"-c:v", "libvpx", "-deadline", "realtime"}), kFormatMatroska},
      {"v.mp4", Concat(kVideo, {"-c:v", "mpeg4"}), kFormatMPEG4},
      {"v.mov", Concat(kVideo, {"-c:v", "mpeg4"}), kFormatQuickTime},
      {"v.avi", Concat(kVideo, {"-c:v", "mpeg4"}), kFormatAVI},
      {"a.wav", kAudio, kFormatWave},
      {"a.aiff", kAudio, kFormatAIFF},
      {"a.flac", kAudio, kFormatFLAC},
      {"a.ogg", Concat(kAudio, {"-c:a", "libvorbis"}), kFormatOgg},
      {"a.mp3", Concat(kAudio, {"-c:a", "libmp3lame"}), kFormatMPEGAudio},
      {"bare.mp3", Concat(kAudio, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0"}),
       kFormatMPEGAudio},
      {"v.ts", Concat(kVideo, {"-c:v", "mpeg2video", "-f", "mpegts"}), kFormatMPEGTS},
      {"v.m2ts", Concat(kVideo, {"-c:v", "mpeg2video", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}), kFormatBDAV},
      {"bdav.bin", Concat(kVideo, {"-c:v", "mpeg2video", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}), kFormatBDAV},
      {"v.mpg", Concat(kVideo, {"-c:v", "mpeg1video", "-f", "mpeg"}), kFormatMPEGPS},
      {"v.m2v", Concat(kVideo, {"-c:v", "mpeg2video", "-f", "mpeg2video"}), kFormatMPEGVideo},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(FFmpeg(c.args, Path(c.file))) << c.file;
    EXPECT_EQ(DetectFormat(Head(Path(c.file)), Path(c.file)), c.want) << c.file;
  }

  // Uses the MP4 file from the loop above, and checks that a second Matroska writer gives the same
  // signature.
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({mkvmerge, "-q", "-o", Path("merged.mkv"), Path("v.mp4")}));
  EXPECT_EQ(DetectFormat(Head(Path("merged.mkv")), Path("merged.mkv")), kFormatMatroska);

  // The DVD target makes ffmpeg write a program stream that dvdauthor can take as a title.
  ASSERT_NO_FATAL_FAILURE(FFmpeg({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-f", "lavfi", "-i",
                                  "sine", "-t", "0.5", "-target", "ntsc-dvd"},
                                 Path("dvd.mpg")));
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({"env", "VIDEO_FORMAT=NTSC", dvdauthor, "-o", Path("dvd"), "-t",
                                              Path("dvd.mpg")}));
  // A second run is needed because -T writes the top-level table of contents, VIDEO_TS.IFO, and
  // that goes into the folder made by the run before.
  ASSERT_NO_FATAL_FAILURE(testing::RunToolOk({"env", "VIDEO_FORMAT=NTSC", dvdauthor, "-o", Path("dvd"), "-T"}));
  for (const char* name : {"VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VTS_01_0.IFO", "VIDEO_TS/VTS_01_0.BUP"}) {
    const std::string p = dir_->Join("dvd").string() + "/" + name;
    EXPECT_EQ(DetectFormat(Head(p), p), kFormatDVDVideo) << name;
  }
  // The path ends in upper case .VOB, so the name alone decides here, after lower casing.
  const std::string vob = dir_->Join("dvd/VIDEO_TS/VTS_01_1.VOB").string();
  EXPECT_EQ(DetectFormat(Head(vob), vob), kFormatMPEGPS);

  // Truncated heads of real files: a transport stream cut before its third packet start is no
  // longer recognised, a Matroska head of four bytes still is.
  std::vector<uint8_t> ts = Head(Path("v.ts"));
  // At 300 bytes only the packet starts at 0 and 188 are left, and the check needs a third at 376.
  // The new name offers no known extension to fall back on.
  ts.resize(300);
  EXPECT_EQ(DetectFormat(ts, "cut.bin"), kFormatUnknown);
  std::vector<uint8_t> mkv = Head(Path("v.mkv"));
  // Four bytes are exactly the length of the Matroska signature.
  mkv.resize(4);
  EXPECT_EQ(DetectFormat(mkv, "cut.bin"), kFormatMatroska);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
