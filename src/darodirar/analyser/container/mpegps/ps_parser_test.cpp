/*
 * Feeds hand-built and encoder-made program streams through the parser and checks the records it
 * leaves per stream key. The first group of tests goes through parseReader with a source over a
 * byte span or one that cuts the reads short, then looks at streams, bytes, time stamps and return
 * value. The second mostly drives a frame sink's audio probe directly under the parser's own rules
 * and copies its facts into a record after each payload. The last encodes short clips with ffmpeg
 * and compares the walk's findings with what ffprobe reports.
 */
#include "darodirar/analyser/container/mpegps/ps_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "testing/mpegts_writer.h"
#include "testing/ps_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

namespace tk = pomex::testing;
using tk::Bytes;

// A source that hands out at most step bytes a read, to cut packets at awkward places.
psByteSource psChoppedSource(const Bytes& bytes, size_t step) {
  // The source holds a reference, so the bytes must outlive it; its read position is its own state
  // and moves on with each call.
  return [&bytes, step, at = size_t{0}](std::span<uint8_t> out) mutable -> Result<size_t> {
    // The position stops at the end of the bytes, so the subtraction cannot wrap below zero.
    const size_t n = std::min({out.size(), bytes.size() - at, step});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
    at += n;
    // The end is told by an error, as psByteSource asks, and not by a count of zero.
    if (n == 0) return Unexpected(errors::New("end of input"));
    return n;
  };
}

Bytes psConcat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes psPES(uint8_t id, Bytes payload, std::optional<uint64_t> pts = std::nullopt, bool unbounded = false) {
  tk::PesPacket p;
  p.stream_id = id;
  p.pts = pts;
  p.unbounded_length = unbounded;
  p.payload = std::move(payload);
  return tk::PesBytes(p);
}

TEST(PSParserTest, StreamMapAndKeys) {
  EXPECT_EQ(psStreamKey(0xBD, 0x80), 0xBD80);
  struct row {
    uint8_t id, sub;
    const char* kind;
    const char* format;
  };
  // Rows sit on the edges of the sub-stream ranges: 0x20 and 0x3F are still text while 0x1F and
  // 0x40 map to nothing. Ids without a sub-stream carry 0xFF, the value of kNoSubStream.
  for (const row& r :
       {row{0xBD, 0x80, "Audio", "AC-3"}, row{0xBD, 0x8F, "Audio", "DTS"}, row{0xBD, 0xA3, "Audio", "PCM"},
        row{0xBD, 0x20, "Text", "RLE"}, row{0xBD, 0x3F, "Text", "RLE"}, row{0xBD, 0x90, "", ""},
        row{0xBD, 0xB0, "", ""}, row{0xBD, 0x1F, "", ""}, row{0xBD, 0x40, "", ""}, row{0xBF, 0xFF, "Menu", "DVD-Video"},
        row{0xE3, 0xFF, "Video", "MPEG Video"}, row{0xDF, 0xFF, "Audio", "MPEG Audio"}, row{0xF0, 0xFF, "", ""}}) {
    const psKindFormat m = mapPSStream(r.id, r.sub);
    EXPECT_EQ(m.kind, r.kind) << int(r.id) << "/" << int(r.sub);
    EXPECT_EQ(m.format, r.format);
  }
}

TEST(PSParserTest, FindsOnlyPacketStartCodes) {
  // The codes at 0 and 4 have ids 0xB3 and 0xF0, just outside the packet range. Of the three zeros
  // from index 8 the first is surplus, so the match is at 9, and a search from 10 finds one zero
  // too few.
  const Bytes b = {0, 0, 1, 0xB3, 0, 0, 1, 0xF0, 0, 0, 0, 1, 0xE0, 0};
  EXPECT_EQ(findPESStart(b, 0), 9);
  EXPECT_EQ(findPESStart(b, 10), -1);
  // A prefix with no id byte after it is not a match.
  EXPECT_EQ(findPESStart(Bytes{0, 0, 1}, 0), -1);
}

