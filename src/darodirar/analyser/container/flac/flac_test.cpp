// The FLAC reader on ffmpeg's and flac's files (tags, pictures) against ffprobe and metaflac, on
// built block sequences (budgets, damaged blocks, joined tags), and the shared decoders.
#include "darodirar/analyser/container/flac/flac.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/file_format_support_test.h"
#include "testing/byte_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace fileformattest;

// Builds FLAC files from hand-made blocks or with ffmpeg and the flac encoder, then compares the
// parsed facts with fixed values or with what ffprobe and metaflac report. The helpers nest:
// streamInfo, comment and picture give block bodies, Block puts a header on each, and withHeader
// adds the magic in front and filler audio behind. The two fixture classes each make their source
// files once in SetUpTestSuite and share them through a static directory, so a test that changes
// bytes writes them under a new name. Built files mostly go straight to parseFLAC through Parse,
// encoder files through jsonTracks, with General first and audio second.
class flacBytes : public testing::ByteAppender<flacBytes> {
 public:
  // The header is one byte, with the last-block flag in bit 7 and the type below it, then a 24-bit
  // length. A given declared replaces only the length, so a block can claim more bytes than its
  // body has.
  flacBytes& Block(uint8_t type, bool last, const testing::Bytes& body, std::optional<uint32_t> declared = {}) {
    U8(type | (last ? 0x80 : 0)).U24(declared.value_or(static_cast<uint32_t>(body.size()))).Append(body);
    return *this;
  }
};

// A STREAMINFO body: 16-bit stereo at rate, total samples, MD5 bytes all `md5`.
testing::Bytes streamInfo(uint32_t rate, uint64_t total, uint8_t md5 = 0xAB, uint32_t channels = 2) {
  flacBytes w;
  // Equal smallest and largest block sizes, then zero for both frame sizes, which the format takes
  // as unknown. With the eight packed bytes and the MD5 the body comes to 2+2+3+3+8+16 = 34 bytes.
  w.U16(4096).U16(4096).U24(0).U24(0);
  // From the top: 20 bits of rate, 3 of channels less one, 5 of sample bits less one (15 means 16)
  // and 36 of total. Nothing is masked, so a value too wide for its field is cut off or spoils its
  // neighbour.
  const uint64_t packed = uint64_t{rate} << 44 | uint64_t{channels - 1} << 41 | uint64_t{15} << 36 | total;
  w.U64(packed).Fill(16, md5);
  return w.bytes();
}

// Vorbis comment lengths are little-endian, unlike the other numbers in FLAC. Entries are written
// as given, with no check for "=", so malformed ones can be built too.
testing::Bytes comment(std::string_view vendor, const std::vector<std::string>& entries) {
  flacBytes w;
  w.U32LE(vendor.size()).Text(vendor).U32LE(entries.size());
  for (const auto& e : entries) w.U32LE(e.size()).Text(e);
  return w.bytes();
}

// description and data are lengths of filler, not contents. The numbers between them describe a
// 16x16 picture of 24 bits with no palette.
testing::Bytes picture(uint32_t type, std::string_view mime, size_t description = 0, uint32_t data = 4) {
  flacBytes w;
  w.U32(type).U32(mime.size()).Text(mime).U32(description).Fill(description, 'd');
  w.U32(16).U32(16).U32(24).U32(0).U32(data).Fill(data, 0x55);
  return w.bytes();
}

// The filler holds no real frames. It is there to give the audio part a known size, 1000 bytes
// unless told otherwise.
testing::Bytes withHeader(const flacBytes& blocks, size_t audio = 1000) {
  flacBytes w;
  w.Text("fLaC").Append(blocks.bytes()).Fill(audio, 0xFF);
  return w.bytes();
}

class FlacFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    runFfmpeg({"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1", (*dir_)("cover.png")});
    runFfmpeg({"-f",
               "lavfi",
               "-i",
               "sine=sample_rate=44100:duration=2",
               "-ac",
               "2",
               "-c:a",
               "flac",
               "-metadata",
               "title=Song",
               "-metadata",
               "artist=Someone",
               "-metadata",
               "album=Record",
               "-metadata",
               "date=2019-05-03",
               "-metadata",
               "track=3",
               "-metadata",
               "mood=calm",
               (*dir_)("plain.flac")});
    // Muxed from the two files made above, so it has to run last. The streams are copied, and the
    // comment on the video stream becomes the picture type.
    runFfmpeg({"-i", (*dir_)("plain.flac"), "-i", (*dir_)("cover.png"), "-map", "0", "-map", "1", "-c", "copy",
               "-disposition:v", "attached_pic", "-metadata:s:v", "comment=Cover (front)", (*dir_)("cover.flac")});
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Write(std::string_view name, const testing::Bytes& bytes) {
    const std::string path = (*dir_)(name);
    putFile(path, bytes);
    return path;
  }
  static flacResult Parse(const std::string& path) {
    auto file = mediaFile::Open(path, Context::Background());
    EXPECT_TRUE(file);
    return parseFLAC(*file, *file->Size());
  }
  // Owned by the suite: made in SetUpTestSuite, freed in TearDownTestSuite and shared by the tests
  // in between.
  static fixtureDir* dir_;
};

fixtureDir* FlacFiles::dir_ = nullptr;

TEST_F(FlacFiles, FfmpegFileAgreesWithFfprobe) {
  const std::string path = (*dir_)("cover.flac");
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  const json& tags = probe["format"]["tags"];
  const auto tracks = jsonTracks(path);
  ASSERT_GE(tracks.size(), 2u);
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(g, "Format"), "FLAC");
  EXPECT_EQ(member(g, "Title"), tags["title"].get<std::string>());
  EXPECT_EQ(member(g, "Performer"), tags["artist"].get<std::string>());
  EXPECT_EQ(member(g, "Album"), tags["album"].get<std::string>());
  // A full date is followed by its year. A tag that is only a year gives that year once, as the
  // later tests show.
  EXPECT_EQ(member(g, "Recorded_Date"), "2019-05-03 / 2019");
  EXPECT_EQ(member(g, "Track_Position"), tags["track"].get<std::string>());
  // ffmpeg's vendor text, which it also writes as its ENCODER tag.
  EXPECT_EQ(member(g, "Encoded_Application"), tags["encoder"].get<std::string>());
  EXPECT_EQ(member(g, "Cover"), "Yes");
  EXPECT_EQ(member(g, "Cover_Mime"), "image/png");
  EXPECT_EQ(member(g, "Cover_Type"), "Cover (front)");
  EXPECT_EQ(member(g, "StreamSize"), "0");
  // mood has no General field of its own, so it goes to extra under its upper-case key.
  EXPECT_NE(member(g, "extra").find("\"MOOD\":\"calm\""), std::string::npos) << member(g, "extra");
  EXPECT_EQ(member(g, "extra").find("ENCODER"), std::string::npos) << member(g, "extra");
  EXPECT_EQ(member(audio, "Format"), "FLAC");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  EXPECT_EQ(member(audio, "BitDepth"), a["bits_per_raw_sample"].get<std::string>());
  // 2 seconds at 44100 Hz are 88200 samples.
  EXPECT_EQ(member(audio, "SamplingCount"), "88200");
  EXPECT_EQ(member(audio, "Duration"), "2.000");
  EXPECT_EQ(member(audio, "BitRate_Mode"), "VBR");
  EXPECT_EQ(member(audio, "ChannelLayout"), "L R");
  EXPECT_EQ(member(audio, "ChannelPositions"), "Front: L R");
  EXPECT_EQ(member(audio, "Compression_Mode"), "Lossless");
  EXPECT_NE(member(audio, "extra").find("MD5_Unencoded"), std::string::npos);
  // The audio frames start where ffprobe's first packet does.
  const int64_t size = std::stoll(probe["format"]["size"].get<std::string>());
  const int64_t stream = std::stoll(member(audio, "StreamSize"));
  EXPECT_GT(stream, 0);
  EXPECT_LT(stream, size);
  // Bits per second over 2000 ms, in integers with half the divisor added for rounding: 1000 bytes
  // would give (8000000 + 1000) / 2000 = 4000.
  EXPECT_EQ(member(audio, "BitRate"), std::to_string((stream * 8000 + 1000) / 2000));
}

