// The Ogg reader on ffmpeg's files (Vorbis, Opus, Theora with Vorbis, FLAC in Ogg) against
// ffprobe, on oggenc's and opusenc's against ogginfo, vorbiscomment and opusinfo, chained and
// multiplexed links, trailing bytes, and the Theora bit-rate estimate.
#include "darodirar/analyser/container/ogg/ogg.h"

#include <gtest/gtest.h>

#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/file_format_support_test.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace fileformattest;

class OggFiles : public ::testing::Test {
 protected:
  // The fixtures are encoded once for the whole suite. dir_ is a raw owning pointer, freed in
  // TearDownTestSuite, and tests also write their altered copies into the same directory, so each
  // needs a file name of its own.
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    const fixtureDir& d = *dir_;
    const std::vector<std::string> sine = {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-ac", "2"};
    auto make = [&](std::string_view name, std::vector<std::string> args, bool video = false) {
      std::vector<std::string> all;
      // ffmpeg reads its arguments by position: the inputs come first, then the encoder options,
      // then the output path. The test picture is 2 s long like the sine, so both streams end
      // together.
      if (video) all = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2"};
      all.insert(all.end(), sine.begin(), sine.end());
      all.insert(all.end(), args.begin(), args.end());
      all.push_back(d(name));
      runFfmpeg(all);
    };
    make("vorbis.ogg", {"-c:a", "libvorbis", "-metadata", "title=Song", "-metadata", "LOCATION=Here"});
    make("opus.opus", {"-c:a", "libopus"});
    make("theora.ogv", {"-c:v", "libtheora", "-c:a", "libvorbis"}, true);
    make("flac.oga", {"-c:a", "flac"});
    // The serial offset gives this file a stream serial of its own. Chained behind vorbis.ogg it
    // then counts as a second logical stream and not as more pages of the first.
    make("link.ogg", {"-c:a", "libvorbis", "-fflags", "+bitexact", "-serial_offset", "7"});
    // Two links one after the other.
    std::vector<uint8_t> chained = fileBytes(d("vorbis.ogg"));
    const std::vector<uint8_t> again = fileBytes(d("link.ogg"));
    chained.insert(chained.end(), again.begin(), again.end());
    putFile(d("chained.ogg"), chained);
  }
  static void TearDownTestSuite() { delete dir_; }
  // Calls parseOgg directly, for tests that check fields of oggResult, such as ok or
  // OverheadBytes, and not the JSON report.
  static oggResult Parse(const std::string& path) {
    auto file = mediaFile::Open(path, Context::Background());
    EXPECT_TRUE(file);
    return parseOgg(*file, *file->Size());
  }
  static fixtureDir* dir_;
};

fixtureDir* OggFiles::dir_ = nullptr;

TEST_F(OggFiles, VorbisAgreesWithFfprobe) {
  const std::string path = (*dir_)("vorbis.ogg");
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  const auto tracks = jsonTracks(path);
  // The first track holds the facts of the whole file, and the streams follow it. One Vorbis
  // stream therefore makes two tracks.
  ASSERT_EQ(tracks.size(), 2u);
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(g, "Format"), "Ogg");
  EXPECT_EQ(member(g, "Title"), "Song");
  // The extra member is searched as raw JSON text, hence the escaped quotes. The LOCATION tag set
  // by ffmpeg has to come out under the key Recorded_Location.
  EXPECT_NE(member(g, "extra").find("\"Recorded_Location\":\"Here\""), std::string::npos) << member(g, "extra");
  EXPECT_EQ(member(audio, "Format"), "Vorbis");
  EXPECT_EQ(member(audio, "Format_Settings_Floor"), "1");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  EXPECT_EQ(member(audio, "ChannelLayout"), "L R");
  EXPECT_NE(member(audio, "ID"), "<none>");
  // ffprobe prints more decimals than the report, so its value is brought to three before the
  // strings are compared.
  EXPECT_EQ(member(audio, "Duration"), Sprintf("%.3f", std::stod(a["duration"].get<std::string>())));
  EXPECT_EQ(member(audio, "BitRate"), "<none>");
  EXPECT_EQ(member(audio, "Encoded_Library_Name"), "libVorbis");
  // ffprobe counts duration_ts in units of one sample for Ogg Vorbis, so it can be compared with
  // the sample count directly: 2 s at 44100 Hz makes 88200.
  EXPECT_EQ(member(audio, "SamplingCount"), std::to_string(a.value("duration_ts", int64_t{0})));
  const oggResult r = Parse(path);
  EXPECT_EQ(r.info.OverheadBytes, 0);
  EXPECT_EQ(r.info.OverallBitRateMode, "");
}

