// The MP4 box walk on files written by ffmpeg: moov after mdat and moved before it, QuickTime,
// audio-only M4A.
#include <gtest/gtest.h>

#include "darodirar/analyser/container/mp4/mp4.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/media_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

// One box found at file level. size counts the whole box, header included, so size - headerSize is
// the length of the payload.
struct mp4TopBox {
  std::string type;
  int64_t offset = 0;
  int64_t size = 0;
  int64_t headerSize = 0;
};

// Builds the sample files once for the whole suite and parses them afresh in each test. The other
// movies are stream copies of plain.mp4, so their coded samples are the same and what differs
// comes from the container.
class Mp4Ffmpeg : public ::testing::Test {
 protected:
  // plain.mp4 has to be written first, as each later command reads it. Two seconds at 25 frames
  // per second give the 50 video samples the tests count on, and the audio is tagged fra to tell
  // it from the untagged video.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    Ffmpeg({"-f",
            "lavfi",
            "-i",
            "testsrc=size=160x120:rate=25",
            "-f",
            "lavfi",
            "-i",
            "sine=sample_rate=48000",
            "-t",
            "2",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-c:a",
            "aac",
            "-metadata:s:a:0",
            "language=fra",
            "-f",
            "mp4",
            Path("plain.mp4")});
    // faststart makes ffmpeg put the moov before the mdat once the sizes are known. -map 0 keeps
    // all streams, and -f names the muxer, so the suffix does not choose it.
    Ffmpeg(
        {"-i", Path("plain.mp4"), "-c", "copy", "-map", "0", "-movflags", "faststart", "-f", "mp4", Path("fast.m4v")});
    Ffmpeg({"-i", Path("plain.mp4"), "-c", "copy", "-map", "0", "-f", "mov", Path("movie.mov")});
    // With a timebase of 1/1000 the START and END figures are milliseconds: the second chapter
    // runs from 1000 to 2000.
    dir_->WriteFile("chapters.txt",
                    ";FFMETADATA1\ntitle=Fixture title\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n");
    // Input 1 is the text file, so title and chapters come from there while the streams come from
    // input 0. ffmpeg stores the chapters as a text track too, which makes a third track.
    Ffmpeg({"-i", Path("plain.mp4"), "-i", Path("chapters.txt"), "-map", "0", "-map_metadata", "1", "-map_chapters",
            "1", "-c", "copy", "-f", "mp4", Path("chapters.mp4")});
    // The ipod muxer writes the M4A brand, and -vn drops the video, leaving one track.
    Ffmpeg({"-i", Path("plain.mp4"), "-vn", "-c", "copy", "-f", "ipod", Path("audio.m4a")});
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(std::string_view name) { return dir_->Join(name).string(); }
  static void Ffmpeg(std::vector<std::string> args) {
    // -y overwrites without asking, so the tool cannot stop at a prompt.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }

  // The parse, and the top-level boxes as the header reader sees them.
  static MP4Info Parse(std::string_view name, std::vector<mp4TopBox>* boxes = nullptr) {
    auto file = mediaFile::Open(Path(name), Context::Background());
    EXPECT_TRUE(file);
    const int64_t size = *file->Size();
    // Without a boxes vector the loop does not run. Eight bytes are the smallest box header, and a
    // size of 0 has to end the walk because it would not advance.
    for (int64_t at = 0; boxes && size - at >= 8;) {
      auto header = readMP4BoxHeader(*file, at, size);
      if (!header || header->size == 0) break;
      boxes->push_back({header->type, at, header->size, header->headerSize});
      at += header->size;
    }
    auto info = ParseMP4(*file, size);
    // The result has two layers, an error and an empty optional, and both count as a failure here.
    // The caller then gets an empty MP4Info and goes on, so the tests assert the list sizes before
    // they index.
    EXPECT_TRUE(info && *info) << name;
    return info && *info ? **info : MP4Info{};
  }
  // Gives the first box of the type, or null. The pointer goes into the caller's vector and holds
  // only while that vector is unchanged.
  static const mp4TopBox* Find(const std::vector<mp4TopBox>& boxes, std::string_view type) {
    for (const auto& b : boxes) {
      if (b.type == type) return &b;
    }
    return nullptr;
  }

  // Static because the suite set-up runs before any test object exists; TearDownTestSuite deletes
  // it.
  static testing::TempDir* dir_;
};

