// The MP3 reader on ffmpeg's and lame's files (CBR with an Info frame, VBR and ABR with a Xing
// frame, no Xing, ID3v2.3 and 2.4, ID3v1, covers) against ffprobe and lame's own LAME tag, and on
// built frames and tags: the frame
// header rules, Xing arithmetic, LAME texts, ID3 text encodings, budgets and cover pictures.
#include "darodirar/analyser/container/mpegaudio/mp3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/file_format_support_test.h"
#include "darodirar/analyser/container/mpegaudio/id3.h"
#include "darodirar/analyser/embedded_image.h"
#include "testing/byte_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace fileformattest;

// Offsets are counted from the start of the whole buffer, not of the latest frame, so a test
// patches its first frame with Put and PutU32 before or after adding more frames.
class mp3Bytes : public testing::ByteAppender<mp3Bytes> {
 public:
  // An MPEG-1 Layer III frame, 44100 Hz, of the bit-rate index (9: 128 kb/s), all zero after
  // its header except what `at` puts there.
  mp3Bytes& Frame(uint8_t rate_index = 9, uint8_t mode = 0x00, bool crc = false, size_t length = 0) {
    const size_t start = size();
    // The last bit of the second byte is 0 when a CRC follows the header, so 0xFA marks a CRC and
    // 0xFB none. The shifted index leaves the sample-rate bits 0, which for MPEG-1 is 44100 Hz,
    // and the padding bit clear.
    U8(0xFF).U8(crc ? 0xFA : 0xFB).U8(rate_index << 4).U8(mode);
    static constexpr int kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const size_t n = length != 0 ? length : static_cast<size_t>(144000 * kRates[rate_index] / 44100);
    Zeros(n - (size() - start));
    return *this;
  }
  // Overwrites bytes in place and never grows the buffer, so at plus the text's length must lie
  // inside what was already appended.
  void Put(size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void PutU32(size_t at, uint32_t v) { testing::PutUint(buf_, at, 4, v); }
};

// An ID3v2 tag of the version around frames (each id, body), with flags and a size it claims.
class id3Bytes : public testing::ByteAppender<id3Bytes> {
 public:
  // ID3v2.4 stores a frame's size with 7 bits to a byte, ID3v2.3 as a plain 32-bit number. The two
  // agree below 128 bytes and part above: 200 is 00 00 01 48 in the first and 00 00 00 C8 in the
  // second. The version given here must therefore match the one later given to Tag.
  id3Bytes& Frame(std::string_view id, const testing::Bytes& body, uint8_t version = 4) {
    Text(id);
    if (version == 4) {
      Synchsafe(body.size());
    } else {
      U32(body.size());
    }
    U16(0).Append(body);
    return *this;
  }
  // Keeps the top bit of each byte clear, so that a size can't look like a frame sync. 2000
  // becomes 00 00 0F 50, as 15 * 128 + 80. Only 28 bits are written; higher ones are dropped.
  id3Bytes& Synchsafe(uint64_t n) { return U8((n >> 21) & 0x7F).U8((n >> 14) & 0x7F).U8((n >> 7) & 0x7F).U8(n & 0x7F); }
  // Puts the 10-byte header in front of a copy of the frames and leaves this builder unchanged.
  // The size field leaves out the header itself, as ID3v2 counts it; passing claimed writes a size
  // that doesn't match the body.
  testing::Bytes Tag(uint8_t version, uint8_t flags = 0, std::optional<uint64_t> claimed = {}) const {
    id3Bytes t;
    t.Text("ID3").U8(version).U8(0).U8(flags).Synchsafe(claimed.value_or(size())).Append(bytes());
    return t.bytes();
  }
};

// The first byte of an ID3v2 text body names its encoding: 0 is ISO-8859-1, 1 UTF-16 with a byte
// order mark, 2 big-endian UTF-16 without one, 3 UTF-8. The text is copied as it stands, without
// conversion or a closing zero.
testing::Bytes text(uint8_t encoding, std::string_view s) {
  testing::Bytes b{encoding};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
// The encoding byte, the mark and the byte order are set separately, so a test can build bodies
// that break the format's own rule, such as encoding 1 without a mark.
testing::Bytes utf16(uint8_t encoding, std::u16string_view s, bool bom, bool big) {
  testing::Bytes b{encoding};
  if (bom) {
    b.push_back(big ? 0xFE : 0xFF);
    b.push_back(big ? 0xFF : 0xFE);
  }
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(big ? c >> 8 : c & 0xFF));
    b.push_back(static_cast<uint8_t>(big ? c & 0xFF : c >> 8));
  }
  return b;
}
// The body of an ID3v2.3 or 2.4 picture frame: encoding 0, the MIME type up to a zero byte, one
// byte of picture type (3 is the front cover), the description up to a zero byte, then the picture
// itself.
testing::Bytes apic(std::string_view mime, uint8_t type, std::string_view description, const testing::Bytes& data) {
  testing::Bytes b{0};
  b.insert(b.end(), mime.begin(), mime.end());
  b.push_back(0);
  b.push_back(type);
  b.insert(b.end(), description.begin(), description.end());
  b.push_back(0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The encoded files are made once for the suite and shared by its tests, which also write their
// built files into the same directory. A name passed to Write must therefore differ from those of
// the encoded files, or later tests would read the replacement.
class Mp3Files : public ::testing::Test {
 protected:
  // The order matters: the covers and the plain audio files come first, because the two files with
  // covers are made by copying streams out of them.
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    const fixtureDir& d = *dir_;
    runFfmpeg({"-f", "lavfi", "-i", "color=blue:s=32x24", "-frames:v", "1", d("cover.png")});
    // The pixel format is fixed so that the JPEG has 4:2:0 chroma, which the cover test expects.
    runFfmpeg({"-f", "lavfi", "-i", "color=blue:s=32x24", "-frames:v", "1", "-pix_fmt", "yuvj420p", d("cover.jpg")});
    const std::vector<std::string> sine = {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=3", "-ac", "2"};
    // Places the shared sine input first, then the codec options, then the output path, since
    // ffmpeg applies options to the file named after them.
    auto make = [&](std::string_view name, std::vector<std::string> args) {
      std::vector<std::string> all = sine;
      all.insert(all.end(), args.begin(), args.end());
      all.push_back(d(name));
      runFfmpeg(all);
    };
    make("cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=Song", "-metadata", "artist=Someone",
                     "-metadata", "disc=2/3", "-metadata", "date=2004-05-06", "-metadata", "mood=calm"});
    make("vbr.mp3",
         {"-c:a", "libmp3lame", "-q:a", "4", "-id3v2_version", "3", "-write_id3v1", "1", "-metadata", "title=Other"});
    // Without an Info frame the reader has no stored frame count and must work from the bit rate.
    make("noxing.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"});
    make("layer2.mp2", {"-c:a", "mp2", "-b:a", "192k"});
    // Stream copy leaves the audio frames and the JPEG bytes as they were, so the test can compare
    // the cover's size with that of cover.jpg.
    runFfmpeg({"-i", d("vbr.mp3"), "-i", d("cover.jpg"), "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version", "3",
               "-metadata:s:v", "comment=Cover (front)", "-metadata:s:v", "title=Front", d("cover.mp3")});
    runFfmpeg({"-i", d("cbr.mp3"), "-i", d("cover.png"), "-map", "0", "-map", "1", "-c", "copy", "-metadata:s:v",
               "comment=Cover (back)", d("pngcover.mp3")});
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Write(std::string_view name, const testing::Bytes& bytes) {
    const std::string path = (*dir_)(name);
    putFile(path, bytes);
    return path;
  }
  static mp3Result Parse(const std::string& path) {
    auto file = mediaFile::Open(path, Context::Background());
    EXPECT_TRUE(file);
    return parseMP3(*file, *file->Size());
  }
  static fixtureDir* dir_;
};

fixtureDir* Mp3Files::dir_ = nullptr;

// ffprobe gives durations as text in seconds, so "3.030204" becomes 3030.
int64_t ms(const json& probe_duration) { return std::llround(std::stod(probe_duration.get<std::string>()) * 1000); }

TEST_F(Mp3Files, CBRWithInfoFrame) {
  const std::string path = (*dir_)("cbr.mp3");
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  const auto tracks = jsonTracks(path);
  // The first track holds the General facts and the second the audio ones. The size is asserted
  // because the references below would be out of range on a shorter list.
  ASSERT_EQ(tracks.size(), 2u);
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(g, "Format"), "MPEG Audio");
  EXPECT_EQ(member(g, "Title"), "Song");
  EXPECT_EQ(member(g, "Performer"), "Someone");
  // The file was tagged "2/3"; the part position keeps just the number before the slash.
  EXPECT_EQ(member(g, "Part_Position"), "2");
  EXPECT_EQ(member(g, "Recorded_Date"), "2004-05-06");
  // A tag key with no fact of its own is reported under extra, by its own name.
  EXPECT_NE(member(g, "extra").find("\"mood\":\"calm\""), std::string::npos) << member(g, "extra");
  EXPECT_EQ(member(g, "OverallBitRate_Mode"), "CBR");
  // The exact audio rate is expected, although the file also holds an ID3v2 tag whose bytes would
  // raise a rate taken from the whole size.
  EXPECT_EQ(member(g, "OverallBitRate"), "128000");
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "BitRate_Mode"), "CBR");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  EXPECT_EQ(member(audio, "Format_Version"), "1");
  EXPECT_EQ(member(audio, "Format_Profile"), "Layer 3");
  EXPECT_EQ(member(audio, "SamplesPerFrame"), "1152");
  EXPECT_EQ(member(audio, "Format_Settings_Mode"), "Joint stereo");
  EXPECT_TRUE(member(audio, "Encoded_Library").starts_with("LAME3.")) << member(audio, "Encoded_Library");
  EXPECT_EQ(member(g, "Encoded_Library"), member(audio, "Encoded_Library"));
  // The Info frame's count: ffprobe's duration less the encoder delay it trims.
  const int64_t frames = std::stoll(member(audio, "FrameCount"));
  // A frame lasts 1152 / 44100 s, about 26.1 ms, so 60 ms allows for a little over two frames.
  EXPECT_NEAR(static_cast<double>(frames) * 1152 / 44100 * 1000, static_cast<double>(ms(probe["format"]["duration"])),
              60);
}