TEST_F(OggFiles, OpusIsAlways48kHz) {
  const auto tracks = jsonTracks((*dir_)("opus.opus"));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(member(tracks[1], "Format"), "Opus");
  // The sine source runs at 44100 Hz, so a reader that reported the input rate would fail here.
  EXPECT_EQ(member(tracks[1], "SamplingRate"), "48000");
  // ffmpeg writes its own vendor text, which names no libopus.
  EXPECT_TRUE(member(tracks[1], "Encoded_Library").starts_with("Lavf")) << member(tracks[1], "Encoded_Library");
  // For Opus, splitOggLibrary sets a name only if the vendor text contains "opus" in some letter
  // case. Without it the name is left out, while Encoded_Library still shows the full vendor text.
  EXPECT_EQ(member(tracks[1], "Encoded_Library_Name"), "<none>");
}

TEST_F(OggFiles, TheoraWithVorbis) {
  const std::string path = (*dir_)("theora.ogv");
  const json probe = probeFile(path);
  const auto tracks = jsonTracks(path);
  // One general track, then video, then audio; the indexes below depend on this order.
  ASSERT_EQ(tracks.size(), 3u);
  const trackMap& g = tracks[0];
  const trackMap& video = tracks[1];
  EXPECT_EQ(member(video, "Format"), "Theora");
  EXPECT_EQ(member(video, "Width"), "160");
  EXPECT_EQ(member(video, "Height"), "120");
  EXPECT_EQ(member(video, "FrameRate"), "25.000");
  // 25 frames per second for 2 s. The general track repeats the count of the video stream.
  EXPECT_EQ(member(video, "FrameCount"), "50");
  EXPECT_EQ(member(g, "FrameCount"), "50");
  EXPECT_EQ(member(g, "OverallBitRate_Mode"), "VBR");
  EXPECT_EQ(member(tracks[2], "BitRate_Mode"), "VBR");
  // Only presence is checked for the sizes, as the exact bytes depend on the encoder build.
  EXPECT_NE(member(tracks[2], "StreamSize"), "<none>");
  EXPECT_NE(member(g, "StreamSize"), "<none>");
}

// FLAC's own mapping: one Audio stream with the STREAMINFO facts, as ffprobe sees them.
TEST_F(OggFiles, FlacAgreesWithFfprobe) {
  const std::string path = (*dir_)("flac.oga");
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 2u);
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(audio, "Format"), "FLAC");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  // ffprobe writes bits_per_raw_sample as a JSON string but channels as a number, hence the
  // different get types.
  EXPECT_EQ(member(audio, "BitDepth"), a["bits_per_raw_sample"].get<std::string>());
  EXPECT_EQ(member(audio, "Duration"), Sprintf("%.3f", std::stod(a["duration"].get<std::string>())));
  EXPECT_EQ(member(audio, "Compression_Mode"), "Lossless");
  EXPECT_GT(analyseDamagedCopies(path, (*dir_)("damaged-flac.oga"), 20261216, 24, 4096), 0);
}

TEST_F(OggFiles, OtherCodecsAndTrailingBytes) {
  std::vector<uint8_t> bytes = fileBytes((*dir_)("vorbis.ogg"));
  const size_t n = bytes.size();
  // An Ogg page header has 27 fixed bytes before its segment table. A tail of 26 bytes cannot hold
  // one and is tolerated.
  bytes.resize(n + 26, 'x');
  putFile((*dir_)("short-tail.ogg"), bytes);
  EXPECT_TRUE(Parse((*dir_)("short-tail.ogg")).ok);
  // One more byte makes the tail as long as a fixed header, but it does not start with "OggS", so
  // the result is not ok.
  bytes.resize(n + 27, 'x');
  putFile((*dir_)("long-tail.ogg"), bytes);
  EXPECT_FALSE(Parse((*dir_)("long-tail.ogg")).ok);
  // Cut inside a page: what was read stands.
  bytes.resize(n - 100);
  // Resizing to n - 100 removed the x bytes as well, so this copy differs from the good file only
  // by its missing end.
  putFile((*dir_)("cut.ogg"), bytes);
  EXPECT_TRUE(Parse((*dir_)("cut.ogg")).ok);
}