// A damaged copy of the STREAMINFO block later in the file: the first one holds.
TEST_F(FlacFiles, FirstStreamInfoHolds) {
  testing::Bytes bytes = fileBytes((*dir_)("plain.flac"));
  // The splice below counts on STREAMINFO being the first block. The mask drops the last-block
  // flag and leaves the type.
  ASSERT_EQ(bytes[4] & 0x7F, 0);
  testing::Bytes second = {0x00, 0x00, 0x00, 34};
  // Rate, total and channels all differ from the real ones yet fit their bit fields, so a reader
  // that let the later block win would fail on the three facts checked below.
  const testing::Bytes damaged = streamInfo(725917, 31868860811ull, 0x11, 3);
  second.insert(second.end(), damaged.begin(), damaged.end());
  // Offset 42 is just past the magic, the first block's header and its 34-byte body. The tags
  // follow STREAMINFO in this file, so its last-block flag is clear and the walk does reach the
  // second copy.
  bytes.insert(bytes.begin() + 4 + 4 + 34, second.begin(), second.end());
  const std::string path = Write("two-streaminfo.flac", bytes);
  const json probe = probeFile((*dir_)("plain.flac"));
  const auto tracks = jsonTracks(path);
  ASSERT_GE(tracks.size(), 2u);
  EXPECT_EQ(member(tracks[1], "SamplingRate"), probe["streams"][0]["sample_rate"].get<std::string>());
  EXPECT_EQ(member(tracks[1], "Channels"), "2");
  EXPECT_EQ(member(tracks[1], "Duration"), "2.000");
}

TEST_F(FlacFiles, StreamInfoOnly) {
  flacBytes blocks;
  blocks.Block(0, true, streamInfo(48000, 96000));
  const flacResult r = Parse(Write("bare.flac", withHeader(blocks)));
  ASSERT_TRUE(r.ok);
  // 4 bytes of magic, 4 of block header and 34 of STREAMINFO. The 1000 bytes left are the stream,
  // and 1000 * 8 over 2 seconds gives the bit rate of 4000.
  EXPECT_EQ(r.info.OverheadBytes, 42);
  EXPECT_EQ(r.info.DurationSeconds, 2.0);
  ASSERT_EQ(r.streams.size(), 1u);
  EXPECT_EQ(seedValue(r.streams[0], "StreamSize"), "1000");
  EXPECT_EQ(seedValue(r.streams[0], "BitRate"), "4000");
  EXPECT_TRUE(r.facts.values.empty());
  EXPECT_FALSE(r.extra);
}

TEST_F(FlacFiles, NoSamplesAndZeroMD5) {
  flacBytes blocks;
  // A total of zero means an unknown length in FLAC, so duration, sample count and bit rate are
  // left out. The stream size comes from the file's bytes and stays.
  blocks.Block(0, true, streamInfo(48000, 0, 0));
  const flacResult r = Parse(Write("empty.flac", withHeader(blocks)));
  ASSERT_TRUE(r.ok);
  const Stream& s = r.streams[0];
  EXPECT_EQ(seedValue(s, "Duration"), "<none>");
  EXPECT_EQ(seedValue(s, "SamplingCount"), "<none>");
  EXPECT_EQ(seedValue(s, "BitRate"), "<none>");
  EXPECT_EQ(seedValue(s, "StreamSize"), "1000");
  // The seed has the word in full, where the track map read from ffmpeg's file has VBR.
  EXPECT_EQ(seedValue(s, "BitRate_Mode"), "Variable");
  // A zero MD5 counts as not set, and without it the audio stream has nothing to put in extra.
  for (const auto& row : s.canonicalSeed) EXPECT_NE(row.Name, "extra");
}