TEST_F(Mp3Files, VBRWithXingAndID3v1) {
  const std::string path = (*dir_)("vbr.mp3");
  const json probe = probeFile(path);
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 2u);
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(g, "Title"), "Other");
  EXPECT_EQ(member(g, "OverallBitRate_Mode"), "VBR");
  EXPECT_EQ(member(audio, "BitRate_Mode"), "VBR");
  const int64_t frames = std::stoll(member(audio, "FrameCount"));
  // An MPEG-1 Layer III frame decodes to 1152 samples, so the sample count follows from the frame
  // count alone.
  EXPECT_EQ(member(audio, "SamplingCount"), std::to_string(frames * 1152));
  // The rate of the stream's bytes, near ffprobe's (which counts the Xing frame too).
  const double seconds = static_cast<double>(frames) * 1152 / 44100;
  // The rate is worked out from the reported stream size and frame count, so this check fails if
  // the three facts stop agreeing with each other.
  const double rate = std::stod(member(audio, "StreamSize")) * 8 / seconds;
  EXPECT_EQ(member(audio, "BitRate"), std::to_string(std::llround(rate)));
  EXPECT_NEAR(rate, std::stod(probe["streams"][0]["bit_rate"].get<std::string>()), rate * 0.03);
  EXPECT_NEAR(static_cast<double>(frames) * 1152 / 44100 * 1000, static_cast<double>(ms(probe["format"]["duration"])),
              60);
  // The ID3v2 tag and the 128 bytes of ID3v1 are the overhead.
  const mp3Result r = Parse(path);
  const std::vector<uint8_t> bytes = fileBytes(path);
  ASSERT_GE(bytes.size(), 128u);
  // Confirms that the encoder really wrote an ID3v1 tag, which takes the last 128 bytes and begins
  // with "TAG"; the overhead sums below depend on it.
  EXPECT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
  // Bytes 6 to 9 of the tag header hold the size of what follows it, so the 10 header bytes are
  // added to get the full length.
  const int64_t id3 = 10 + synchsafe32(std::span(bytes).subspan(6, 4));
  EXPECT_EQ(r.info.OverheadBytes, id3 + 128);
  // For the General track the stream size is the part of the file that isn't audio, here both
  // tags.
  EXPECT_EQ(member(g, "StreamSize"), std::to_string(id3 + 128));
}

TEST_F(Mp3Files, NoXingEstimatesFromTheBitRate) {
  const std::string path = (*dir_)("noxing.mp3");
  const mp3Result r = Parse(path);
  ASSERT_TRUE(r.ok);
  const std::vector<uint8_t> bytes = fileBytes(path);
  const int64_t id3 = 10 + synchsafe32(std::span(bytes).subspan(6, 4));
  // The bytes after the tag, times 8, over 128000 bits a second: 48000 bytes of audio would give 3
  // seconds.
  const double d = static_cast<double>(static_cast<int64_t>(bytes.size()) - id3) * 8 / 128000;
  EXPECT_DOUBLE_EQ(r.info.DurationSeconds, d);
  // The frame count is estimated from the same duration and rounded: 3 seconds would give 44100 *
  // 3 / 1152 = 114.8, so 115.
  EXPECT_EQ(seedValue(r.streams[0], "FrameCount"), std::to_string(std::llround(44100 * d / 1152)));
  // No Xing or Info word was found, so General makes no claim about the mode.
  EXPECT_EQ(r.facts.Projection("OverallBitRate_Mode"), "");
}