TEST_F(OggFiles, ChainedLinksAddUp) {
  const oggResult one = Parse((*dir_)("vorbis.ogg"));
  const oggResult two = Parse((*dir_)("chained.ogg"));
  ASSERT_TRUE(two.ok);
  // The links have different serials, so each gives a stream of its own even though they never
  // overlap in time.
  ASSERT_EQ(two.streams.size(), 2u);
  ASSERT_TRUE(one.ok);
  // Links that follow each other add their durations: two of about 2 s make about 4 s. The
  // tolerance allows for small differences between the two encodes.
  EXPECT_NEAR(two.info.DurationSeconds, 2 * one.info.DurationSeconds, 0.05);
}

// Files made by oggenc and opusenc, checked against the Xiph tools' own reading of them.
struct xiphCase {
  // Names the encoded file in the fixture directory and, with its dots replaced, the test case.
  std::string name;
  // The encoder's command; "{in}", "{out}" and "{cover}" stand for the files.
  std::vector<std::string> encode;
  std::string info;          // ogginfo or opusinfo
  std::string vendorPrefix;  // the info tool's label of the vendor line
  std::string library;       // Encoded_Library_Name
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside xiphCase.
// Failures then print the case name and not the raw bytes of the struct.
void PrintTo(const xiphCase& c, std::ostream* os) { *os << c.name; }

// Fixed serial numbers keep the files, and so the damaged copies made from them, the same on
// every run.
std::vector<xiphCase> xiphCases() {
  // The cases differ on purpose: non-ASCII titles, a location given once as LOCATION and once as
  // CONTACT, and cases that lack these tags, so that absent fields are compared too.
  return {
      {"tagged.ogg",
       {"oggenc", "--quiet", "--serial", "11", "-t", "Song Ö ☃", "-a", "Artist", "-c", "LOCATION=Here", "-c",
        "LICENSE=CC BY", "-c", "ENCODER=hand", "-o", "{out}", "{in}"},
       "ogginfo",
       "Vendor: ",
       "libVorbis"},
      {"tagged.opus",
       {"opusenc", "--quiet", "--serial", "12", "--title", "Op Ü", "--artist", "A", "--comment", "LICENSE=free",
        "--comment", "CONTACT=Someone", "{in}", "{out}"},
       "opusinfo",
       "Encoded with ",
       "libopus"},
      // Comment packets that span pages: a long comment, and a picture of about 140 KB.
      {"long.ogg",
       {"oggenc", "--quiet", "--serial", "13", "-t", "Long", "-c", "COMMENT=" + std::string(100000, 'x'), "-o", "{out}",
        "{in}"},
       "ogginfo",
       "Vendor: ",
       "libVorbis"},
      {"picture.opus",
       {"opusenc", "--quiet", "--serial", "14", "--title", "Big", "--picture", "{cover}", "{in}", "{out}"},
       "opusinfo",
       "Encoded with ",
       "libopus"},
  };
}

struct xiphInfo {
  std::string vendor;
  std::map<std::string, std::string> comments;  // upper-case key, first value
  double length = 0;                            // seconds, from "Playback length: 0m:03.000s"
  int64_t preSkip = 0;                          // Opus: "Pre-skip: 312"
};

// The comment lines are those indented by a tab after "User comments section follows...".
xiphInfo readXiphInfo(const std::string& text, std::string_view vendor_prefix) {
  xiphInfo out;
  // True while the loop is inside the comment section. It carries over from line to line.
  bool comments = false;
  for (const std::string& line : strings::Split(text, "\n")) {
    const std::string_view t = strings::TrimSpace(line);
    if (t.starts_with(vendor_prefix) && out.vendor.empty()) out.vendor = std::string(t.substr(vendor_prefix.size()));
    if (t.starts_with("Playback length: ")) {
      // The label is 17 characters long. "0m:03.000s" is cut at "m:" into "0" and "03.000s"; the
      // trailing s is stripped and 0 * 60 + 3 gives 3 seconds.
      const strings::CutResult m = strings::Cut(t.substr(17), "m:");
      out.length = std::stod(std::string(m.before)) * 60 + std::stod(std::string(strings::TrimRight(m.after, "s")));
    }
    if (t.starts_with("Pre-skip: ")) out.preSkip = std::stoll(std::string(t.substr(10)));
    // Tests the untrimmed line, because trimming removes the tab that marks a comment. This has to
    // come before the parsing below, or the first line after the section would be taken as a
    // comment.
    if (comments && !line.starts_with("\t")) comments = false;
    if (comments) {
      const strings::CutResult kv = strings::Cut(t, "=");
      // emplace leaves an existing key alone, which keeps the first value. Keys are upper-cased
      // because Vorbis comment names ignore case.
      out.comments.emplace(strings::ToUpper(kv.before), kv.after);
    }
    // Set at the end of the loop body, so the heading, which has no tab, neither clears the flag
    // again nor gets parsed as a comment.
    if (t == "User comments section follows...") comments = true;
  }
  return out;
}

class XiphFiles : public ::testing::TestWithParam<xiphCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    // dir_ is already set at this point, so the tests and the teardown have a valid pointer even
    // if nothing was encoded. The tests name the same tools in POMEX_REQUIRE_ENCODER_TOOLS; keep
    // the lists in step.
    if (!missingTool({"oggenc", "ogginfo", "vorbiscomment", "opusenc", "opusinfo", "sox"}).empty()) return;
    const fixtureDir& d = *dir_;
    soxSine({"-r", "44100", "-c", "2", "-b", "16"}, d("in.wav"), "3", "440");
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x960", "-frames:v", "1", d("cover.png")});
    for (const xiphCase& c : xiphCases()) {
      std::vector<std::string> argv;
      for (const std::string& a : c.encode) {
        // A placeholder is replaced only when it is the whole argument; one inside a longer
        // argument would reach the encoder as it stands.
        argv.push_back(a == "{in}" ? d("in.wav") : a == "{out}" ? d(c.name) : a == "{cover}" ? d("cover.png") : a);
      }
      // The encoders take tag text in the character set of the locale, so titles such as "Song Ö
      // ☃" need a UTF-8 one.
      testing::RunToolOk(inUTF8Locale(argv));
    }
  }
  static void TearDownTestSuite() { delete dir_; }
  static fixtureDir* dir_;
};