testing::TempDir* Mp4Ffmpeg::dir_ = nullptr;

// ffmpeg by default writes the moov last, when all sample sizes and offsets are known.
TEST_F(Mp4Ffmpeg, MoovAfterMdat) {
  std::vector<mp4TopBox> boxes;
  const MP4Info info = Parse("plain.mp4", &boxes);
  const mp4TopBox* mdat = Find(boxes, "mdat");
  const mp4TopBox* moov = Find(boxes, "moov");
  ASSERT_TRUE(mdat && moov);
  EXPECT_LT(mdat->offset, moov->offset);
  ASSERT_EQ(info.General.size(), 3u);
  EXPECT_EQ(info.General[0], (Field{"Format profile", "Base Media"}));
  EXPECT_EQ(info.General[1], (Field{"Codec ID", "isom (isom/iso2/avc1/mp41)"}));
  EXPECT_EQ(info.General[2].Name, "Writing application");
  EXPECT_NEAR(info.Container.DurationSeconds, 2.0, 0.1);
  ASSERT_EQ(info.Tracks.size(), 2u);
  const MP4Track& video = info.Tracks[0];
  EXPECT_EQ(video.ID, 1u);
  EXPECT_EQ(video.Kind, "Video");
  EXPECT_EQ(video.Format, "AVC");
  EXPECT_EQ(video.sampleEntryType, "avc1");
  EXPECT_EQ(video.HandlerType, "vide");
  EXPECT_EQ(video.HandlerName, "VideoHandler");
  EXPECT_EQ(video.LanguageCode, "und");
  EXPECT_TRUE(video.Default);
  EXPECT_NEAR(video.DurationSeconds, 2.0, 0.05);
  const MP4Track& audio = info.Tracks[1];
  EXPECT_EQ(audio.ID, 2u);
  EXPECT_EQ(audio.Kind, "Audio");
  EXPECT_EQ(audio.Format, "AAC LC");
  EXPECT_EQ(audio.HandlerName, "SoundHandler");
  EXPECT_EQ(audio.LanguageCode, "fra");
  EXPECT_EQ(audio.Timescale, 48000u);
  EXPECT_EQ(video.SampleCount, 50u);
  EXPECT_FALSE(video.VariableDeltas);
  // With one constant delta the total is delta times count; the widening keeps the product in 64
  // bits.
  EXPECT_EQ(video.sampleDurationTicks, uint64_t{video.SampleDelta} * video.SampleCount);
  EXPECT_EQ(video.sampleStartsHead.size(), 50u);
  // The first sample starts at 0, so the second starts exactly one delta later.
  EXPECT_EQ(video.sampleStartsHead[1], video.SampleDelta);
  // An AAC LC frame holds 1024 audio samples, and with a timescale of 48000 one tick is one of
  // them.
  EXPECT_EQ(audio.SampleDelta, 1024u);
  // ffmpeg's mdat holds the samples and nothing else.
  EXPECT_EQ(video.SampleBytes + audio.SampleBytes, static_cast<uint64_t>(mdat->size - mdat->headerSize));
  for (const MP4Track& t : info.Tracks) {
    // The size head is capped at 128 entries: the 50 video samples all fit, so its head has 50.
    EXPECT_EQ(t.SampleSizeHead.size(), std::min<uint64_t>(t.SampleCount, 128)) << t.Kind;
    EXPECT_EQ(t.SampleSizeTail.size(), 16u) << t.Kind;
    EXPECT_EQ(t.nonEmptySampleCount, t.SampleCount) << t.Kind;
    // A first chunk outside the mdat would mean that the offset table was misread.
    EXPECT_GT(t.FirstChunkOff, static_cast<uint64_t>(mdat->offset)) << t.Kind;
    EXPECT_LT(t.FirstChunkOff, static_cast<uint64_t>(mdat->offset + mdat->size)) << t.Kind;
    EXPECT_FALSE(t.sampleToChunk.empty()) << t.Kind;
    EXPECT_EQ(t.FirstChunkOff, t.chunkOffsetsHead.front()) << t.Kind;
  }
}