TEST_F(Mp3Files, Layer2FileAgreesWithFFprobe) {
  const std::string path = (*dir_)("layer2.mp2");
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  ASSERT_EQ(a["codec_name"], "mp2");
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 2u);
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(audio, "Format_Profile"), "Layer 2");
  EXPECT_EQ(member(audio, "Format_Version"), "1");
  EXPECT_EQ(member(audio, "SamplesPerFrame"), "1152");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "BitRate_Mode"), "CBR");
  // One frame of 1152 samples at 44100 Hz lasts about 26.1 ms, so 27 ms lets the two durations
  // differ by a single frame.
  EXPECT_NEAR(std::stod(member(audio, "Duration")) * 1000, static_cast<double>(ms(a["duration"])), 27);
}

TEST_F(Mp3Files, Covers) {
  const mp3Result jpeg = Parse((*dir_)("cover.mp3"));
  ASSERT_TRUE(jpeg.ok);
  ASSERT_EQ(jpeg.streams.size(), 2u);
  const Stream& image = jpeg.streams[1];
  EXPECT_EQ(image.Kind, "Image");
  EXPECT_EQ(seedValue(image, "Format"), "JPEG");
  EXPECT_EQ(seedValue(image, "Width"), "32");
  EXPECT_EQ(seedValue(image, "Height"), "24");
  EXPECT_EQ(seedValue(image, "ChromaSubsampling"), "4:2:0");
  // The size is that of the picture alone, without the frame header, MIME type or description
  // stored around it.
  EXPECT_EQ(seedValue(image, "StreamSize"), std::to_string(fileBytes((*dir_)("cover.jpg")).size()));
  EXPECT_EQ(jpeg.facts.Projection("Cover"), "Yes");
  EXPECT_EQ(jpeg.facts.Projection("Cover_Type"), "Cover (front)");
  EXPECT_EQ(jpeg.facts.Projection("Cover_Description"), "Front");
  EXPECT_EQ(jpeg.facts.Projection("Cover_Mime"), "image/jpeg");
  // A cover keeps the Xing frame's mode out of General.
  EXPECT_EQ(jpeg.facts.Projection("OverallBitRate_Mode"), "");

  const auto tracks = jsonTracks((*dir_)("pngcover.mp3"));
  ASSERT_EQ(tracks.size(), 3u);
  // ffmpeg turns a cover stream's comment into the picture type byte, and the reader turns that
  // byte back into the same words.
  EXPECT_EQ(member(tracks[0], "Cover_Type"), "Cover (back)");
  EXPECT_EQ(member(tracks[2], "Format"), "PNG");
  EXPECT_EQ(member(tracks[2], "ColorSpace"), "RGB");
  // A constant-rate file's structured overall rate is its audio rate, whatever the cover adds.
  EXPECT_EQ(member(tracks[0], "OverallBitRate"), "128000");
}

TEST_F(Mp3Files, BuiltFrames) {
  struct frameCase {
    std::string name;
    testing::Bytes bytes;
    bool ok;
  };
  // A lone header is no frame, nor a pair followed by junk; frames in a row are, in any layer.
  mp3Bytes lone_layer2;
  // The header is MPEG-1 Layer II at 44100 Hz, where rate index 9 means 160 kb/s. Its frame is
  // 144000 * 160 / 44100 = 522 bytes, so these 504 bytes don't even complete one.
  lone_layer2.U8(0xFF).U8(0xFD).U8(0x90).U8(0).Zeros(500);
  mp3Bytes pair_layer2;
  // Each header plus 518 zeros makes one full 522-byte frame, so the second header stands where
  // expected. The third would be at byte 1044, where there are zeros instead, and the pair is
  // refused.
  pair_layer2.U8(0xFF).U8(0xFD).U8(0x90).U8(0).Zeros(518).U8(0xFF).U8(0xFD).U8(0x90).U8(0).Zeros(600);
  mp3Bytes layer2;
  // The third header confirms the first two, and the file ends exactly where the third frame does.
  for (int i = 0; i < 3; ++i) layer2.U8(0xFF).U8(0xFD).U8(0x90).U8(0).Zeros(518);
  mp3Bytes layer1;  // MPEG-1 Layer I, 128 kb/s, 48 kHz: 128 bytes a frame
  layer1.U8(0xFF).U8(0xFF).U8(0x44).U8(0).Zeros(124).U8(0xFF).U8(0xFF).U8(0x44).U8(0).Zeros(124);
  mp3Bytes free_format;
  // Rate index 0 is free format: the header gives no bit rate, so a frame length can't be derived
  // from it.
  free_format.U8(0xFF).U8(0xFB).U8(0x00).U8(0).Zeros(500);
  mp3Bytes far;
  // The frames start at byte 70000, past the 65536 bytes of kMP3SearchWindow, so they are expected
  // to go unfound.
  far.Zeros(70000).Frame().Frame();
  id3Bytes only_tags;
  // An ID3v2 tag followed directly by a 128-byte ID3v1 tag ("TAG" and 125 zeros), with no audio
  // between them.
  testing::Bytes tags_only = only_tags.Frame("TIT2", text(3, "x")).Tag(4);
  tags_only.insert(tags_only.end(), {'T', 'A', 'G'});
  tags_only.resize(tags_only.size() + 125);
  mp3Bytes good;
  // Seven bytes of junk put the frames at an odd offset, so a search that moved in steps of two or
  // four bytes would miss them.
  good.Zeros(7).Frame().Frame();
  const std::vector<frameCase> cases = {{"lone-layer2.mp3", lone_layer2.bytes(), false},
                                        {"pair-layer2.mp3", pair_layer2.bytes(), false},
                                        {"layer2.mp3", layer2.bytes(), true},
                                        {"layer1.mp3", layer1.bytes(), true},
                                        {"free.mp3", free_format.bytes(), false},
                                        {"far.mp3", far.bytes(), false},
                                        {"tags-only.mp3", tags_only, false},
                                        {"junk-first.mp3", good.bytes(), true}};
  for (const frameCase& c : cases) {
    EXPECT_EQ(Parse(Write(c.name, c.bytes)).ok, c.ok) << c.name;
  }
}

TEST_F(Mp3Files, AFalseSyncBeforeTheFramesIsSteppedOver) {
  // A Layer III header at 16 kHz in the junk, then 44.1 kHz Layer II frames: the junk header is
  // followed by no second header, so the frames give the facts.
  mp3Bytes b;
  // These 4 bytes read as MPEG-2 Layer III, 8 kb/s, 16 kHz, a frame of 72 * 8000 / 16000 = 36
  // bytes. The next header would be at byte 36, inside the zeros; the real frames start at byte
  // 44.
  b.U8(0xFF).U8(0xF3).U8(0x18).U8(0xC4).Zeros(40);
  for (int i = 0; i < 3; ++i) b.U8(0xFF).U8(0xFD).U8(0x90).U8(0).Zeros(518);
  const mp3Result r = Parse(Write("false-sync.mp2", b.bytes()));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(seedValue(r.streams[0], "Format_Profile"), "Layer 2");
  EXPECT_EQ(seedValue(r.streams[0], "SamplingRate"), "44100");
  // Rate index 9 means 160 kb/s in Layer II but 128 kb/s in Layer III, so this also shows that the
  // right layer's table was used.
  EXPECT_EQ(seedValue(r.streams[0], "BitRate"), "160000");
}