TEST_F(FlacFiles, TagsJoinAndMap) {
  flacBytes blocks;
  // Three comment blocks feed one tag table, with a picture between them. " artist = B " is
  // trimmed on both sides of the "=" and its key put in upper case, while "nokey" and the entries
  // with an empty key are dropped.
  blocks.Block(0, false, streamInfo(44100, 44100))
      .Block(4, false,
             comment("reference libFLAC 1.3.2 20170101",
                     {"ARTIST=A", " artist = B ", "=x", "nokey", " =y", "YEAR=2018", "DATE=2019", "ENCODER=me"}))
      .Block(4, false, comment("second", {"ARTIST=A", "TOTALTRACKS=9"}))
      .Block(6, false, picture(4, "image/jpeg"))
      .Block(4, true, comment("", {"TITLE=T"}));
  const flacResult r = Parse(Write("tags.flac", withHeader(blocks)));
  ASSERT_TRUE(r.ok);
  // A comes back after B and is joined again, even across blocks. Only a straight repeat is
  // folded, as with ARTIST=Same in back.flac.
  EXPECT_EQ(r.facts.Canonical("Performer"), "A / B / A");
  // DATE wins over YEAR, although YEAR comes first in the block.
  EXPECT_EQ(r.facts.Canonical("Recorded_Date"), "2019");
  EXPECT_EQ(r.facts.Canonical("Track_Position_Total"), "9");
  EXPECT_EQ(r.facts.Canonical("Title"), "T");
  EXPECT_EQ(r.facts.Canonical("Track"), "T");
  EXPECT_EQ(r.facts.Canonical("Cover_Mime"), "image/jpeg");
  EXPECT_EQ(r.facts.Canonical("Cover_Type"), "Cover (back)");
  // A libFLAC vendor text belongs to the audio stream as Encoded_Library and gives no application,
  // and ENCODER=me does not fill the gap. The vendor text of ffmpeg does come here.
  EXPECT_EQ(r.facts.Canonical("Encoded_Application"), "");
  EXPECT_FALSE(r.extra);
  const Stream& s = r.streams[0];
  // The first block's vendor holds: neither "second" nor the empty text of the last block replaces
  // it.
  EXPECT_EQ(seedValue(s, "Encoded_Library"), "reference libFLAC 1.3.2 20170101");
  EXPECT_EQ(seedValue(s, "Encoded_Library_Version"), "1.3.2");
  EXPECT_EQ(seedValue(s, "Encoded_Library_Date"), "2017-01-01");
}

TEST_F(FlacFiles, YearAloneAndEncoderOnly) {
  flacBytes blocks;
  blocks.Block(0, false, streamInfo(44100, 44100)).Block(4, true, comment("v", {"YEAR=2018"}));
  EXPECT_EQ(Parse(Write("year.flac", withHeader(blocks))).facts.Canonical("Recorded_Date"), "2018");
  flacBytes only;
  only.Block(0, false, streamInfo(44100, 44100))
      .Block(6, false, picture(3, "image/png"))
      .Block(4, true, comment("v", {"ENCODER=x"}));
  const flacResult r = Parse(Write("encoder.flac", withHeader(only)));
  ASSERT_TRUE(r.ok);
  // ENCODER gives no fact and does not count as a tag, and a picture without any counted tag gives
  // no cover facts.
  EXPECT_TRUE(r.facts.values.empty());
  EXPECT_FALSE(r.extra);
}

TEST_F(FlacFiles, BudgetsAndBadPictures) {
  flacBytes blocks;
  // The ALBUM block is 2^20 - 1 bytes long: 19 for the lengths, the vendor, the count and the key,
  // and 2^20 - 20 for the value. It is taken whole, and the 23 bytes of the next block then pass
  // the limit.
  blocks.Block(0, false, streamInfo(44100, 44100))
      .Block(4, false, comment("v", {"ALBUM=" + std::string((1u << 20) - 20, 'a')}))  // fits the budget
      .Block(4, false, comment("w", {"TITLE=late"}))                                  // now over it
      .Block(6, false, picture(3, std::string(1025, 'm')))
      .Block(6, false, picture(3, "image/gif", 4097))
      .Block(6, true, picture(3, "image/png"));
  const flacResult r = Parse(Write("budget.flac", withHeader(blocks)));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.facts.Canonical("Title"), "");
  EXPECT_EQ(r.facts.Canonical("Album").size(), (1u << 20) - 20);
  // The MIME and description budget is spent: the last picture is refused too.
  EXPECT_EQ(r.facts.Canonical("Cover"), "");

  flacBytes big;
  // One comment block too big for the budget is passed over without spending it, so the later
  // TITLE is still read. Likewise the picture refused for its 1025-byte MIME text does not stop
  // the next one.
  big.Block(0, false, streamInfo(44100, 44100))
      .Block(4, false, testing::Bytes((1u << 20) + 1, 0))
      .Block(6, false, picture(3, std::string(1025, 'm')))
      .Block(4, false, comment("v", {"TITLE=kept"}))
      .Block(6, true, picture(3, "image/png"));
  const flacResult kept = Parse(Write("big.flac", withHeader(big)));
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ(kept.facts.Canonical("Title"), "kept");
  EXPECT_EQ(kept.facts.Canonical("Cover_Mime"), "image/png");
}