TEST(PSParserTest, PrivateHeadersAreDropped) {
  // With 4 payload bytes only the sub-stream id is dropped, leaving 3. With 5 the id and three
  // more header bytes go, leaving 1: the whole header is taken off only when something follows it.
  for (const auto& [payload, counted] : {std::pair<size_t, uint64_t>{4, 3}, {5, 1}}) {
    Bytes data(payload, 0x11);
    data[0] = 0x80;
    const Bytes ps = psPES(0xBD, data);
    psStreamParser p;
    EXPECT_TRUE(p.parseReader(psSpanSource(ps)));
    ASSERT_EQ(p.streams.count(0xBD80), 1u);
    EXPECT_EQ(p.streams[0xBD80].bytes, counted) << payload;
  }
}

TEST(PSParserTest, LPCMHeaderIsTakenOnce) {
  // Byte 5 holds the format: 0x11 has depth bits 00 (16 bits), rate bits 01 (96 kHz) and low bits
  // 001, one less than the channel count of 2.
  Bytes first = {0xA0, 1, 0, 1, 0x00, 0x11, 0x80, 9, 9};
  Bytes later = first;
  // Read on its own, 0x05 would mean 48 kHz and six channels, so the checks below fail if a later
  // header overwrites the first.
  later[5] = 0x05;
  psStreamParser p;
  p.parseReader(psSpanSource(psConcat({psPES(0xBD, first), psPES(0xBD, later)})));
  // Indexing the map makes a default record for a missing key, so a stream that was not found
  // shows up as zero values here.
  const psStream& s = p.streams[0xBDA0];
  EXPECT_EQ(s.pcmBitDepth, 16);
  EXPECT_EQ(s.audioRate, 96000);
  EXPECT_EQ(s.audioChannels, 2u);
  EXPECT_TRUE(s.hasAudioInfo);

  Bytes bad = first;
  bad[5] = 0xA5;
  psStreamParser q;
  q.parseReader(psSpanSource(psConcat({psPES(0xBD, bad), psPES(0xBD, first)})));
  EXPECT_EQ(q.streams[0xBDA0].audioRate, 96000) << "an unusable header leaves the next one to be read";
  EXPECT_EQ(q.streams[0xBDA0].pcmBitDepth, 16);
}

TEST(PSParserTest, MPEG1StuffingIsBounded) {
  // Sixteen stuffing bytes are the most a packet may have; with one more the packet is given up
  // and no record is made for its stream.
  for (const auto& [stuffing, taken] : {std::pair<size_t, bool>{16, true}, {17, false}}) {
    tk::Mpeg1PesPacket pes;
    pes.stream_id = 0xC0;
    pes.stuffing = stuffing;
    pes.std_buffer_size = 32;
    pes.pts = 9000;
    pes.payload = Bytes(10, 0x55);
    psStreamParser p;
    p.parseReader(psSpanSource(tk::Mpeg1PesBytes(pes)));
    // Looked up with count, because indexing would itself create the record whose absence is
    // checked.
    EXPECT_EQ(p.streams.count(0xC0FF), taken ? 1u : 0u) << stuffing;
    if (taken) {
      EXPECT_EQ(p.streams[0xC0FF].bytes, 10u);
      EXPECT_EQ(p.streams[0xC0FF].pts.first, 9000u);
    }
  }
}