TEST_F(Mp3Files, XingArithmetic) {
  // 1000 frames and 400,000 bytes behind a 128 kb/s frame of 417 bytes.
  mp3Bytes v;
  v.Frame();
  // The word follows the 4 header bytes and the 32 bytes of side information of an MPEG-1 stereo
  // frame.
  v.Put(36, "Xing");
  // Flag 1 announces a frame count and flag 2 a byte count, so 3 means that both follow, in that
  // order.
  v.PutU32(40, 3);
  v.PutU32(44, 1000);
  v.PutU32(48, 400000);
  // A full Xing header takes 120 bytes, with its 100-byte seek table and quality value, so an
  // encoder's text stands at 36 + 120. The length is given explicitly to keep the closing zero.
  v.Put(156, std::string("LAME3.100\0", 10));
  // Enough bytes for the 1000 frame headers the count needs at the least.
  for (int i = 0; i < 9; ++i) v.Frame();
  const mp3Result r = Parse(Write("xing.mp3", v.bytes()));
  ASSERT_TRUE(r.ok);
  const Stream& a = r.streams[0];
  // The first frame carries the Xing data and no sound, so its length is taken off: 400000 - 417.
  EXPECT_EQ(seedValue(a, "StreamSize"), "399583");
  EXPECT_EQ(seedValue(a, "FrameCount"), "1000");
  EXPECT_EQ(seedValue(a, "SamplingCount"), "1152000");
  EXPECT_EQ(seedValue(a, "Encoded_Library"), "LAME3.100");
  // 1000 frames of 1152 samples come to about 26.12 seconds. The count sets the duration, although
  // the file itself holds ten frames.
  EXPECT_DOUBLE_EQ(r.info.DurationSeconds, 1000.0 * 1152 / 44100);
  EXPECT_EQ(r.facts.Projection("OverallBitRate_Mode"), "VBR");

  // With a CRC the word stands two bytes later; without frame flag there are no Xing values.
  mp3Bytes crc;
  crc.Frame(9, 0, true);
  // The offset is 4 + 2 + 32, the 2 being the CRC behind the header.
  crc.Put(38, "Xing");
  // Only the byte count is flagged, so the 5000 comes straight after the flags, where a frame
  // count would otherwise be.
  crc.PutU32(42, 2);
  crc.PutU32(46, 5000);
  crc.Frame().Frame();
  const mp3Result c = Parse(Write("crc.mp3", crc.bytes()));
  ASSERT_TRUE(c.ok);
  // The mode follows from the word "Xing" itself and needs no counts.
  EXPECT_EQ(seedValue(c.streams[0], "BitRate_Mode"), "Variable");
  // Without a frame count the claimed 5000 bytes are ignored too, and the size is that of the
  // three frames, 3 * 417 = 1251.
  EXPECT_EQ(seedValue(c.streams[0], "StreamSize"), std::to_string(crc.size()));
}

TEST_F(Mp3Files, JointStereoFollowsTheSecondFrame) {
  mp3Bytes same;
  // The top two mode bits, 01, mean joint stereo. The next two choose its kind in Layer III: 0x20
  // is MS stereo and 0x10 intensity stereo. Both frames are 128 kb/s, and the second one's kind is
  // the one reported.
  same.Frame(9, 0x40 | 0x20).Frame(9, 0x40 | 0x10);
  const mp3Result a = Parse(Write("js.mp3", same.bytes()));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(seedValue(a.streams[0], "Format_Settings_ModeExtension"), "Intensity Stereo");
  mp3Bytes other;
  // Here the second frame is 160 kb/s and so differs from the first in its rate as well; the kind
  // then stays that of the first frame.
  other.Frame(9, 0x40 | 0x20).Frame(10, 0x40 | 0x10);
  EXPECT_EQ(seedValue(Parse(Write("js2.mp3", other.bytes())).streams[0], "Format_Settings_ModeExtension"), "MS Stereo");
}

// Seeded damage to the encoders' files (POMEX_MP3_MUTATIONS sets a longer run): every parse
// ends with a confirmed frame or none; junk put in front of the frames changes nothing.
TEST_F(Mp3Files, SeededMutationsKeepToConfirmedFrames) {
  const char* env = std::getenv("POMEX_MP3_MUTATIONS");
  // The count applies to each of the three files, so the default makes 144 parses.
  const int rounds = env != nullptr ? std::atoi(env) : 48;
  // A fixed seed makes a failing run repeatable. Everything draws from this one generator, so
  // adding or removing a draw changes all the damage that comes after it.
  std::mt19937 rng(0x3D2F1A);
  for (const char* name : {"layer2.mp2", "cbr.mp3", "noxing.mp3"}) {
    const std::vector<uint8_t> clean = fileBytes((*dir_)(name));
    const mp3Result reference = Parse((*dir_)(name));
    ASSERT_TRUE(reference.ok) << name;
    for (int run = 0; run < rounds; ++run) {
      std::vector<uint8_t> b = clean;
      // Gives an index from 0 to n - 1. The argument must not be 0, as n - 1 would then wrap round
      // to the largest size_t.
      auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
      std::vector<uint8_t> junk(1 + at(3000));
      // Junk rich in sync patterns: 0xFF then a byte with the top three bits set.
      for (size_t i = 0; i < junk.size(); ++i) junk[i] = i % 2 == 0 && at(3) == 0 ? 0xFF : static_cast<uint8_t>(rng());
      // Runs go by threes: the first puts junk in front of the frames, the second overwrites
      // bytes, and the third overwrites bytes and then cuts the file short.
      const bool front = run % 3 == 0;
      if (front) {
        // Behind the ID3 tag, where the frame search starts.
        const size_t tag = b.size() > 10 && b[0] == 'I' ? 10 + synchsafe32(std::span(b).subspan(6, 4)) : 0;
        b.insert(b.begin() + static_cast<ptrdiff_t>(tag), junk.begin(), junk.end());
      } else {
        // The amount of damage grows with the run number and starts again after 24: run 1
        // overwrites 2 bytes, run 23 overwrites 24, run 25 again 2. The same position may be hit
        // twice.
        for (int k = 0; k < 1 + run % 24; ++k) b[at(b.size())] = static_cast<uint8_t>(rng());
        // The new length is below the old one and may be 0, so empty files are among the possible
        // inputs.
        if (run % 3 == 2) b.resize(at(b.size()));
      }
      const mp3Result r = Parse(Write("mutant.mp3", b));
      // Finding no frame is an accepted outcome, so the checks below apply to files that parsed.
      if (!r.ok) continue;
      ASSERT_FALSE(r.streams.empty());
      const std::string what = std::string(name) + " run " + std::to_string(run);
      EXPECT_NE(seedValue(r.streams[0], "Format_Profile"), "") << what;
      if (front) {
        // At most 3000 bytes of junk stay well within the search window, so the real frames can
        // still be reached. A different layer or sample rate would mean that a sync pattern in the
        // junk had been taken for a frame.
        EXPECT_EQ(seedValue(r.streams[0], "Format_Profile"), seedValue(reference.streams[0], "Format_Profile")) << what;
        EXPECT_EQ(seedValue(r.streams[0], "SamplingRate"), seedValue(reference.streams[0], "SamplingRate")) << what;
      }
    }
  }
}