fixtureDir* XiphFiles::dir_ = nullptr;

TEST_P(XiphFiles, AgreeWithTheXiphTools) {
  POMEX_REQUIRE_ENCODER_TOOLS("oggenc", "ogginfo", "vorbiscomment", "opusenc", "opusinfo", "sox");
  const xiphCase& c = GetParam();
  const std::string path = (*dir_)(c.name);
  const xiphInfo info = readXiphInfo(toolOutput({c.info, path}), c.vendorPrefix);
  if (c.info == "ogginfo") {
    // vorbiscomment lists the same comments, in file order.
    for (const std::string& line :
         strings::Split(strings::TrimSpace(toolOutput({"vorbiscomment", "-l", path})), "\n")) {
      const strings::CutResult kv = strings::Cut(line, "=");
      // at() throws for a key that ogginfo did not list, which fails the test. The cases give each
      // key once; a repeated key would have its later value compared with the first one kept by
      // readXiphInfo.
      EXPECT_EQ(info.comments.at(strings::ToUpper(kv.before)), kv.after) << line;
    }
  }
  auto comment = [&](const std::string& key) {
    auto it = info.comments.find(key);
    return it == info.comments.end() ? std::string("<none>") : it->second;
  };
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 2u) << c.name;
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(g, "Title"), comment("TITLE"));
  EXPECT_EQ(member(g, "Encoded_Application"), comment("ENCODER"));
  EXPECT_EQ(member(g, "TermsOfUse"), comment("LICENSE"));
  // LOCATION takes precedence over CONTACT when a file has both.
  const std::string location = info.comments.contains("LOCATION") ? comment("LOCATION") : comment("CONTACT");
  const std::string extra = member(g, "extra");
  // A missing extra has to go with a missing location. If present it is parsed, so that the
  // location is compared as decoded text.
  EXPECT_EQ(extra == "<none>" ? "<none>" : json::parse(extra).value("Recorded_Location", ""), location);
  EXPECT_EQ(member(audio, "Encoded_Library"), info.vendor);
  EXPECT_EQ(member(audio, "Encoded_Library_Name"), c.library);
  // Comparing with a list of one value also checks that the text report shows the library only
  // once.
  EXPECT_EQ(textValues(textReport(path), "Writing library"), std::vector<std::string>{info.vendor});
  // The last granule position counts the Opus pre-skip, which opusinfo takes off its playback
  // length and ffprobe does not.
  // Durations are whole milliseconds, halves rounded up.
  auto seconds = [](double s) {
    // llround takes halves away from zero, so 3.0625 s becomes 3062.5 and then 3063 ms, printed as
    // "3.063". The padding to three digits keeps the zero.
    const int64_t ms = std::llround(s * 1000);
    return Sprintf("%d.%03d", ms / 1000, ms % 1000);
  };
  // A pre-skip of 312 samples at 48000 Hz is 6.5 ms, which puts a 3 s file on a half millisecond,
  // where the rounding rule decides the last digit. For Vorbis files preSkip stays 0 and nothing
  // is added.
  EXPECT_EQ(member(audio, "Duration"), seconds(info.length + static_cast<double>(info.preSkip) / 48000));
  const json probe = probeFile(path);
  EXPECT_EQ(member(audio, "Channels"), std::to_string(probe["streams"][0]["channels"].get<int>()));
  EXPECT_EQ(member(audio, "Duration"), seconds(std::stod(probe["streams"][0]["duration"].get<std::string>())));
  // Each case sets a title, so the empty fallback does not hide a missing one.
  EXPECT_EQ(member(g, "Title"), probe["streams"][0]["tags"].value("title", ""));
}