TEST_F(FlacFiles, DamagedWalks) {
  flacBytes past;
  // The last block claims 5000 bytes in a file of 166. The end of the metadata is then unknown, so
  // there is no overhead and no stream size, but the STREAMINFO already read still counts.
  past.Block(0, false, streamInfo(44100, 44100)).Block(4, true, comment("v", {"TITLE=x"}), 5000);
  const flacResult r = Parse(Write("past.flac", withHeader(past, 100)));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.OverheadBytes, 0);
  EXPECT_EQ(seedValue(r.streams[0], "StreamSize"), "<none>");
  EXPECT_EQ(seedValue(r.streams[0], "SamplingRate"), "44100");

  flacBytes zero;
  // A sample rate of zero makes the whole result fail, even though the block is complete.
  zero.Block(0, true, streamInfo(0, 44100));
  EXPECT_FALSE(Parse(Write("zero.flac", withHeader(zero))).ok);
  EXPECT_FALSE(Parse(Write("magic.flac", testing::Bytes{'f', 'L', 'a', 'X', 0, 0})).ok);
  // Every cut of a real file gives a result or none, never more than the file holds.
  const std::vector<uint8_t> whole = fileBytes((*dir_)("cover.flac"));
  // The cuts fall after the magic, inside STREAMINFO, one byte before its end, exactly at its end,
  // and at two places further on.
  for (size_t cut : {size_t{4}, size_t{10}, size_t{41}, size_t{42}, size_t{60}, whole.size() / 3}) {
    const flacResult c = Parse(Write("cut.flac", std::vector<uint8_t>(whole.begin(), whole.begin() + cut)));
    if (c.ok) {
      EXPECT_LE(c.info.OverheadBytes, static_cast<int64_t>(cut)) << cut;
    }
  }
}

// Files made by the reference encoder, checked against what metaflac reads from them.
struct flacToolCase {
  // Includes ".flac": it names the file in the suite's directory and, without the ending, the
  // test.
  std::string name;
  std::vector<std::string> sox;   // the source WAV's format
  // {dir} stands for the suite's directory, which does not exist yet when the cases are listed;
  // SetUpTestSuite fills it in.
  std::vector<std::string> flac;  // tags, pictures and options of the encoder
  // General facts and the tag whose metaflac values (joined by " / ") they carry.
  std::vector<std::pair<std::string, std::string>> fromTags;
  std::vector<std::pair<std::string, std::string>> literal;  // facts with a fixed value
  // An empty list is a check too: General must then have no extra at all.
  std::vector<std::string> extraTags;                        // tags left to the General extra object
};

// Found by GoogleTest through the argument's type, so a failure shows the case's name instead of
// its raw bytes.
void PrintTo(const flacToolCase& c, std::ostream* os) { *os << c.name; }

// Long, with a distinct tail, so a value cut short on the way no longer equals metaflac's.
const std::string kLongComment = std::string(3000, 'x') + " end";