TEST(Mp3Frame, HeadersAndLAME) {
  // A header needs 4 bytes, so three are refused even though they start like a valid one.
  EXPECT_FALSE(parseMP3Header(testing::Bytes{0xFF, 0xFB, 0x90}).ok);
  // In 0xE2 the version bits 00 mean MPEG-2.5, the layer bits 01 Layer III, and the last bit 0 a
  // CRC. Sample-rate index 2 in 0x18 is 8 kHz for that version, and the top bits 11 of 0xC0 mean
  // mono.
  const mp3HeaderResult h = parseMP3Header(testing::Bytes{0xFF, 0xE2, 0x18, 0xC0});  // MPEG-2.5, 8 kHz, mono, CRC
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.header.sampleRate, 8000);
  EXPECT_EQ(h.header.channels, 1);
  EXPECT_TRUE(h.header.hasCRC);
  // The span points into the caller's text, which may be a temporary; that works because the
  // result is a string of its own, made before the temporary goes away.
  auto lame = [](std::string_view s) {
    return findLAMELibrary(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  // The explicit length keeps the zeros in the string; built from the bare literal it would end at
  // the first one.
  EXPECT_EQ(lame(std::string("xxLAME3.99r\0\0\0", 14)), "LAME3.99r");
  // Encoders fill unused space with the letter U, so a run of them after the version is dropped
  // when no zero byte ends the text.
  EXPECT_EQ(lame("LAME3.100UUUUx"), "LAME3.100");
  // With a zero byte at the end the text has a clear limit, and the same letters are kept as part
  // of it.
  EXPECT_EQ(lame(std::string("LAME3.100UUUU\0", 14)), "LAME3.100UUUU");
  // The word alone isn't enough: without a version behind it the result is empty.
  EXPECT_EQ(lame("LAMEabcdefgh"), "");
  EXPECT_EQ(lame("LAME3.1"), "");
}

TEST_F(Mp3Files, ID3Frames) {
  id3Bytes v4;
  // A zero byte separates several values in one ID3v2.4 text frame, and they are joined with " /
  // ". The title has encoding 1 but no byte order mark, and is expected to be read as
  // little-endian.
  v4.Frame("TPE1", text(3, std::string("A\0B", 3)))
      .Frame("TIT2", utf16(1, u"Tï", false, false))
      .Frame("TALB", utf16(2, u"Album", false, true))
      .Frame("TCON", utf16(1, u"Genre", true, true))
      .Frame("TRCK", text(0, "2/12"))
      .Frame("TPOS", text(0, "2/3"))
      .Frame("TDRC", text(0, "2004-05-06T10:00"))
      .Frame("COMM",
             [] {
               // A comment body is a 3-letter language, a description up to a zero byte, then the
               // text. The length of 23 takes in the literal's own closing zero, which must not
               // show in the result.
               testing::Bytes b = text(0, std::string("eng\0line one\r\nline two", 23));
               return b;
             }())
      .Frame("COMM", text(0, std::string("eng\0", 4)))
      .Frame("TXXX", text(0, std::string("ISRC\0CC-XXX-00-00001", 20)))
      .Frame("TXXX", text(0, std::string("isrc\0lower", 10)))
      .Frame("WXXX", text(0, std::string("\0http://example.invalid/", 24)))
      .Frame("TPE2", text(0, std::string(1'200'000, 'x')))
      .Frame("APIC", apic("image/png", 3, "d", testing::Bytes(1u << 20, 7)));
  testing::Bytes file = v4.Tag(4);
  mp3Bytes audio;
  audio.Frame().Frame();
  file.insert(file.end(), audio.bytes().begin(), audio.bytes().end());
  const mp3Result r = Parse(Write("id3v24.mp3", file));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.facts.Projection("Performer"), "A / B");
  EXPECT_EQ(r.facts.Projection("Title"), "Tï");
  EXPECT_EQ(r.facts.Projection("Album"), "Album");
  EXPECT_EQ(r.facts.Projection("Genre"), "Genre");
  EXPECT_EQ(r.facts.Projection("Track_Position"), "2/12");
  EXPECT_EQ(r.facts.Projection("Part_Position"), "2");
  EXPECT_EQ(r.facts.Projection("Recorded_Date"), "2004-05-06");
  // The CRLF becomes " / ", and the second comment, which has no text, doesn't replace this one.
  EXPECT_EQ(r.facts.Projection("Comment"), "line one / line two");
  EXPECT_EQ(r.facts.Projection("ISRC"), "CC-XXX-00-00001");
  // The 1,200,000-character band name is too long to be kept and is dropped whole, not cut, while
  // the frames after it are still read.
  EXPECT_EQ(r.facts.Projection("Album_Performer"), "");
  ASSERT_TRUE(r.extra);
  // User-defined keys are matched by case: "ISRC" became a fact of its own, while "isrc" stays
  // here under its own name.
  EXPECT_EQ(renderStructuredNode(*r.extra), R"({"URL":"http://example.invalid/","isrc":"lower"})");
  ASSERT_EQ(r.streams.size(), 2u);
  EXPECT_EQ(seedValue(r.streams[1], "StreamSize"), std::to_string(1u << 20));
  // The two frames alone, 834 bytes; the tag and its 1 MiB picture don't count as audio.
  EXPECT_EQ(seedValue(r.streams[0], "StreamSize"), std::to_string(audio.size()));

  // ID3v2.3 behind an extended header, its year and day; TDAT of three digits gives the year.
  id3Bytes v3;
  // The extended header's size leaves out its own 4 bytes in ID3v2.3, so 6 stands for 10 bytes to
  // step over before the first frame. TDAT holds the day and then the month, so "0605" is 6 May.
  v3.U32(6).Zeros(6).Frame("TYER", text(0, "2004"), 3).Frame("TDAT", text(0, "0605"), 3);
  // Flag 0x40 announces the extended header; without it the reader would take those 10 bytes for
  // the first frame.
  testing::Bytes f3 = v3.Tag(3, 0x40);
  f3.insert(f3.end(), audio.bytes().begin(), audio.bytes().end());
  EXPECT_EQ(Parse(Write("id3v23.mp3", f3)).facts.Projection("Recorded_Date"), "2004-05-06");
  id3Bytes v3b;
  // "605" can't be split into two digits each for the day and month, so the date stays at the
  // year.
  v3b.Frame("TYER", text(0, "2004"), 3).Frame("TDAT", text(0, "605"), 3);
  testing::Bytes f3b = v3b.Tag(3);
  f3b.insert(f3b.end(), audio.bytes().begin(), audio.bytes().end());
  EXPECT_EQ(Parse(Write("id3v23b.mp3", f3b)).facts.Projection("Recorded_Date"), "2004");

  // ID3v2.2 is skipped by its size.
  id3Bytes v2;
  v2.Zeros(2000);
  testing::Bytes f2 = v2.Tag(2);
  f2.insert(f2.end(), audio.bytes().begin(), audio.bytes().end());
  const mp3Result r2 = Parse(Write("id3v22.mp3", f2));
  ASSERT_TRUE(r2.ok);
  // The 10-byte header plus the 2000 bytes it claims.
  EXPECT_EQ(r2.info.OverheadBytes, 2010);
  EXPECT_TRUE(r2.facts.Projection("Title").empty());

  // A tag claiming the whole file is not ok.
  id3Bytes lying;
  lying.Frame("TIT2", text(0, "x"));
  // The claim of 1 MiB reaches past the end of this tiny file, which leaves no place for audio.
  EXPECT_FALSE(Parse(Write("lying.mp3", lying.Tag(4, 0, 1u << 20))).ok);
}

TEST(ID3Text, ISO88591BecomesUTF8) {
  struct latinCase {
    testing::Bytes body;
    std::string want;
  };
  // Each expected string is UTF-8, so the byte 0xF8 must become the two bytes of "ø". Bytes that
  // already form valid UTF-8 are left alone even when the encoding byte says 0; converting them
  // again would turn "ï" into two wrong letters.
  const std::vector<latinCase> cases = {
      {text(0, "Bj\xF8rk \xE9"), "Bjørk é"},
      {text(0, "plain"), "plain"},
      // UTF-8 mislabelled as ISO-8859-1 is kept, not doubly encoded.
      {text(0, "Tïtle"), "Tïtle"},
      {text(3, "Tïtle"), "Tïtle"},
  };
  for (const latinCase& c : cases) EXPECT_EQ(decodeID3Text(c.body), c.want);
  // The zero byte splits the key from the value, and the key goes through the same conversion as
  // the value.
  const auto kv = parseID3TXXX(text(0, std::string("caf\xE9\0x", 6)));
  ASSERT_TRUE(kv);
  EXPECT_EQ(kv->first, "café");
  embeddedAssetBudget budget;
  // The description has an encoding byte of 0 as well, so its 0xE9 must be converted like any
  // text.
  const auto picture = parseID3APIC(apic("image/png", 3, "d\xE9", testing::Bytes(4, 1)), &budget);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Description, "dé");
}