TEST(PSParserTest, ReadsCutAnywhereGiveTheSameRecords) {
  tk::PsWriter w;
  Bytes video(5000);
  // Setting bit 4 keeps every byte at 0x10 or above, so the payload cannot contain a start code
  // and the byte counts depend on the real packet edges alone.
  for (size_t i = 0; i < video.size(); ++i) video[i] = uint8_t(i * 7 + 3) | 0x10;
  w.Pack({psPES(0xE0, Bytes(video.begin(), video.begin() + 1500), 3600)});
  w.Pack({psPES(0xC0, Bytes(200, 0x22), 3000)});
  Bytes ps = w.bytes();
  // The other 3500 video bytes come in a last packet of unbounded length, which has to run to the
  // end of the input for the total to reach 5000.
  const Bytes tail = psPES(0xE0, Bytes(video.begin() + 1500, video.end()), 7200, true);
  ps.insert(ps.end(), tail.begin(), tail.end());
  // The small steps split start codes, headers and time stamps between reads; the last step is
  // larger than the whole stream.
  for (size_t step : {size_t{1}, size_t{3}, size_t{7}, size_t{2048}, kPSReadChunk}) {
    psStreamParser p;
    EXPECT_TRUE(p.parseReader(psChoppedSource(ps, step)));
    EXPECT_EQ(p.streams[0xE0FF].bytes, 5000u) << step;
    EXPECT_EQ(p.streams[0xC0FF].bytes, 200u) << step;
    EXPECT_EQ(p.streams[0xE0FF].firstPacketOrder, 0);
    EXPECT_EQ(p.streams[0xC0FF].firstPacketOrder, 1);
    EXPECT_EQ(p.streams[0xE0FF].pts.max, 7200u);
    // The audio packet comes second but has the lower time stamp, so the minimum over the streams
    // is 3000 and not the first value seen, 3600.
    EXPECT_EQ(p.anyPTS.min, 3000u);
  }
}

TEST(PSParserTest, ProgramEndAndTerminalBytes) {
  // Twenty zeros follow the end code, more than the 16 terminal bytes a record keeps.
  Bytes ps = psConcat({psPES(0xC0, Bytes(20, 0x22)), Bytes{0, 0, 1, 0xB9}, Bytes(20, 0)});
  psStreamParser p;
  EXPECT_TRUE(p.parseReader(psSpanSource(ps)));
  EXPECT_TRUE(p.streams[0xC0FF].programEndSeen);
  EXPECT_EQ(p.streams[0xC0FF].terminalBytes, Bytes(16, 0));

  // A pack after the end code means the program goes on, so the end mark and the bytes gathered
  // after it are taken back.
  const Bytes more = psConcat({ps, tk::PsPackHeaderBytes({})});
  psStreamParser q;
  q.parseReader(psSpanSource(more));
  EXPECT_FALSE(q.streams[0xC0FF].programEndSeen);
  EXPECT_TRUE(q.streams[0xC0FF].terminalBytes.empty());
}

TEST(PSParserTest, MenuPacketsAndEmptyInputs) {
  const Bytes empty2 = {0, 0, 1, 0xBF, 0, 0};
  psStreamParser p;
  EXPECT_FALSE(p.parseReader(psSpanSource(empty2)));
  // at() throws for a missing key, so this also shows that an empty menu packet makes a record,
  // though it adds no bytes, gets no packet order and does not count as a find.
  EXPECT_EQ(p.streams.at(0xBFFF).bytes, 0u);
  EXPECT_EQ(p.streams.at(0xBFFF).firstPacketOrder, -1);

  tk::PsWriter packs;
  packs.Pack({}, false).Pack({}, false);
  psStreamParser q;
  EXPECT_FALSE(q.parseReader(psSpanSource(packs.bytes())));
  EXPECT_TRUE(q.streams.empty());

  psStreamParser r;
  EXPECT_FALSE(r.parseReader(psSpanSource(Bytes{})));
}

TEST(PSParserTest, RandomAndTruncatedBytesNeverOverrun) {
  uint32_t x = 12345;
  Bytes noise(300000);
  for (uint8_t& b : noise) {
    // A fixed seed and wrapping unsigned arithmetic give the same noise on every run, so a failure
    // can be repeated.
    x = x * 1103515245 + 12345;
    b = uint8_t(x >> 16);
    if ((x & 0x3F) == 0) b = 0;  // more start-code look-alikes
  }
  // Plants a start code every 997 bytes. The remainder by 0x37 (55) gives ids 0xB9 to 0xEF, and as
  // 997 leaves 7 on division by 55, the ids go through the whole range. The bound keeps the fourth
  // byte inside the buffer.
  for (size_t i = 0; i + 4 < noise.size(); i += 997) {
    noise[i] = 0, noise[i + 1] = 0, noise[i + 2] = 1;
    noise[i + 3] = uint8_t(0xB9 + (i % 0x37));
  }
  psStreamParser p;
  p.parseReader(psChoppedSource(noise, 4096));
  uint64_t total = 0;
  for (const auto& [k, s] : p.streams) total += s.bytes;
  // Payload bytes are part of the input, so a larger sum would mean that some were counted twice
  // or read from beyond it.
  EXPECT_LE(total, noise.size());
}