// Performer of back.flac is a literal because metaflac lists ARTIST twice, which would join to
// "Same / Same", while the tag table keeps one. The channel mask tags are not passed with -T; the
// encoder adds them for the 6 and 8 channel sources, and they end up in extra.
std::vector<flacToolCase> flacToolCases() {
  return {
      {"tags.flac",
       {"-r", "44100", "-c", "2", "-b", "16"},
       {"-T", "TITLE=Tïtle ünicode ☃", "-T", "ARTIST=One", "-T", "ARTIST=Two", "-T", "ALBUM=Alb", "-T",
        "DATE=2020-01-02", "-T", "COMMENT=" + kLongComment, "-T", "TRACKNUMBER=4", "-T", "TRACKTOTAL=12", "-T",
        "GENRE=Jazz", "--picture=3|image/png|Front desc||{dir}/cover.png"},
       {{"Title", "TITLE"},
        {"Track", "TITLE"},
        {"Performer", "ARTIST"},
        {"Album", "ALBUM"},
        {"Track_Position", "TRACKNUMBER"},
        {"Track_Position_Total", "TRACKTOTAL"},
        {"Genre", "GENRE"}},
       {{"Recorded_Date", "2020-01-02 / 2020"}, {"Cover", "Yes"}},
       {"COMMENT"}},
      {"back.flac",
       {"-r", "48000", "-c", "6", "-b", "24"},
       {"-8", "-T", "TITLE=Back", "-T", "YEAR=1999", "-T", "ALBUMARTIST=Band", "-T", "ARTIST=Same", "-T", "ARTIST=Same",
        "--picture=4|image/jpeg|||{dir}/cover.jpg"},
       {{"Title", "TITLE"}, {"Album_Performer", "ALBUMARTIST"}},
       {{"Recorded_Date", "1999"}, {"Performer", "Same"}, {"Cover", "Yes"}},
       {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK"}},
      // 32-bit samples, eight channels at 192 kHz.
      {"wide.flac",
       {"-r", "192000", "-c", "8", "-b", "32"},
       {"-T", "TITLE=Wide"},
       {{"Title", "TITLE"}},
       {},
       {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK"}},
      // No tag but the vendor: the picture gives no cover facts.
      {"bare.flac",
       {"-r", "22050", "-c", "1", "-b", "8"},
       {"--no-padding", "--no-seektable", "--picture=3|image/png|||{dir}/cover.png"},
       {},
       {{"Cover", "<none>"}, {"Cover_Mime", "<none>"}},
       {}},
  };
}

// metaflac's picture facts and the byte at which the audio frames begin.
struct metaflacListing {
  std::string mime;
  std::string typeName;  // "Cover (front)" from "type: 3 (Cover (front))"
  // Starts past the magic. Each block adds its 4-byte header and its length, so STREAMINFO alone
  // gives 4 + 4 + 34 = 42.
  int64_t audioStart = 4;
};

metaflacListing readMetaflacList(const std::string& text) {
  metaflacListing out;
  bool picture = false;
  for (const std::string& raw : strings::Split(text, "\n")) {
    const std::string_view line = strings::TrimSpace(raw);
    // The line has to begin with the word, so a picture's "data length: " adds nothing.
    if (line.starts_with("length: ")) out.audioStart += 4 + std::stoll(std::string(line.substr(8)));
    if (line.starts_with("type: ")) {
      // Both the block type, "type: 6 (PICTURE)", and the picture type, "type: 3 (Cover (front))",
      // start this way. The flag is set anew on each such line, so it is false on the second kind
      // and the name can be read there.
      picture = line.find("(PICTURE)") != std::string_view::npos;
      // A picture's MIME line follows its type line, so an empty mime means the first picture is
      // still being read and later ones change nothing.
      if (!picture && out.mime.empty() && line.find("(Cover (") != std::string_view::npos) {
        const size_t open = line.find('(');
        // Drops the outer brackets only: with "(" at 8 in a line of 23 characters, 13 are taken
        // from 9, which gives "Cover (front)".
        out.typeName = std::string(line.substr(open + 1, line.size() - open - 2));
      }
    }
    if (line.starts_with("MIME type: ") && out.mime.empty()) out.mime = std::string(line.substr(11));
  }
  return out;
}

class FlacEncoderFiles : public ::testing::TestWithParam<flacToolCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    // Without the tools no file is made, so each TEST_P has to call POMEX_REQUIRE_ENCODER_TOOLS
    // before it touches one.
    if (!missingTool({"flac", "metaflac", "sox"}).empty()) return;
    runFfmpeg({"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1", (*dir_)("cover.png")});
    runFfmpeg(
        {"-f", "lavfi", "-i", "color=blue:s=24x8", "-frames:v", "1", "-pix_fmt", "yuvj420p", (*dir_)("cover.jpg")});
    for (const flacToolCase& c : flacToolCases()) {
      const std::string wav = (*dir_)(c.name + ".wav");
      soxSine(c.sox, wav, "2", "440");
      std::vector<std::string> flac = {"flac", "--silent", "--force"};
      for (const std::string& a : c.flac) flac.push_back(strings::ReplaceAll(a, "{dir}", dir_->dir.Path().string()));
      flac.insert(flac.end(), {"-o", (*dir_)(c.name), wav});
      // flac converts tag values from the locale's character set, and the title of tags.flac is
      // not ASCII.
      testing::RunToolOk(inUTF8Locale(flac));
    }
  }
  static void TearDownTestSuite() { delete dir_; }
  static fixtureDir* dir_;
};

fixtureDir* FlacEncoderFiles::dir_ = nullptr;

TEST_P(FlacEncoderFiles, AgreeWithMetaflac) {
  POMEX_REQUIRE_ENCODER_TOOLS("flac", "metaflac", "sox");
  const flacToolCase& c = GetParam();
  const std::string path = (*dir_)(c.name);
  auto meta = [&](std::string option) {
    return std::string(strings::TrimSpace(toolOutput({"metaflac", std::move(option), path})));
  };
  std::map<std::string, std::vector<std::string>> tags;
  for (const std::string& line : strings::Split(meta("--export-tags-to=-"), "\n")) {
    const strings::CutResult kv = strings::Cut(line, "=");
    // Keys are put in upper case as in the tag table, and repeated keys keep their values in file
    // order, which the joined facts depend on.
    if (kv.found) tags[strings::ToUpper(kv.before)].push_back(std::string(kv.after));
  }
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 2u) << c.name;
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];
  for (const auto& [fact, tag] : c.fromTags) {
    EXPECT_EQ(member(g, fact), strings::Join(tags[tag], " / ")) << c.name << " " << fact;
  }
  for (const auto& [fact, value] : c.literal) EXPECT_EQ(member(g, fact), value) << c.name << " " << fact;
  for (const std::string& tag : c.extraTags) {
    const json extra = json::parse(member(g, "extra"));
    EXPECT_EQ(extra.value(tag, ""), strings::Join(tags[tag], " / ")) << c.name << " " << tag;
  }
  if (c.extraTags.empty()) {
    EXPECT_EQ(member(g, "extra"), "<none>") << c.name;
  }

  const std::string vendor = meta("--show-vendor-tag");
  const std::string version = strings::Fields(toolOutput({"flac", "--version"})).back();
  EXPECT_EQ(member(audio, "Encoded_Library"), vendor);
  EXPECT_EQ(member(audio, "Encoded_Library_Name"), "libFLAC");
  EXPECT_EQ(member(audio, "Encoded_Library_Version"), version);
  // The vendor text ends in the release date as eight digits, which the fact splits with dashes:
  // 20070917 would read 2007-09-17.
  const std::string date = strings::Fields(vendor).back();
  EXPECT_EQ(member(audio, "Encoded_Library_Date"), date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6));
  EXPECT_EQ(member(g, "Encoded_Application"), "<none>");
  EXPECT_EQ(json::parse(member(audio, "extra")).value("MD5_Unencoded", ""), strings::ToUpper(meta("--show-md5sum")));
  const std::string samples = meta("--show-total-samples");
  const std::string rate = meta("--show-sample-rate");
  EXPECT_EQ(member(audio, "SamplingCount"), samples);
  EXPECT_EQ(member(audio, "SamplingRate"), rate);
  EXPECT_EQ(member(audio, "Channels"), meta("--show-channels"));
  EXPECT_EQ(member(audio, "BitDepth"), meta("--show-bps"));
  EXPECT_EQ(member(audio, "Duration"), Sprintf("%.3f", std::stod(samples) / std::stod(rate)));

  const metaflacListing list = readMetaflacList(meta("--list"));
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  // Everything after the last metadata block counts as audio, so the size has to match the block
  // lengths metaflac lists, padding and seek table included.
  EXPECT_EQ(member(audio, "StreamSize"), std::to_string(size - list.audioStart)) << c.name;
  // bare.flac has a picture but no cover facts, so metaflac's picture is compared only where a
  // cover is reported.
  if (member(g, "Cover") == "Yes") {
    EXPECT_EQ(member(g, "Cover_Mime"), list.mime);
    EXPECT_EQ(member(g, "Cover_Type"), list.typeName);
  }
  // ffprobe reads the same tags and length.
  const json probe = probeFile(path);
  const json ptags = probe["format"].value("tags", json::object());
  // These cases write TITLE in upper case and ffprobe keeps that spelling; bare.flac has no title
  // to compare.
  if (ptags.contains("TITLE")) {
    EXPECT_EQ(member(g, "Title"), ptags["TITLE"].get<std::string>());
  }
  EXPECT_EQ(member(audio, "Duration"), Sprintf("%.3f", std::stod(probe["format"]["duration"].get<std::string>())));
}