// Tens of thousands of frames: the table keeps the first keys, a later text still replaces.
TEST(ID3Text, TableBound) {
  id3TextTable t;
  // 20000 different keys are more than the table takes, so the last of them must be turned away.
  for (int i = 0; i < 20000; ++i) t.Set("TXXX:" + std::to_string(i), "v");
  // This key is already in the table, so a new value is accepted even though no new key would be.
  t.Set("TXXX:0", "w");
  EXPECT_EQ(t.Entries().size(), id3TextTable::kMaxTagKeys);
  EXPECT_EQ(t.Get("TXXX:0"), "w");
  EXPECT_EQ(t.Get("TXXX:19999"), "");
}

TEST_F(Mp3Files, PictureLimits) {
  mp3Bytes audio;
  audio.Frame();
  id3Bytes many4;
  // The first 256 pictures have type 0 and only the last has type 3, the front cover.
  for (int i = 0; i < 257; ++i) many4.Frame("APIC", apic("image/jpeg", i == 256 ? 3 : 0, "", testing::Bytes{1, 2, 3}));
  many4.Frame("APIC", testing::Bytes{0, 'i', 'm', 'a', 'g', 'e'});  // no MIME terminator
  testing::Bytes f4 = many4.Tag(4);
  f4.insert(f4.end(), audio.bytes().begin(), audio.bytes().end());
  auto file4 = mediaFile::Open(Write("many4.mp3", f4), Context::Background());
  embeddedAssetBudget budget4;
  // Calling the tag reader directly gives access to the number of pictures kept, which the parsed
  // file doesn't show.
  const id3Tag tag4 = parseID3v2(*file4, *file4->Size(), &budget4);
  ASSERT_EQ(tag4.pictures.size(), 256u);
  // The 257th, the only front cover, is past the item limit: the first picture is the cover.
  const mp3Result r = Parse(Write("many4.mp3", f4));
  // A front cover within the limit would have been reported as such; the picture chosen has type
  // 0, which gives no type text.
  EXPECT_EQ(r.facts.Projection("Cover_Type"), "");
  EXPECT_EQ(r.facts.Projection("Cover_Mime"), "image/jpeg");
}

// Files made by lame itself, checked against its own LAME tag and version and against ffprobe.
struct lameCase {
  std::string name;
  std::vector<std::string> lame;  // options; "{cover}" stands for the cover picture's path
  std::string mode;               // the BitRate_Mode lame's header word implies: "CBR" or "VBR"
  std::vector<int> methods;       // VBR method nibbles of the LAME tag that fit the options; none
                                  // when lame's frames are too small to carry its tag
  // General facts and the ffprobe format tag that holds the same text.
  std::vector<std::pair<std::string, std::string>> fromProbe;
  std::vector<std::pair<std::string, std::string>> literal;  // General facts with a fixed value
};

// GoogleTest finds this function through the type's namespace and prints the case by name instead
// of dumping its bytes.
void PrintTo(const lameCase& c, std::ostream* os) { *os << c.name; }