// Damaged copies of the file give what was found, never a crash.
TEST_P(XiphFiles, DamagedCopiesGiveWhatWasFound) {
  POMEX_REQUIRE_ENCODER_TOOLS("oggenc", "ogginfo", "vorbiscomment", "opusenc", "opusinfo", "sox");
  const std::string& name = GetParam().name;
  EXPECT_GT(analyseDamagedCopies((*dir_)(name), (*dir_)("damaged-" + name), 20261216, 24, 16384), 0);
}

INSTANTIATE_TEST_SUITE_P(Xiph, XiphFiles, ::testing::ValuesIn(xiphCases()),
                         [](const ::testing::TestParamInfo<xiphCase>& i) {
                           // GoogleTest allows only letters, digits and underscores in parameter
                           // names: "tagged.ogg" becomes "tagged_ogg".
                           return strings::ReplaceAll(i.param.name, ".", "_");
                         });

// A last granule near the 64-bit limit gives no sample count rather than an overflow.
TEST_F(OggFiles, HugeLastGranuleGivesNoSamplingCount) {
  std::vector<uint8_t> bytes = fileBytes((*dir_)("vorbis.ogg"));
  size_t last = std::string::npos;
  // Keeps overwriting last, so it ends at the final page signature. The bound of 14 bytes covers
  // the granule position written below, at offsets 6 to 13.
  for (size_t i = 0; i + 14 <= bytes.size(); ++i)
    if (bytes[i] == 'O' && bytes[i + 1] == 'g' && bytes[i + 2] == 'g' && bytes[i + 3] == 'S') last = i;
  ASSERT_NE(last, std::string::npos);
  // The granule position is little-endian, so this stores 0x00F0F0F0F0F0F0F0. The zero top byte
  // keeps it positive when read as a signed number. The page checksum is not recomputed, and the
  // test relies on the reader using the page anyway.
  for (size_t k = 0; k < 8; ++k) bytes[last + 6 + k] = k == 7 ? 0x00 : 0xF0;
  putFile((*dir_)("huge-granule.ogg"), bytes);
  const auto tracks = jsonTracks((*dir_)("huge-granule.ogg"));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(member(tracks[1], "Format"), "Vorbis");
  EXPECT_EQ(member(tracks[1], "SamplingCount"), "<none>");
}