// Damaged copies of the file give what was found, never a crash.
TEST_P(FlacEncoderFiles, DamagedCopiesGiveWhatWasFound) {
  POMEX_REQUIRE_ENCODER_TOOLS("flac", "metaflac", "sox");
  const std::string& name = GetParam().name;
  // The damaged copies get a name of their own, so the encoder's file stays whole for
  // AgreeWithMetaflac.
  EXPECT_GT(analyseDamagedCopies((*dir_)(name), (*dir_)("damaged-" + name), 20261216, 24, 16384), 0);
}

INSTANTIATE_TEST_SUITE_P(Encoder, FlacEncoderFiles, ::testing::ValuesIn(flacToolCases()),
                         [](const ::testing::TestParamInfo<flacToolCase>& i) {
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name, so the dot must go; what is left has to be unique among the
                           // cases.
                           return strings::ReplaceAll(i.param.name, ".flac", "");
                         });

// Tens of thousands of names: the table keeps the first ones, joined as ever.
TEST(FlacMetadata, TagTableBound) {
  flacTagTable t;
  for (int i = 0; i < 20000; ++i) t.Add("K" + std::to_string(i), "v");
  // K0 got in before the table was full, so a new value is still joined to it. The bound stops new
  // keys, such as K19999, and not new values.
  t.Add("K0", "w");
  EXPECT_EQ(t.Entries().size(), flacTagTable::kMaxTagKeys);
  ASSERT_NE(t.Find("K0"), nullptr);
  EXPECT_EQ(*t.Find("K0"), "v / w");
  EXPECT_EQ(t.Find("K19999"), nullptr);
}