std::vector<lameCase> lameCases() {
  return {
      {"cbr.mp3",
       {"-b", "192", "--tt", "Tïtle é", "--ta", "Artist", "--tl", "Album", "--ty", "2021", "--tn", "3/12", "--tg",
        "Rock", "--tc", "A comment"},
       "CBR",
       {1},
       {{"Title", "title"},
        {"Track", "title"},
        {"Performer", "artist"},
        {"Album", "album"},
        {"Recorded_Date", "date"},
        {"Track_Position", "track"},
        {"Genre", "genre"}},
       // lame writes its comment with an empty description that ffprobe will not read.
       {{"Comment", "A comment"}, {"OverallBitRate_Mode", "CBR"}}},
      {"vbr.mp3",
       {"-V", "2", "--id3v2-only", "--id3v2-utf16", "--tt", "Song", "--ta", "Ärtist ☃"},
       "VBR",
       {3, 4, 5},
       {{"Title", "title"}, {"Performer", "artist"}},
       {{"OverallBitRate_Mode", "VBR"}}},
      // Frames lame writes on request, user-defined text and URL frames among them.
      {"frames.mp3",
       {"-b",   "128",
        "--tt", "T",
        "--tv", "TPE2=Band",
        "--tv", "TCOM=Comp",
        "--tv", "TPOS=2/3",
        "--tv", "TXXX=MOOD=calm",
        "--tv", "TXXX=ISRC=USABC1234567",
        "--tv", "WXXX=URL=http://example.invalid/",
        "--tv", "TPUB=Pub",
        "--tv", "TCOP=2020 me"},
       "CBR",
       {1},
       {{"Album_Performer", "album_artist"},
        {"Composer", "composer"},
        {"Publisher", "publisher"},
        {"Copyright", "copyright"},
        {"ISRC", "ISRC"}},
       {{"Part_Position", "2"}, {"extra", R"({"MOOD":"calm","URL":"http://example.invalid/"})"}}},
      // Variable rate at MPEG-2.5's 8 kHz.
      {"vbr8k.mp3",
       {"-V", "5", "--resample", "8", "--add-id3v2", "--tt", "Eight"},
       "VBR",
       {3, 4, 5},
       {{"Title", "title"}},
       {{"OverallBitRate_Mode", "VBR"}}},
      // ISO-8859-1 text frames.
      {"latin1.mp3",
       {"--id3v2-latin1", "--add-id3v2", "--tt", "Tïtle é", "--ta", "Bjørk"},
       "CBR",
       {1},
       {{"Title", "title"}, {"Performer", "artist"}},
       {}},
      // An ID3v1 tag alone is left out of the audio but its fields are not read.
      {"abr.mp3", {"--abr", "160", "--id3v1-only", "--tt", "Song1"}, "VBR", {2}, {}, {{"Title", "<none>"}}},
      {"cover.mp3",
       {"--add-id3v2", "--ti", "{cover}", "--tt", "Pic"},
       "CBR",
       {1},
       {{"Title", "title"}},
       {{"Cover", "Yes"}, {"Cover_Mime", "image/png"}, {"OverallBitRate_Mode", "<none>"}}},
      {"mpeg25.mp3",
       {"--resample", "8", "-b", "16", "-m", "m", "--add-id3v2", "--tt", "Lower"},
       "CBR",
       {},
       {{"Title", "title"}},
       {}},
      {"mpeg2.mp3",
       {"--resample", "22.05", "-b", "64", "-m", "m", "--add-id3v2", "--tt", "Low"},
       "CBR",
       {1},
       {{"Title", "title"}},
       {}},
  };
}

// What lame wrote into its own tag behind the Xing or Info word: the version text and the VBR
// method nibble.
struct lameTagFacts {
  std::string version;
  int method = -1;
};

// Works apart from the reader under test, so the two can be compared. It searches the whole file,
// ID3 text included, so no title or comment in the cases may contain "Xing" or "Info".
lameTagFacts readLameTag(const std::vector<uint8_t>& bytes) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t word = all.find("Xing");
  if (word == std::string_view::npos) word = all.find("Info");
  if (word == std::string_view::npos) return {};
  const size_t at = all.find("LAME", word);
  // The 9 bytes of version text and the byte after them must all be inside the file.
  if (at == std::string_view::npos || at + 10 > all.size()) return {};
  lameTagFacts out;
  // "LAME3.100" fills the 9 bytes; a shorter version is padded with zeros or spaces, which are cut
  // off.
  out.version = std::string(strings::TrimRight(all.substr(at, 9), std::string_view("\0 ", 2)));
  // The low half of this byte is the VBR method and the high half the tag's revision, so only the
  // low half is kept.
  out.method = bytes[at + 9] & 0x0F;
  return out;
}

class LameFiles : public ::testing::TestWithParam<lameCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    // With a tool absent no files are made, and each test names the same tools before it reads
    // one.
    if (!missingTool({"lame", "sox"}).empty()) return;
    const fixtureDir& d = *dir_;
    runFfmpeg({"-f", "lavfi", "-i", "color=red:s=20x12", "-frames:v", "1", d("cover.png")});
    soxSine({"-r", "44100", "-c", "2", "-b", "16"}, d("in.wav"), "3", "440");
    for (const lameCase& c : lameCases()) {
      std::vector<std::string> argv = {"lame", "--quiet"};
      for (const std::string& a : c.lame) argv.push_back(a == "{cover}" ? d("cover.png") : a);
      argv.insert(argv.end(), {d("in.wav"), d(c.name)});
      // Several titles have letters outside ASCII, which lame takes from its arguments according
      // to the locale.
      testing::RunToolOk(inUTF8Locale(argv));
    }
  }
  static void TearDownTestSuite() { delete dir_; }
  static fixtureDir* dir_;
};

fixtureDir* LameFiles::dir_ = nullptr;