// One stream's payloads through a frame sink's stream probe under the program-stream rules,
// its facts taken back into the record after each, as the parser does.
struct psAudioProbeRun {
  // Must stay declared before the probe pointer, whose initialiser opens the stream in this sink.
  frameSink sink;
  audioStreamProbe* probe;
  explicit psAudioProbeRun(const char* codec) : probe(sink.openAudioStream({.id = 1, .codec = codec})) {
    probe->rules = psAudioStreamRules();
  }
  void consume(psStream& s, std::span<const uint8_t> payload) {
    sink.consumeStream(1, payload);
    // The carried bytes are asked for on every payload, since the tests look at audioBuffer
    // between payloads.
    takePSAudioProbe(s, *probe, true);
  }
};

TEST(PSConsumersTest, AC3FramesAreConfirmedByTheNextSync) {
  // Made by the encoder test below where ffmpeg is there; here the 0B 77 look-alike rule.
  // A sync word is held until the frame its header names has come (the header alone may be cut
  // across packets); once there, a look-alike that is no frame is passed over.
  psStream s;
  psAudioProbeRun ac3("AC-3");
  // The zero size and rate codes name a 128-byte frame at 48 kHz, so these 8 bytes have to wait.
  // The 200 zeros that follow complete it, but hold no sync word where the next frame would start.
  ac3.consume(s, Bytes{0x0B, 0x77, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(s.audioFrames, 0u);
  EXPECT_EQ(s.audioBuffer.size(), 8u);
  ac3.consume(s, Bytes(200, 0));
  EXPECT_EQ(s.audioFrames, 0u);
  EXPECT_LE(s.audioBuffer.size(), 7u);
}

// An MPEG-1 Layer II header: 48 kHz, 192 or 224 kb/s, stereo.
Bytes psMP2Frame(int kbps) {
  const uint8_t index = kbps == 192 ? 10 : 11;
  // A Layer II frame has 144 * bit rate / sample rate bytes: 576 at 192 kb/s and 672 at 224, so
  // each header agrees with where the next one stands.
  const size_t length = size_t(144 * kbps * 1000 / 48000);
  Bytes f(length, 0x55);
  f[0] = 0xFF, f[1] = 0xFD, f[2] = uint8_t(index << 4 | 1 << 2), f[3] = 0x04;
  return f;
}

TEST(PSConsumersTest, MPEGAudioRatesKeepTheirRange) {
  psStream s;
  psAudioProbeRun mpeg("MPEG Audio");
  for (int kbps : {192, 192, 224, 192}) mpeg.consume(s, psMP2Frame(kbps));
  // The last frame counts too, although no header follows it.
  EXPECT_EQ(s.audioFrames, 4u);
  EXPECT_EQ(s.mpegAudioBitrateMin, 192);
  EXPECT_EQ(s.mpegAudioBitrateMax, 224);
  EXPECT_EQ(s.mpegAudioBitrateKbps, 192);
  EXPECT_EQ(s.audioRate, 48000);
  EXPECT_EQ(s.audioChannels, 2u);
  EXPECT_EQ(s.mpegAudioLayer, 2);
}

// The length goes into 13 bits over three bytes: 100 gives 0 in the low bits of byte 3, 0x0C in
// byte 4 and 4 in the top bits of byte 5 (0x9F). It must be at least 7, the size of the header
// written here.
Bytes psADTSFrame(size_t length) {
  Bytes f(length, 0);
  f[0] = 0xFF, f[1] = 0xF1;                    // MPEG-4, no CRC
  f[2] = uint8_t(1 << 6 | 3 << 2 | (2 >> 2));  // LC, 48 kHz
  f[3] = uint8_t((2 & 3) << 6 | (length >> 11));
  f[4] = uint8_t(length >> 3);
  f[5] = uint8_t((length & 7) << 5 | 0x1F);
  f[6] = 0xFC;
  return f;
}

TEST(PSConsumersTest, ADTSAndTheAACDuration) {
  // ADTS is read by the MPEG audio probe while it finds no MPEG audio frame.
  psStream s;
  psAudioProbeRun mpeg("MPEG Audio");
  mpeg.consume(s, psConcat({psADTSFrame(100), psADTSFrame(120)}));
  EXPECT_EQ(s.audioFrames, 2u);
  EXPECT_EQ(s.audioProfile, "LC");
  EXPECT_EQ(s.audioObject, 2);
  EXPECT_EQ(s.audioMPEGVersion, 4);
  EXPECT_EQ(s.audioRate, 48000);
  EXPECT_EQ(s.audioChannels, 2u);
  s.pts.add(0);
  s.pts.add(900000);
  // 900000 ticks at 90 kHz are 10 s, and three frames of 1024 samples at 48 kHz add 0.064 s.
  EXPECT_DOUBLE_EQ(aacDurationPS(s), 10.064);

  psStreamParser p;
  // Stream id 0xC0 by itself says MPEG audio; the ADTS frames found in the payload change the
  // format to AAC.
  p.parseReader(psSpanSource(psPES(0xC0, psConcat({psADTSFrame(100), psADTSFrame(100)}))));
  EXPECT_EQ(p.streams[0xC0FF].format, "AAC");
}

TEST(PSConsumersTest, ADTSFramesAcrossPayloads) {
  // Payloads shorter than a frame: each frame is read from the bytes of several, in order.
  const Bytes frames = psConcat({psADTSFrame(300), psADTSFrame(300), psADTSFrame(300)});
  psStream s;
  psAudioProbeRun mpeg("MPEG Audio");
  Bytes ps;
  // The 900 bytes make 14 cuts of 64 and one of 4, so each frame is spread over several payloads.
  // The same cuts go to the probe directly and, as packets, to a parser.
  for (size_t at = 0; at < frames.size(); at += 64) {
    const std::span<const uint8_t> cut = std::span(frames).subspan(at, std::min<size_t>(64, frames.size() - at));
    mpeg.consume(s, cut);
    const Bytes pes = psPES(0xC0, Bytes(cut.begin(), cut.end()));
    ps.insert(ps.end(), pes.begin(), pes.end());
  }
  EXPECT_EQ(s.audioProfile, "LC");
  EXPECT_EQ(s.audioFrames, 3u);
  EXPECT_EQ(s.audioRate, 48000);

  psStreamParser p;
  p.parseReader(psSpanSource(ps));
  EXPECT_EQ(p.streams[0xC0FF].format, "AAC");
  EXPECT_EQ(p.streams[0xC0FF].audioProfile, "LC");
}

// ffmpeg-made program streams against ffprobe: the kinds, formats and audio facts the walk
// finds. The fixtures are made once for the suite.
class PSEncoderFixtures : public ::testing::Test {
 protected:
  struct fixture {
    const char* file;
    std::vector<std::string> args;
  };
  static const std::vector<fixture>& Fixtures() {
    // The DTS encoder is marked experimental in ffmpeg and runs only with -strict -2.
    static const std::vector<fixture> kFixtures = {
        {"ac3.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}},
        {"mp2.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
        {"lpcm.vob", {"-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "dvd"}},
        {"dts.vob", {"-c:v", "mpeg2video", "-c:a", "dca", "-strict", "-2", "-f", "vob"}},
    };
    return kFixtures;
  }
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    for (const fixture& f : Fixtures()) {
      // Two seconds at 25 frames a second and 48 kHz stereo sound: the frame counts expected in
      // the test below follow from these values.
      std::vector<std::string> argv = {"ffmpeg", "-v",    "error", "-y",
                                       "-f",     "lavfi", "-i",    "testsrc=size=352x288:rate=25",
                                       "-f",     "lavfi", "-i",    "sine=frequency=440:sample_rate=48000",
                                       "-t",     "2",     "-ac",   "2"};
      argv.insert(argv.end(), f.args.begin(), f.args.end());
      argv.push_back(dir_->Join(f.file).string());
      auto r = tk::RunTool(argv);
      // A failure is only noted here, so that the test can first ask for its tools and then judge
      // the result.
      ok_ = ok_ && r && r->exit_code == 0;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static inline tk::TempDir* dir_ = nullptr;
  static inline bool ok_ = true;
};

TEST_F(PSEncoderFixtures, WalkAgreesWithFFprobe) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  ASSERT_TRUE(ok_) << "ffmpeg could not write the fixtures";
  const std::map<std::string, std::string> kFormats = {
      {"mpeg2video", "MPEG Video"}, {"mpeg1video", "MPEG Video"}, {"ac3", "AC-3"},
      {"mp2", "MPEG Audio"},        {"pcm_dvd", "PCM"},           {"dts", "DTS"}};
  for (const fixture& f : Fixtures()) {
    SCOPED_TRACE(f.file);
    const std::string path = dir_->Join(f.file).string();
    auto pr = tk::RunTool({"ffprobe", "-v", "error", "-show_streams", "-of", "json", path});
    ASSERT_TRUE(pr && pr->exit_code == 0);
    const nlohmann::json probe = nlohmann::json::parse(pr->stdout_text);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    psStreamParser p;
    ASSERT_TRUE(p.parseReader(psSpanSource(bytes)));
    // Pointers into the map stay valid when later look-ups insert keys, since std::map does not
    // move its elements.
    std::vector<const psStream*> media;
    for (uint16_t key : p.streamOrder)
      if (p.streams[key].kind != "Menu") media.push_back(&p.streams[key]);
    size_t probed = 0;
    for (const nlohmann::json& ps : probe["streams"]) {
      const std::string codec = ps.value("codec_name", "");
      // Navigation packets are the menu stream, which was left out of media, so they are checked
      // before the count of probed streams goes up.
      if (codec == "dvd_nav_packet") {
        EXPECT_GT(p.streams[0xBFFF].bytes, 0u);
        continue;
      }
      ++probed;
      const psStream* s = nullptr;
      // at() throws for a codec not in the table, so a new fixture needs its codec added there.
      for (const psStream* m : media)
        if (m->format == kFormats.at(codec)) s = m;
      ASSERT_NE(s, nullptr) << codec;
      EXPECT_GT(s->bytes, 0u);
      EXPECT_TRUE(s->pts.ok);
      if (ps.value("codec_type", "") == "video") {
        const mpeg2VideoParser* parser = p.videoParser(psStreamKey(s->id, s->subID));
        ASSERT_NE(parser, nullptr) << codec;
        const mpeg2VideoInfo& v = parser->info;
        EXPECT_EQ(v.Width, ps.value("width", 0u));
        EXPECT_EQ(v.Height, ps.value("height", 0u));
        EXPECT_EQ(s->videoFrameCount, 50);
        // The span runs from the first time stamp to the last, and the last of 50 frames starts
        // 0.04 s before the end.
        EXPECT_NEAR(s->pts.duration(), 2.0 - 0.04, 0.05);
        continue;
      }
      if (codec == "dts") continue;  // counted as bytes only
      EXPECT_EQ(s->audioRate, std::stod(ps.value("sample_rate", "0"))) << codec;
      if (codec == "ac3") {
        EXPECT_EQ(s->ac3.acmod, 2) << "2/0, as ffprobe's " << ps.value("channels", 0) << " channels";
        // An AC-3 frame holds 1536 samples, so two seconds make 62.5 frames; the margin allows for
        // the encoder's padding at the ends.
        EXPECT_NEAR(double(s->audioFrames), 2 * 48000 / 1536.0, 2);
      }
      if (codec != "ac3") {
        EXPECT_EQ(s->audioChannels, uint64_t(ps.value("channels", 0))) << codec;
      }
      if (codec == "mp2") {
        EXPECT_NEAR(double(s->audioFrames), 2 * 48000 / 1152.0, 2);
      }
    }
    // Catches a stream that the walk found and ffprobe did not.
    EXPECT_EQ(media.size(), probed);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