TEST(FlacMetadata, VorbisCommentEdges) {
  // Three bytes cannot hold even the 4-byte vendor length.
  EXPECT_EQ(parseFLACVorbisComment(testing::Bytes{1, 2, 3}).vendor, "");
  testing::Bytes lying = comment("vendor", {"A=1"});
  // The low byte of the vendor length: 6 becomes 200, far past the end of the block, and no vendor
  // is given.
  lying[0] = 200;
  EXPECT_EQ(parseFLACVorbisComment(lying).vendor, "");
  testing::Bytes cut = comment("vendor", {"A=1", "B=2"});
  // B=2 now lacks its last byte. It is dropped, and the vendor and the entry before it are kept.
  cut.resize(cut.size() - 1);
  const flacVorbisComment c = parseFLACVorbisComment(cut);
  EXPECT_EQ(c.vendor, "vendor");
  ASSERT_EQ(c.tags.size(), 1u);
  EXPECT_EQ(c.tags[0].Key, "A");
}

TEST(FlacMetadata, MatroskaPrivate) {
  // A bare STREAMINFO body is accepted without the magic, but not with a sample rate of zero.
  EXPECT_FALSE(parseMatroskaFLACPrivate(streamInfo(0, 10)).ok);
  EXPECT_TRUE(parseMatroskaFLACPrivate(streamInfo(48000, 10)).ok);
  flacBytes open;
  // No block here has the last-block flag, so the header never ends and is refused although
  // STREAMINFO is good.
  open.Text("fLaC").Block(0, false, streamInfo(48000, 10));
  EXPECT_FALSE(parseMatroskaFLACPrivate(open.bytes()).ok);
  flacBytes closed;
  closed.Text("fLaC")
      .Block(0, false, streamInfo(48000, 10))
      .Block(4, false, comment("first", {}))
      .Block(4, true, comment("", {}));
  const matroskaFLACFacts f = parseMatroskaFLACPrivate(closed.bytes());
  ASSERT_TRUE(f.ok);
  // The empty vendor of the later block does not replace the first.
  EXPECT_EQ(f.vendor, "first");
  EXPECT_EQ(f.sampleRate, 48000u);
  flacBytes bad;
  bad.Text("fLaC").Block(0, true, streamInfo(0, 10));
  EXPECT_FALSE(parseMatroskaFLACPrivate(bad.bytes()).ok);
}

TEST(FlacMetadata, LibrarySplit) {
  const flacLibraryParts p = splitFLACEncodedLibrary("reference libFLAC 20070917");
  // With no dotted version in the text, the date serves as the version as well.
  EXPECT_EQ(p.version, "20070917");
  EXPECT_EQ(p.date, "2007-09-17");
  EXPECT_EQ(splitFLACEncodedLibrary("Lavf61.7.100").name, "");
  EXPECT_EQ(flacChannelTable(4).positions, "");
  EXPECT_EQ(flacChannelTable(6).layout, "C L R Ls Rs LFE");
  // FLAC codes at most eight channels, so nine has no layout.
  EXPECT_EQ(flacChannelTable(9).layout, "");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