TEST_P(LameFiles, AgreeWithLameAndFfprobe) {
  POMEX_REQUIRE_ENCODER_TOOLS("lame", "sox");
  const lameCase& c = GetParam();
  const std::string path = (*dir_)(c.name);
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  // ffprobe leaves the tags out when a file has none, and an empty object then lets the lookups
  // below use their defaults.
  const json ptags = probe["format"].value("tags", json::object());
  const auto tracks = jsonTracks(path);
  ASSERT_GE(tracks.size(), 2u);
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];

  // "LAME 64bits version 3.100 (...)": the library string is LAME and that version.
  const std::vector<std::string> words = strings::Fields(toolOutput({"lame", "--version"}));
  const auto version = std::find(words.begin(), words.end(), "version");
  ASSERT_NE(version, words.end());
  // The word after "version" is read next, so it must exist.
  ASSERT_NE(version + 1, words.end());
  const std::string library = "LAME" + *(version + 1);
  EXPECT_EQ(member(audio, "Encoded_Library"), library);
  EXPECT_EQ(member(g, "Encoded_Library"), library);
  const lameTagFacts tag = readLameTag(fileBytes(path));
  if (c.methods.empty()) {
    // Without a Xing or Info frame the library text comes from the first frames' padding.
    EXPECT_EQ(tag.version, "");
    EXPECT_EQ(member(g, "OverallBitRate_Mode"), "<none>");
  } else {
    EXPECT_EQ(tag.version, library);
    EXPECT_EQ(member(audio, "Encoded_Library"), a.value("tags", json::object()).value("encoder", ""));
    EXPECT_NE(std::find(c.methods.begin(), c.methods.end(), tag.method), c.methods.end()) << tag.method;
  }
  // A file made with --abr also counts as variable here, because lame marks it with "Xing" and not
  // "Info".
  EXPECT_EQ(member(audio, "BitRate_Mode"), c.mode);

  for (const auto& [fact, key] : c.fromProbe) {
    EXPECT_EQ(member(g, fact), ptags.value(key, "<missing>")) << c.name << " " << fact;
  }
  for (const auto& [fact, value] : c.literal) EXPECT_EQ(member(g, fact), value) << c.name << " " << fact;

  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  // Of the rates the cases use, just 44100 Hz belongs to MPEG-1; 22050 and 8000 Hz are MPEG-2 and
  // MPEG-2.5, whose Layer III frames hold 576 samples.
  const bool mpeg1 = a["sample_rate"].get<std::string>() == "44100";
  EXPECT_EQ(member(audio, "SamplesPerFrame"), mpeg1 ? "1152" : "576");
  EXPECT_EQ(member(audio, "Format_Version"), mpeg1 ? "1" : "<none>");
  if (c.mode == "CBR") {
    EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  }

  // The overhead is the ID3v2 tag and the 128 bytes of an ID3v1 tag.
  const std::vector<uint8_t> bytes = fileBytes(path);
  int64_t overhead = 0;
  if (std::string_view(reinterpret_cast<const char*>(bytes.data()), 3) == "ID3") {
    overhead = 10 + synchsafe32(std::span(bytes).subspan(6, 4));
  }
  // Taken before the ID3v1 bytes are added, since those lie at the end and don't move the start of
  // the audio.
  const int64_t audioStart = overhead;
  if (std::string_view(reinterpret_cast<const char*>(bytes.data() + bytes.size() - 128), 3) == "TAG") overhead += 128;
  EXPECT_EQ(member(g, "StreamSize"), std::to_string(overhead));
  const int64_t spf = mpeg1 ? 1152 : 576;
  const double rate = std::stod(a["sample_rate"].get<std::string>());
  if (!c.methods.empty()) {
    EXPECT_EQ(member(audio, "Duration"), Sprintf("%.3f", std::stod(a["duration"].get<std::string>())));
  } else {
    // Without a frame count the length follows from the audio bytes, the ID3v1 tag left out
    // (ffprobe counts it as audio); lame's frames are all of one length here.
    int64_t frames = 0;
    // Steps from header to header by each frame's length. An ID3v1 tag at the end begins with
    // "TAG", which is no header, so the walk stops there.
    for (size_t at = static_cast<size_t>(audioStart); at + 4 <= bytes.size(); ++frames) {
      const mp3HeaderResult h = parseMP3Header(std::span(bytes).subspan(at, 4));
      if (!h.ok) break;
      at += static_cast<size_t>(mp3FrameLengthBytes(h.header));
    }
    EXPECT_EQ(member(audio, "FrameCount"), std::to_string(frames));
    // At 8 kHz a frame of 576 samples lasts 72 ms, so the duration is the counted frames times
    // that.
    EXPECT_EQ(member(audio, "Duration"), Sprintf("%.3f", static_cast<double>(frames * spf) / rate));
  }

  if (member(g, "Cover") == "Yes") {
    ASSERT_EQ(tracks.size(), 3u);
    const json& v = probe["streams"][1];
    EXPECT_EQ(member(tracks[2], "Format"), strings::ToUpper(v["codec_name"].get<std::string>()));
    EXPECT_EQ(member(tracks[2], "Width"), std::to_string(v["width"].get<int>()));
    EXPECT_EQ(member(tracks[2], "Height"), std::to_string(v["height"].get<int>()));
  }
}

// Damaged copies of the file give what was found, never a crash.
TEST_P(LameFiles, DamagedCopiesGiveWhatWasFound) {
  POMEX_REQUIRE_ENCODER_TOOLS("lame", "sox");
  const std::string& name = GetParam().name;
  EXPECT_GT(analyseDamagedCopies((*dir_)(name), (*dir_)("damaged-" + name), 20261216, 24, 4096), 0);
}

INSTANTIATE_TEST_SUITE_P(Lame, LameFiles, ::testing::ValuesIn(lameCases()),
                         [](const ::testing::TestParamInfo<lameCase>& i) {
                           // GoogleTest refuses a dot in a parameter's name, so the extension has
                           // to go.
                           return strings::ReplaceAll(i.param.name, ".mp3", "");
                         });

TEST(EmbeddedImage, JPEGAndPNGFacts) {
  // Builds the start of a JPEG: the opening marker, a small APP0 segment to step over, then a
  // frame header with the given components (id, sampling factors, table). The segment length is 8
  // + 3 per component, 17 for three, and the height of 24 comes before the width of 32.
  auto jpeg = [](std::vector<std::array<uint8_t, 3>> components, uint8_t marker = 0xC0) {
    testing::Bytes b{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0xFF, marker};
    const size_t n = components.size();
    const size_t length = 8 + 3 * n;
    b.insert(b.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 8, 0, 24, 0, 32,
                       static_cast<uint8_t>(n)});
    for (const auto& c : components) b.insert(b.end(), {c[0], c[1], c[2]});
    b.insert(b.end(), {0xFF, 0xD9});
    return parseJPEGInfo(b);
  };
  // The two halves of the middle byte are the horizontal and vertical sampling factors. Luma at
  // 2x2 against chroma at 1x1 is 4:2:0.
  const jpegInfo j420 = jpeg({{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}});
  EXPECT_TRUE(j420.ok);
  EXPECT_EQ(j420.width, 32);
  EXPECT_EQ(j420.height, 24);
  EXPECT_EQ(j420.chromaSubsampling, "4:2:0");
  EXPECT_EQ(j420.colorSpace, "YUV");
  // Luma at 2x1 halves the chroma across but not down, which is 4:2:2. The marker 0xC2 is a
  // progressive frame, whose header has the same layout.
  EXPECT_EQ(jpeg({{1, 0x21, 0}, {2, 0x11, 1}, {3, 0x11, 1}}, 0xC2).chromaSubsampling, "4:2:2");
  EXPECT_EQ(jpeg({{1, 0x11, 0}}).colorSpace, "");
  // The component ids are the letters R, G and B, so three components alone aren't enough to call
  // a picture YUV.
  EXPECT_EQ(jpeg({{82, 0x22, 0}, {71, 0x11, 1}, {66, 0x11, 1}}).colorSpace, "");
  // The scan marker 0xDA comes before any frame header, and the 0xC0 behind it must not be taken
  // for one.
  EXPECT_FALSE(parseJPEGInfo(testing::Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11}).ok);

  // The signature, then the IHDR chunk: 16 by 9 pixels, 8 bits a sample, colour type 6, which is
  // RGB with alpha.
  testing::Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                        0,    0,   16,  0,   0,    0,    9,    8,    6, 0, 0, 0,  0,   0,   0,   0};
  const pngInfo p = parsePNGInfo(png);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.colorSpace, "RGB");
  // Byte 25 is the colour type, after 8 bytes of signature, 8 of chunk length and name, 8 of size
  // and 1 of bit depth. Type 4 is grey with alpha.
  png[25] = 4;
  EXPECT_EQ(parsePNGInfo(png).colorSpace, "Y");
  // With no picture bytes to look at, the MIME type decides, and its case doesn't matter.
  EXPECT_EQ(seedValue(canonicalMP3ImageStream("IMAGE/PNG", {}, 10).stream, "Format"), "PNG");
  // The bytes are a PNG, and they win over the MIME type.
  EXPECT_EQ(seedValue(canonicalMP3ImageStream("image/jpeg", png, 10).stream, "Format"), "PNG");
  // Neither the bytes nor the MIME type point to a PNG, and the format falls back to JPEG.
  EXPECT_EQ(seedValue(canonicalMP3ImageStream("image/gif", testing::Bytes{'G', 'I', 'F'}, 10).stream, "Format"),
            "JPEG");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