// Moving the moov in front of the mdat pushes the media data back by the size of the moov, so each
// track's first chunk must shift by just that many bytes.
TEST_F(Mp4Ffmpeg, FaststartMovesTheChunksByTheMoov) {
  std::vector<mp4TopBox> boxes;
  const MP4Info fast = Parse("fast.m4v", &boxes);
  const MP4Info plain = Parse("plain.mp4");
  const mp4TopBox* moov = Find(boxes, "moov");
  const mp4TopBox* mdat = Find(boxes, "mdat");
  ASSERT_TRUE(moov && mdat);
  EXPECT_LT(moov->offset, mdat->offset);
  ASSERT_EQ(fast.Tracks.size(), plain.Tracks.size());
  for (size_t i = 0; i < fast.Tracks.size(); ++i) {
    EXPECT_EQ(fast.Tracks[i].Format, plain.Tracks[i].Format);
    EXPECT_EQ(fast.Tracks[i].FirstChunkOff - plain.Tracks[i].FirstChunkOff, static_cast<uint64_t>(moov->size)) << i;
  }
}

TEST_F(Mp4Ffmpeg, QuickTimeAndAudioOnly) {
  const MP4Info mov = Parse("movie.mov");
  // The whole list is compared, so an additional field fails the test as well.
  EXPECT_EQ(mov.General, (std::vector<Field>{{"Format profile", "QuickTime"}, {"Codec ID", "qt   (qt  )"}}));
  ASSERT_EQ(mov.Tracks.size(), 2u);
  EXPECT_EQ(mov.Tracks[0].Format, "AVC");
  EXPECT_EQ(mov.Tracks[1].Format, "AAC LC");
  // QuickTime writes a Macintosh language number there (1, French), not a packed ISO code.
  EXPECT_EQ(mov.Tracks[1].LanguageCode, "fra");

  const MP4Info m4a = Parse("audio.m4a");
  ASSERT_EQ(m4a.Tracks.size(), 1u);
  EXPECT_EQ(m4a.Tracks[0].Kind, "Audio");
  EXPECT_EQ(m4a.Tracks[0].sampleEntryType, "mp4a");
  ASSERT_FALSE(m4a.General.empty());
  EXPECT_EQ(m4a.General[0].Name, "Codec ID");  // no profile for the M4A brand
  EXPECT_TRUE(m4a.General[0].Value.starts_with("M4A ")) << m4a.General[0].Value;
}

TEST_F(Mp4Ffmpeg, UserDataAndChapters) {
  const MP4Info info = Parse("chapters.mp4");
  ASSERT_GE(info.General.size(), 4u);
  // The title comes before the writing application, which therefore moves from index 2 in
  // plain.mp4 to index 3 here.
  EXPECT_EQ(info.General[2], (Field{"Title", "Fixture title"}));
  EXPECT_EQ(info.General[3].Name, "Writing application");
  EXPECT_TRUE(info.General[3].Value.starts_with("Lavf")) << info.General[3].Value;
  ASSERT_EQ(info.Chapters.size(), 2u);
  EXPECT_EQ(info.Chapters[1].startMs, 1000u);
  EXPECT_EQ(info.Chapters[1].title, "Two");
  ASSERT_EQ(info.Tracks.size(), 3u);
  EXPECT_EQ(info.Tracks[2].Kind, "Menu");
  EXPECT_EQ(info.Tracks[2].Format, "Timed Text");
  // Both media tracks name the chapter track; the later one is kept.
  EXPECT_EQ(info.Tracks[0].chapterTrackRefs, std::vector<uint32_t>{info.Tracks[2].ID});
  EXPECT_EQ(info.Tracks[2].menuForTrackID, info.Tracks[1].ID);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