// A damaged file that names a new serial on every page: the streams stay within a bound.
TEST_F(OggFiles, NewSerialOnEveryPage) {
  std::vector<uint8_t> bytes = fileBytes((*dir_)("vorbis.ogg"));
  // Byte 26 holds the number of segments. The page is 27 header bytes, that many lacing values,
  // and a payload as long as their sum: one lacing value of 30 gives 27 + 1 + 30 = 58 bytes.
  const size_t n = bytes[26];
  size_t first = 27 + n;
  for (size_t i = 0; i < n; ++i) first += bytes[27 + i];
  const std::vector<uint8_t> page(bytes.begin(), bytes.begin() + ptrdiff_t(first));
  // Appends 5000 copies of the first page, each with a new serial. That page carries the
  // identification header, so each copy looks like the start of another Vorbis stream.
  for (uint32_t serial = 1000; serial < 6000; ++serial) {
    std::vector<uint8_t> copy = page;
    // The serial is stored little-endian at offset 14: 1000 is 0x3E8, written as E8 03 00 00.
    for (int k = 0; k < 4; ++k) copy[14 + k] = uint8_t(serial >> (8 * k));
    bytes.insert(bytes.end(), copy.begin(), copy.end());
  }
  putFile((*dir_)("many-serials.ogg"), bytes);
  const oggResult r = Parse((*dir_)("many-serials.ogg"));
  ASSERT_FALSE(r.streams.empty());
  // Far below the 5000 serials offered, so a reader that kept one stream per serial would fail.
  EXPECT_LE(r.streams.size(), 256u);
}

TEST(OggPackets, HeaderPacketsAndAssembly) {
  oggLogicalStream s;
  std::vector<uint8_t> id(30, 0);
  // Packet type 1 followed by "vorbis" marks the identification header. Byte 11 is the channel
  // count and the sample rate starts at byte 12, little-endian: 0x80 + 0xBB * 256 = 48000.
  id[0] = 1;
  std::copy_n("vorbis", 6, id.begin() + 1);
  id[11] = 6;
  id[12] = 0x80;
  id[13] = 0xBB;  // 48000
  id[20] = 0xFF;
  id[21] = 0xFF;
  id[22] = 0xFF;
  // Bytes 20 to 23 are the nominal bit rate, a signed 32-bit number. Widened to int64_t without
  // its sign it would be 4294967295 and not -1.
  id[23] = 0xFF;  // -1
  // The packet spans two pages: 255 bytes of lacing carry on.
  std::vector<uint8_t> padded = id;
  // The zeros only add length, making 285 bytes. A lacing value of 255 says the packet goes on and
  // a smaller one ends it, so 255 and 30 split it over two pages.
  padded.resize(255 + 30, 0);
  consumeOggHeaderSegments(s, std::vector<uint8_t>{255}, std::span(padded).first(255), false);
  // No lacing value below 255 has been seen, so the bytes are held in the packet buffer and
  // nothing is parsed yet.
  EXPECT_EQ(s.packetIndex, 0);
  EXPECT_EQ(s.format, "");
  // The continued flag joins these 30 bytes to the 255 held ones; the lacing value 30 then
  // completes the packet and has it parsed.
  consumeOggHeaderSegments(s, std::vector<uint8_t>{30}, std::span(padded).subspan(255), true);
  EXPECT_EQ(s.packetIndex, 1);
  EXPECT_EQ(s.format, "Vorbis");
  EXPECT_EQ(s.channels, 6);
  EXPECT_EQ(s.sampleRate, 48000u);
  EXPECT_EQ(s.nominalBitRate, -1);
  // A page that does not continue drops the partial packet.
  oggLogicalStream t;
  consumeOggHeaderSegments(t, std::vector<uint8_t>{255}, std::span(padded).first(255), false);
  // Here id is a whole packet in itself, closed by its lacing value of 30. packetIndex counts
  // completed packets, so the 255 bytes begun before it add nothing and the result is 1.
  consumeOggHeaderSegments(t, std::vector<uint8_t>{30}, id, false);
  EXPECT_EQ(t.format, "Vorbis");
  EXPECT_EQ(t.packetIndex, 1);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
