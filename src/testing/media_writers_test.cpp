// The fixture writers read back with the analyser's byte and bit readers, and their files
// opened by ffprobe, an independent reader.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "darodirar/bytes/bit_reader.h"
#include "darodirar/bytes/byte_reader.h"
#include "testing/bmff_writer.h"
#include "testing/ebml_writer.h"
#include "testing/mpegts_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::testing {
namespace {

using darodirar::bytes::BitReader;
using darodirar::bytes::ByteReader;

// ffprobe's JSON for a file: format, streams, programs and packets.
nlohmann::json ProbeMedia(const std::filesystem::path& file) {
  ProcessResult run;
  RunToolOk({"ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", "-show_programs",
             "-show_packets", file.string()},
            &run);
  // A fatal failure inside a called function does not stop its caller, so it is tested for here,
  // before output that may be missing or cut short is parsed. Callers repeat the test before they
  // index the null JSON returned in that case.
  if (::testing::Test::HasFatalFailure()) return {};
  // With -v error only errors reach stderr, so text there means ffprobe disliked the file even if
  // it went on to print its JSON.
  EXPECT_EQ(run.stderr_text, "") << "ffprobe complained about " << file;
  return nlohmann::json::parse(run.stdout_text);
}

// The file's one audio stream decoded by ffmpeg as 16-bit little-endian PCM.
std::string DecodePcm(const std::filesystem::path& file) {
  ProcessResult run;
  // Raw s16le output has no header, so stdout can be compared byte for byte with the samples that
  // were put into the file.
  RunToolOk({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "s16le", "-c:a", "pcm_s16le", "-"}, &run);
  return run.stdout_text;
}

// Recognisable sample bytes, so a reader that starts at the wrong offset is caught.
Bytes PcmPattern(size_t size, uint8_t seed) {
  Bytes out(size);
  // i * 7 alone repeats every 256 bytes, which would hide an offset wrong by that much; i / 251
  // breaks the cycle. With seed 3 the first bytes are 3, 10, 17, and byte 256 is 3 + 1792 + 1,
  // which is 4 after the cast and not 3 again.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return out;
}

// --- EBML -------------------------------------------------------------------------------------

TEST(EbmlWriterTest, SizeWidths) {
  // Width 0 asks for the shortest form, any other width for exactly that many bytes.
  struct Case {
    uint64_t size;
    size_t width;
    Bytes want;
  };
  // A size of n bytes has 7n value bits behind its marker bit, and all ones is reserved for an
  // unknown size, so n bytes hold at most 2^(7n) - 2. That makes 126 the last one-byte size (0x80
  // | 126 = 0xFE) and 16382 the last two-byte size (0x4000 | 0x3FFE = 0x7FFE), while 16383 moves
  // on to three bytes.
  const std::vector<Case> cases = {
      {0, 0, {0x80}},
      {126, 0, {0xFE}},
      {127, 0, {0x40, 0x7F}},  // 0xFF would mean unknown
      {(1u << 14) - 2, 0, {0x7F, 0xFE}},
      {(1u << 14) - 1, 0, {0x20, 0x3F, 0xFF}},
      {(uint64_t{1} << 56) - 2, 0, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {5, 8, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}},
      {5, 4, {0x10, 0x00, 0x00, 0x05}},
      {5, 1, {0x85}},
  };
  for (const Case& c : cases) {
    const Bytes got = EbmlSizeBytes(c.size, c.width);
    EXPECT_EQ(got, c.want) << c.size << " in " << c.width;
    ByteReader r(got);
    auto back = r.EbmlSize();
    ASSERT_TRUE(back.has_value()) << c.size;
    EXPECT_EQ(back->value, c.size);
    EXPECT_FALSE(back->unknown);
    EXPECT_TRUE(r.Empty());
  }
  // Unknown can be written at each width from 1 to 8, in one byte as 0xFF. The reader has to
  // report the width as well, since the value alone does not tell where the payload starts.
  for (size_t width = 1; width <= 8; ++width) {
    const Bytes marker = EbmlUnknownSizeBytes(width);
    ByteReader r(marker);
    auto back = r.EbmlSize();
    ASSERT_TRUE(back.has_value()) << width;
    EXPECT_TRUE(back->unknown) << width;
    EXPECT_EQ(back->length, width);
    EXPECT_TRUE(r.Empty());
  }
}

TEST(EbmlWriterTest, RejectsSizesThatDoNotFit) {
  // This macro passes only when the statement raises exactly one non-fatal failure containing the
  // text, so the writer has to report misuse that way and then return. 127 in one byte would be
  // 0xFF, the unknown marker.
  EXPECT_NONFATAL_FAILURE(EbmlSizeBytes(127, 1), "does not fit");
  EXPECT_NONFATAL_FAILURE(EbmlUnknownSizeBytes(9), "not 1 to 8");
}

// Reads one element header; fails the test on error.
struct ElementHeader {
  uint64_t id = 0;
  darodirar::bytes::EbmlVint size;
};
// Leaves r at the first byte of the payload. ASSERT macros need a void function, so this one uses
// EXPECT and returns early; a part that could not be read keeps its default and the caller goes
// on.
ElementHeader ReadHeader(ByteReader& r) {
  ElementHeader h;
  auto id = r.EbmlId();
  EXPECT_TRUE(id.has_value()) << "at " << r.Offset();
  if (!id) return h;
  h.id = *id;
  auto size = r.EbmlSize();
  EXPECT_TRUE(size.has_value()) << "at " << r.Offset();
  if (size) h.size = *size;
  return h;
}

// Writes a small tree, then walks it in file order with one reader, so an element that is too long
// or too short also upsets the checks after it.
TEST(EbmlWriterTest, ElementsReadBack) {
  EbmlWriter w;
  // A last argument on these calls fixes the payload size: "webm" is filled up with zero bytes to
  // 8, and below 0x42 is stretched to 8 bytes and 48000.0 is stored as a 4-byte float.
  w.Master(0x1A45DFA3, [](EbmlWriter& h) { h.Uint(0x4286, 1).String(0x4282, "webm", 8); });
  w.Master(
      0x18538067,
      [](EbmlWriter& seg) {
        seg.Master(0x1549A966, [](EbmlWriter& info) {
          info.Uint(0x2AD7B1, 1000000).Uint(0x73C5, 0x42, 8).Int(0xFB, -2).Int(0xFD, 300).Int(0xFC, -129);
          info.Float(0x4489, 1234.5).Float(0xB5, 48000.0, 4).Binary(0xA2, Bytes{0xDE, 0xAD});
        });
        seg.Master(0x1F43B675, EbmlWriter().Uint(0xE7, 0), {.width = 8});
      },
      {.width = 8, .unknown = true});

  ByteReader r(w.bytes());
  ElementHeader ebml = ReadHeader(r);
  EXPECT_EQ(ebml.id, 0x1A45DFA3u);
  ElementHeader version = ReadHeader(r);
  EXPECT_EQ(version.id, 0x4286u);
  EXPECT_EQ(*r.UintBE(version.size.value), 1u);
  ElementHeader doctype = ReadHeader(r);
  EXPECT_EQ(doctype.size.value, 8u);
  EXPECT_EQ(*r.Chars(8), std::string_view("webm\0\0\0\0", 8));

  // The Segment has no stated end, so its children are read straight from r instead of from a
  // sub-reader.
  ElementHeader segment = ReadHeader(r);
  EXPECT_EQ(segment.id, 0x18538067u);
  EXPECT_TRUE(segment.size.unknown);
  EXPECT_EQ(segment.size.length, 8u);

  ElementHeader info = ReadHeader(r);
  EXPECT_EQ(info.id, 0x1549A966u);
  // Sub takes Info's bytes out of r, which then stands at the Cluster. The Empty check after the
  // loop shows that nothing follows the last child listed in layout.
  auto body = r.Sub(info.size.value);
  ASSERT_TRUE(body.has_value());
  struct Want {
    uint64_t id;
    size_t size;
  };
  // Where no size was given, integers take the fewest bytes that keep the value: 1000000 is
  // 0x0F4240, three bytes; -2 fits one signed byte; 300 needs two, and so does -129, one below the
  // one-byte minimum of -128.
  const std::vector<Want> layout = {{0x2AD7B1, 3}, {0x73C5, 8}, {0xFB, 1}, {0xFD, 2}, {0xFC, 2},
                                    {0x4489, 8},   {0xB5, 4},   {0xA2, 2}};
  for (const Want& want : layout) {
    ElementHeader h = ReadHeader(*body);
    EXPECT_EQ(h.id, want.id);
    EXPECT_EQ(h.size.value, want.size) << std::hex << want.id;
    auto payload = body->Sub(h.size.value);
    ASSERT_TRUE(payload.has_value());
    switch (want.id) {
      case 0x2AD7B1: EXPECT_EQ(*payload->UintBE(want.size), 1000000u); break;
      case 0x73C5: EXPECT_EQ(*payload->UintBE(want.size), 0x42u); break;
      case 0xFB: EXPECT_EQ(*payload->IntBE(want.size), -2); break;
      case 0xFD: EXPECT_EQ(*payload->IntBE(want.size), 300); break;
      case 0xFC: EXPECT_EQ(*payload->IntBE(want.size), -129); break;
      case 0x4489: EXPECT_EQ(*payload->F64BE(), 1234.5); break;
      case 0xB5: EXPECT_EQ(*payload->F32BE(), 48000.0f); break;
      case 0xA2: EXPECT_EQ(*payload->U16BE(), 0xDEADu); break;
    }
  }
  EXPECT_TRUE(body->Empty());

  ElementHeader cluster = ReadHeader(r);
  EXPECT_EQ(cluster.id, 0x1F43B675u);
  EXPECT_EQ(cluster.size.length, 8u);
  // The payload is one id byte, one size byte and one value byte. Zero still gets a byte of its
  // own, and the 8 bytes of the Cluster's own size field are not counted.
  EXPECT_EQ(cluster.size.value, 3u);
  ElementHeader timestamp = ReadHeader(r);
  EXPECT_EQ(timestamp.id, 0xE7u);
  EXPECT_EQ(*r.UintBE(timestamp.size.value), 0u);
  EXPECT_TRUE(r.Empty());
}

TEST(EbmlWriterTest, BlockPayload) {
  const Bytes frame = {0xAA, 0xBB};
  // 200 is above the one-byte limit of 126, so the track number takes 0x40 0xC8 at its shortest.
  // The negative timestamp checks that the 16-bit field is signed.
  const Bytes block = MatroskaBlockPayload(200, -5, 0x80, frame);
  ByteReader r(block);
  EXPECT_EQ(r.EbmlSize()->value, 200u);
  EXPECT_EQ(*r.S16BE(), -5);
  EXPECT_EQ(*r.U8(), 0x80);
  EXPECT_EQ(*r.U16BE(), 0xAABBu);
  EXPECT_TRUE(r.Empty());
}

// A Matroska file of 16-bit stereo PCM: unknown-size segment and cluster, as live muxers write.
TEST(EbmlWriterTest, FfprobeReadsAMatroskaFile) {
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  constexpr int kBlocks = 4;
  constexpr int kBlockMs = 20;
  // 48 samples per millisecond at 4 bytes for a stereo sample: 48 * 20 * 4 = 3840 bytes in a
  // block.
  const size_t kBlockBytes = 48 * kBlockMs * 4;
  EbmlWriter w;
  w.Master(0x1A45DFA3, [](EbmlWriter& h) {
    h.Uint(0x4286, 1).Uint(0x42F7, 1).Uint(0x42F2, 4).Uint(0x42F3, 8).String(0x4282, "matroska");
    h.Uint(0x4287, 4).Uint(0x4285, 2);
  });
  Bytes samples;
  w.Master(
      0x18538067,
      [&](EbmlWriter& seg) {
        seg.Master(0x1549A966, [](EbmlWriter& info) {
          // A scale of 1000000 ns makes one tick a millisecond, so Duration is 80 and the blocks
          // below start at 0, 20, 40 and 60.
          info.Uint(0x2AD7B1, 1000000).Float(0x4489, kBlocks * kBlockMs).String(0x4D80, "pomex-fixture");
          info.String(0x5741, "pomex-fixture");
        });
        seg.Master(0x1654AE6B, [](EbmlWriter& tracks) {
          tracks.Master(0xAE, [](EbmlWriter& t) {
            t.Uint(0xD7, 1).Uint(0x73C5, 0x1234, 8).Uint(0x83, 2).String(0x86, "A_PCM/INT/LIT");
            t.Master(0xE1, [](EbmlWriter& a) { a.Float(0xB5, 48000, 4).Uint(0x9F, 2).Uint(0x6264, 16); });
          });
        });
        seg.Master(
            0x1F43B675,
            [&](EbmlWriter& cluster) {
              cluster.Uint(0xE7, 0);
              for (int i = 0; i < kBlocks; ++i) {
                // Each block has its own seed, so blocks that are swapped or repeated change the
                // decoded samples.
                const Bytes pcm = PcmPattern(kBlockBytes, static_cast<uint8_t>(i));
                samples.insert(samples.end(), pcm.begin(), pcm.end());
                cluster.Binary(0xA3, MatroskaBlockPayload(1, static_cast<int16_t>(i * kBlockMs), 0x80, pcm));
              }
            },
            {.unknown = true});
      },
      {.width = 8, .unknown = true});

  TempDir dir;
  const auto path = dir.WriteFile("pcm.mkv", AsStringView(w.bytes()));
  const nlohmann::json probe = ProbeMedia(path);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(probe["streams"].size(), 1u);
  const auto& stream = probe["streams"][0];
  EXPECT_EQ(stream["codec_name"], "pcm_s16le");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(stream["channels"], 2);
  EXPECT_EQ(probe["format"]["format_name"], "matroska,webm");
  EXPECT_EQ(probe["format"]["duration"], "0.080000");
  std::vector<std::string> pts;
  for (const auto& p : probe["packets"]) {
    pts.push_back(p["pts_time"]);
    EXPECT_EQ(p["size"], std::to_string(kBlockBytes));
  }
  EXPECT_EQ(pts, (std::vector<std::string>{"0.000000", "0.020000", "0.040000", "0.060000"}));
  // Compared inside EXPECT_TRUE, so a mismatch prints the message alone and not two strings of
  // 15360 bytes.
  EXPECT_TRUE(DecodePcm(path) == AsStringView(samples)) << "decoded samples differ from the blocks";
}

// --- ISO BMFF ---------------------------------------------------------------------------------

TEST(BmffWriterTest, BoxesReadBack) {
  const std::array<uint8_t, 16> user_type = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  BmffWriter w;
  w.Box("ftyp", [](BmffWriter& b) { b.FourCC("isom").U32(0x200).FourCC("mp41"); });
  w.Box("moov", [](BmffWriter& moov) {
    moov.FullBox("mvhd", 1, 0x000003, [](BmffWriter& b) { b.U64(7).U32(1000); });
    moov.Box("trak", [](BmffWriter& trak) { trak.Box("free", Bytes{}); });
  });
  w.Box("uuid", Bytes{0xAB}, {.user_type = user_type});
  w.Box("wide", Bytes{0x01, 0x02, 0x03}, {.large_size = true});
  // A to_end box stores size 0 and runs to the end of the data, so it has to be the last one
  // written.
  w.Box("mdat", Bytes{0xEE, 0xEE}, {.to_end = true});

  struct Want {
    std::string_view type;
    uint32_t size_field;
    uint64_t total;  // header included
  };
  // size_field and total differ for two boxes. "wide" stores 1 and puts its real size in 64 bits
  // after the type, 8 + 8 + 3 = 19; "mdat" stores 0 and is measured up to the end, 8 + 2 = 10. The
  // user type counts as header, so "uuid" is 8 + 16 + 1 = 25.
  const std::vector<Want> top = {
      {"ftyp", 20, 20}, {"moov", 48, 48}, {"uuid", 25, 25}, {"wide", 1, 19}, {"mdat", 0, 10}};
  ByteReader r(w.bytes());
  for (const Want& want : top) {
    SCOPED_TRACE(want.type);
    const uint64_t start = r.Pos();
    ASSERT_EQ(*r.U32BE(), want.size_field);
    ASSERT_EQ(*r.Chars(4), want.type);
    uint64_t total = want.size_field;
    if (want.size_field == 1) total = *r.U64BE();
    if (want.size_field == 0) total = r.Size() - start;
    EXPECT_EQ(total, want.total);
    // What has been read since start is the header, 8 bytes or 16 with the large size, so Sub
    // takes just the body and the next turn begins at the next box.
    auto body = r.Sub(total - (r.Pos() - start));
    ASSERT_TRUE(body.has_value());
    if (want.type == "uuid") {
      auto got = body->Bytes(16);
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(std::equal(got->begin(), got->end(), user_type.begin()));
      EXPECT_EQ(*body->U8(), 0xAB);
    }
    if (want.type == "moov") {
      // A full box has 4 more bytes for version and flags: 8 + 4 + 12 = 24. With the 16 bytes of
      // "trak" and its own 8-byte header, "moov" comes to 48.
      EXPECT_EQ(*body->U32BE(), 24u);
      EXPECT_EQ(*body->Chars(4), "mvhd");
      EXPECT_EQ(*body->U8(), 1);
      EXPECT_EQ(*body->U24BE(), 3u);
      EXPECT_EQ(*body->U64BE(), 7u);
      EXPECT_EQ(*body->U32BE(), 1000u);
      EXPECT_EQ(*body->U32BE(), 16u);
      EXPECT_EQ(*body->Chars(4), "trak");
      EXPECT_EQ(*body->U32BE(), 8u);
      EXPECT_EQ(*body->Chars(4), "free");
      EXPECT_TRUE(body->Empty());
    }
  }
  EXPECT_TRUE(r.Empty());
}

TEST(BmffWriterTest, RejectsBadTypes) {
  EXPECT_NONFATAL_FAILURE(BmffWriter().FourCC("abc"), "not four characters");
  // A user type belongs to a "uuid" box alone, so giving one to another type has to be reported.
  EXPECT_NONFATAL_FAILURE(BmffWriter().Box("free", Bytes{}, {.user_type = std::array<uint8_t, 16>{}}), "uuid");
}

// An MP4 of 16-bit stereo PCM with 64-bit chunk offsets and a largesize mdat.
TEST(BmffWriterTest, FfprobeReadsAnMp4File) {
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  constexpr uint32_t kRate = 48000;
  constexpr uint32_t kSamples = 3840;  // 80 ms
  constexpr uint32_t kFrameBytes = 4;
  const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  // moov stands before mdat and yet has to hold the offset of mdat's payload. The offset field is
  // 64 bits wide whatever its value, so moov has the same size for each offset and can be built
  // once with 0 to be measured and again with the real number.
  auto moov = [&](uint64_t chunk_offset) {
    BmffWriter m;
    m.Box("moov", [&](BmffWriter& moov) {
      moov.FullBox("mvhd", 0, 0, [&](BmffWriter& b) {
        // The timescale is 1000 and the duration 80, so 80 ms. 0x10000 is a rate of 1.0 in 16.16
        // fixed point and 0x100 a volume of 1.0 in 8.8. The closing 2 is the next free track ID,
        // one above the only track's.
        b.U32(0).U32(0).U32(1000).U32(80).U32(0x10000).U16(0x100).Zeros(10);
        for (uint32_t v : matrix) b.U32(v);
        b.Zeros(24).U32(2);
      });
      moov.Box("trak", [&](BmffWriter& trak) {
        trak.FullBox("tkhd", 0, 3, [&](BmffWriter& b) {
          b.U32(0).U32(0).U32(1).U32(0).U32(80).Zeros(8).U16(0).U16(0).U16(0x100).U16(0);
          for (uint32_t v : matrix) b.U32(v);
          b.U32(0).U32(0);
        });
        trak.Box("mdia", [&](BmffWriter& mdia) {
          mdia.FullBox("mdhd", 0, 0, [&](BmffWriter& b) {
            // The media timescale is the sample rate, so the duration counts samples; this is
            // where the duration_ts of 3840 checked below comes from.
            b.U32(0).U32(0).U32(kRate).U32(kSamples).U16(0x55C4).U16(0);  // language "und"
          });
          mdia.FullBox("hdlr", 0, 0, [](BmffWriter& b) {
            b.U32(0).FourCC("soun").Zeros(12).Text("SoundHandler").U8(0);
          });
          mdia.Box("minf", [&](BmffWriter& minf) {
            minf.FullBox("smhd", 0, 0, Bytes{0, 0, 0, 0});
            minf.Box("dinf", [](BmffWriter& dinf) {
              // Flag 1 on the "url " entry says the samples are in this same file, so the entry
              // has no body.
              dinf.FullBox("dref", 0, 0, [](BmffWriter& b) { b.U32(1).FullBox("url ", 0, 1, Bytes{}); });
            });
            minf.Box("stbl", [&](BmffWriter& stbl) {
              stbl.FullBox("stsd", 0, 0, [&](BmffWriter& b) {
                b.U32(1).Box("sowt", [&](BmffWriter& e) {
                  // The first 1 after the reserved bytes picks the only dref entry. The rate is
                  // 16.16 fixed point: 48000 << 16 is 0xBB800000, which fits an unsigned 32-bit
                  // field but not a signed one.
                  e.Zeros(6).U16(1).U16(0).U16(0).U32(0).U16(2).U16(16).U16(0).U16(0).U32(kRate << 16);
                });
              });
              // These four tables have to agree with each other and with mdat: 3840 samples of one
              // tick each, all in one chunk, 4 bytes per sample, and one offset for that chunk.
              // Changing one without the others makes a reader look for samples in the wrong
              // place.
              stbl.FullBox("stts", 0, 0, [&](BmffWriter& b) { b.U32(1).U32(kSamples).U32(1); });
              stbl.FullBox("stsc", 0, 0, [&](BmffWriter& b) { b.U32(1).U32(1).U32(kSamples).U32(1); });
              stbl.FullBox("stsz", 0, 0, [&](BmffWriter& b) { b.U32(kFrameBytes).U32(kSamples); });
              stbl.FullBox("co64", 0, 0, [&](BmffWriter& b) { b.U32(1).U64(chunk_offset); });
            });
          });
        });
      });
    });
    return m;
  };
  BmffWriter file;
  file.Box("ftyp", [](BmffWriter& b) { b.FourCC("isom").U32(0x200).FourCC("isom").FourCC("mp41"); });
  // ftyp takes 8 + 16 = 24 bytes, so the samples start at 24 + moov + 16. A plain mdat header
  // would be 8 bytes, and the last term has to change with large_size.
  const uint64_t mdat_payload = file.size() + moov(0).size() + 16;  // 16: size, type, largesize
  file.Append(moov(mdat_payload).bytes());
  const Bytes samples = PcmPattern(kSamples * kFrameBytes, 3);
  file.Box("mdat", samples, {.large_size = true});

  TempDir dir;
  const auto path = dir.WriteFile("pcm.mp4", AsStringView(file.bytes()));
  const nlohmann::json probe = ProbeMedia(path);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(probe["streams"].size(), 1u);
  const auto& stream = probe["streams"][0];
  EXPECT_EQ(stream["codec_name"], "pcm_s16le");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(stream["channels"], 2);
  EXPECT_EQ(stream["duration_ts"], kSamples);
  EXPECT_EQ(probe["format"]["duration"], "0.080000");
  uint64_t bytes = 0;
  ASSERT_FALSE(probe["packets"].empty());
  EXPECT_EQ(probe["packets"][0]["pos"], std::to_string(mdat_payload));
  // A reader may group PCM samples into packets as it likes, so only the first packet's position
  // and the sum of the sizes, 3840 * 4 = 15360, are fixed.
  for (const auto& p : probe["packets"]) bytes += std::stoull(p["size"].get<std::string>());
  EXPECT_EQ(bytes, kSamples * kFrameBytes);
  EXPECT_TRUE(DecodePcm(path) == AsStringView(samples)) << "decoded samples differ from mdat";
}

// --- MPEG-TS ----------------------------------------------------------------------------------

TEST(TsWriterTest, Crc32Mpeg2CheckValue) {
  const std::string check = "123456789";
  // The nine digits are the customary check input for CRC algorithms. Empty input gives back the
  // starting value, which shows that no final inversion is applied.
  EXPECT_EQ(Crc32Mpeg2({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x0376E6E7u);
  EXPECT_EQ(Crc32Mpeg2({}), 0xFFFFFFFFu);
}

TEST(TsWriterTest, SectionsReadBack) {
  // Program number 0 stands for the network PID and not for a programme, so the first entry reads
  // back as 0 and 0x10.
  const Bytes pat = PatSection(0x1234, {{0, 0x10}, {1, 0x100}}, 3);
  ByteReader r(pat);
  EXPECT_EQ(*r.U8(), 0x00);
  const uint16_t flags_length = *r.U16BE();
  // The top four bits are the section syntax bit, a zero and two reserved ones. The length counts
  // what follows it, 3 less than the whole: 8 + 2 * 4 + 4 = 20 bytes give 17.
  EXPECT_EQ(flags_length >> 12, 0xBu);
  EXPECT_EQ(flags_length & 0x0FFF, pat.size() - 3);
  EXPECT_EQ(*r.U16BE(), 0x1234u);
  // Two reserved ones, the version in five bits and the "current" bit: 0xC1 | 6 = 0xC7.
  EXPECT_EQ(*r.U8(), 0xC1 | (3 << 1));
  EXPECT_EQ(*r.U16BE(), 0u);  // section 0 of 0
  EXPECT_EQ(*r.U16BE(), 0u);
  // PIDs have 13 bits and share their 16-bit field with three reserved ones, which the mask drops.
  EXPECT_EQ(*r.U16BE() & 0x1FFF, 0x10u);
  EXPECT_EQ(*r.U16BE(), 1u);
  EXPECT_EQ(*r.U16BE() & 0x1FFF, 0x100u);
  EXPECT_EQ(r.Remaining(), 4u);
  EXPECT_EQ(Crc32Mpeg2(pat), 0u);  // a section's CRC makes the CRC of the whole section 0

  const Bytes descriptor = {0x0A, 0x04, 'e', 'n', 'g', 0x00};
  const Bytes pmt = PmtSection(1, 0x100, {{0x1B, 0x100, {}}, {0x81, 0x101, descriptor}}, Bytes{0x05, 0x00});
  ByteReader p(pmt);
  EXPECT_EQ(*p.U8(), 0x02);
  EXPECT_EQ(*p.U16BE() & 0x0FFF, pmt.size() - 3);
  EXPECT_EQ(*p.U16BE(), 1u);
  // Passes over the version byte and the two section numbers, whose layout the PAT checks above
  // cover.
  ASSERT_TRUE(p.Skip(3).has_value());
  EXPECT_EQ(*p.U16BE() & 0x1FFF, 0x100u);
  // The length of the programme's own descriptors, 2 bytes here. They come before the first stream
  // entry and have to be skipped to reach it.
  EXPECT_EQ(*p.U16BE() & 0x0FFF, 2u);
  ASSERT_TRUE(p.Skip(2).has_value());
  EXPECT_EQ(*p.U8(), 0x1B);
  EXPECT_EQ(*p.U16BE() & 0x1FFF, 0x100u);
  EXPECT_EQ(*p.U16BE() & 0x0FFF, 0u);
  EXPECT_EQ(*p.U8(), 0x81);
  EXPECT_EQ(*p.U16BE() & 0x1FFF, 0x101u);
  EXPECT_EQ(*p.U16BE() & 0x0FFF, descriptor.size());
  EXPECT_EQ(*p.Chars(descriptor.size()), AsStringView(descriptor));
  EXPECT_EQ(p.Remaining(), 4u);
  EXPECT_EQ(Crc32Mpeg2(pmt), 0u);
}

// One transport packet as a reader sees it.
struct ParsedPacket {
  uint32_t prefix = 0;  // M2TS only
  bool pusi = false;
  uint16_t pid = 0;
  uint8_t afc = 0;
  uint8_t cc = 0;
  int af_length = -1;  // -1: no adaptation field
  uint8_t af_flags = 0;
  std::optional<uint64_t> pcr;
  Bytes payload;
};

// Understands just what these tests write. The PCR is the one optional adaptation field it knows,
// and whatever follows it must be 0xFF, so a packet with another optional field fails as bad
// stuffing. Bytes after the last whole packet are not parsed, but the size check reports them.
std::vector<ParsedPacket> ParsePackets(const Bytes& stream, bool m2ts) {
  std::vector<ParsedPacket> out;
  const size_t size = m2ts ? kM2tsPacketSize : kTsPacketSize;
  EXPECT_EQ(stream.size() % size, 0u);
  ByteReader r(stream);
  while (r.Remaining() >= size) {
    ByteReader pkt = *r.Sub(size);
    ParsedPacket p;
    if (m2ts) p.prefix = *pkt.U32BE();
    EXPECT_EQ(*pkt.U8(), kTsSyncByte) << "packet " << out.size();
    BitReader bits(*pkt.Bytes(3));
    EXPECT_EQ(bits.Read(1), 0u);
    p.pusi = *bits.Read(1);
    bits.Skip(1);
    p.pid = static_cast<uint16_t>(*bits.Read(13));
    EXPECT_EQ(bits.Read(2), 0u);
    p.afc = static_cast<uint8_t>(*bits.Read(2));
    p.cc = static_cast<uint8_t>(*bits.Read(4));
    if (p.afc & 0x2) {
      p.af_length = *pkt.U8();
      auto af = pkt.Sub(static_cast<size_t>(p.af_length));
      EXPECT_TRUE(af.has_value()) << "adaptation field past the packet";
      if (!af) return out;
      if (p.af_length > 0) {
        p.af_flags = *af->U8();
        if (p.af_flags & 0x10) {
          // The 48 bits are a 33-bit base at 90 kHz, six reserved ones and a 9-bit extension that
          // counts the 27 MHz ticks in between. A PCR of 27000000 is thus base 90000 and extension
          // 0.
          const uint64_t field = *af->U48BE();
          p.pcr = (field >> 15) * kPcrTicksPerPtsTick + (field & 0x1FF);
          EXPECT_EQ((field >> 9) & 0x3F, 0x3Fu);
        }
        for (uint8_t b : af->Rest()) EXPECT_EQ(b, 0xFF) << "stuffing";
      }
    }
    if (p.afc & 0x1) p.payload.assign(pkt.Rest().begin(), pkt.Rest().end());
    // The payload is copied only when its flag is set, so what this catches is a packet that
    // announces a payload and has no bytes left for it.
    EXPECT_EQ(p.afc & 0x1 ? 1 : 0, p.payload.empty() ? 0 : 1);
    out.push_back(std::move(p));
  }
  return out;
}

// The 33-bit time is split into 3, 15 and 15 bits, each part followed by a marker bit of 1; with
// the 4-bit prefix that makes 40 bits. The prefix is 2 for a PTS alone, 3 for a PTS with a DTS
// after it, and 1 for that DTS.
uint64_t ReadPesTimestamp(ByteReader& r, uint8_t want_prefix) {
  BitReader bits(*r.Bytes(5));
  EXPECT_EQ(bits.Read(4), want_prefix);
  uint64_t ts = *bits.Read(3) << 30;
  EXPECT_EQ(bits.Read(1), 1u);
  ts |= *bits.Read(15) << 15;
  EXPECT_EQ(bits.Read(1), 1u);
  ts |= *bits.Read(15);
  EXPECT_EQ(bits.Read(1), 1u);
  return ts;
}

TEST(TsWriterTest, PayloadSizesAndStuffing) {
  struct Case {
    std::string name;
    TsPacket packet;
    int want_af_length;  // -1: none
    uint8_t want_afc;
  };
  // A packet has 188 - 4 = 184 bytes after its header, and an adaptation field fills what the
  // payload leaves. Its length byte does not count itself: 10 payload bytes leave 174, so the
  // length is 173, and 183 leave one, a lone length byte of 0. A PCR needs a flags byte and 6
  // more, length 7, and 8 + 176 = 184. The stuffing asked for is a minimum: 100 payload bytes
  // leave 84, so the length is 83 and not 21.
  const std::vector<Case> cases = {
      {"full payload", {.pid = 0x100, .payload = Bytes(184, 0xAB)}, -1, 0x1},
      {"one byte short: length byte only", {.pid = 0x100, .payload = Bytes(183, 0xAB)}, 0, 0x3},
      {"two bytes short: flags byte", {.pid = 0x100, .payload = Bytes(182, 0xAB)}, 1, 0x3},
      {"small payload", {.pid = 0x100, .payload = Bytes(10, 0xAB)}, 173, 0x3},
      {"adaptation only", {.pid = 0x100, .adaptation = TsAdaptationField{.discontinuity = true}}, 183, 0x2},
      {"pcr and payload", {.pid = 0x100, .adaptation = TsAdaptationField{.pcr = 27'000'000}, .payload = Bytes(176, 1)},
       7, 0x3},
      {"extra stuffing", {.pid = 0x100, .adaptation = TsAdaptationField{.stuffing = 20}, .payload = Bytes(100, 1)}, 83,
       0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsWriter w;
    w.Packet(c.packet);
    ASSERT_EQ(w.bytes().size(), kTsPacketSize);
    const auto parsed = ParsePackets(w.bytes(), false);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].af_length, c.want_af_length);
    EXPECT_EQ(parsed[0].afc, c.want_afc);
    EXPECT_EQ(parsed[0].payload, c.packet.payload);
    if (c.packet.adaptation) {
      // Both sides are optionals, so a packet without a PCR in the case must also read back
      // without one.
      EXPECT_EQ(parsed[0].pcr, c.packet.adaptation->pcr);
      EXPECT_EQ((parsed[0].af_flags & 0x80) != 0, c.packet.adaptation->discontinuity);
    }
  }
  // The field with a PCR takes 8 bytes, and 8 + 180 = 188 is more than the room after the header.
  EXPECT_NONFATAL_FAILURE(
      TsWriter().Packet({.pid = 1, .adaptation = TsAdaptationField{.pcr = 0}, .payload = Bytes(180, 0)}),
      "exceed 184");
}

TEST(TsWriterTest, ContinuityCountersPerPid) {
  TsWriter w;
  // The counter has four bits, so 17 packets run from 0 to 15 and back to 0. PID 0x101 then starts
  // a count of its own at 0.
  for (int i = 0; i < 17; ++i) w.Packet({.pid = 0x100, .payload = Bytes(184, 0)});
  w.Packet({.pid = 0x101, .payload = Bytes(1, 0)});
  w.Packet({.pid = 0x100, .adaptation = TsAdaptationField{}});  // no payload: the counter repeats
  w.Packet({.pid = 0x100, .payload = Bytes(1, 0)});
  // Sets the value that the next packet gets, so 9 comes next and not 10. The explicit 3 further
  // down applies to its own packet, and the count goes on from it with 4.
  w.SetContinuityCounter(0x100, 9);
  w.Packet({.pid = 0x100, .payload = Bytes(1, 0)});
  w.Packet({.pid = 0x100, .payload = Bytes(1, 0), .continuity_counter = 3});
  w.Packet({.pid = 0x100, .payload = Bytes(1, 0)});
  std::vector<int> got;
  for (const ParsedPacket& p : ParsePackets(w.bytes(), false)) got.push_back(p.cc);
  const std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0, 1, 9, 3, 4};
  EXPECT_EQ(got, want);
  EXPECT_EQ(w.PacketCount(), want.size());
}

TEST(TsWriterTest, PesSplitOverPackets) {
  // The PTS is above 2^32, so it uses the 33rd bit and the topmost part of the split timestamp is
  // not zero.
  PesPacket pes{.stream_id = 0xE0, .pts = 0x1'2345'6789, .dts = 0x1'2345'0000, .data_alignment = true};
  for (int i = 0; i < 500; ++i) pes.payload.push_back(static_cast<uint8_t>(i));
  TsWriter w;
  w.Pes(0x1011, pes, uint64_t{0x1'2340'0000} * 300 + 123, true);
  const auto packets = ParsePackets(w.bytes(), false);
  ASSERT_EQ(packets.size(), 3u);  // 19 header + 500 payload bytes; 176 fit the first packet
  EXPECT_TRUE(packets[0].pusi);
  EXPECT_FALSE(packets[1].pusi);
  EXPECT_FALSE(packets[2].pusi);
  EXPECT_EQ(packets[0].pcr, uint64_t{0x1'2340'0000} * 300 + 123);
  EXPECT_EQ(packets[0].af_flags & 0x40, 0x40);  // random access
  EXPECT_EQ(packets[1].af_length, -1);
  // After the first packet 519 - 176 = 343 bytes remain. The second takes 184 and the third the
  // last 159, which leaves 25 for its adaptation field.
  EXPECT_GT(packets[2].af_length, 0);  // the last one is padded
  Bytes joined;
  for (const ParsedPacket& p : packets) {
    EXPECT_EQ(p.pid, 0x1011);
    joined.insert(joined.end(), p.payload.begin(), p.payload.end());
  }
  ByteReader r(joined);
  EXPECT_EQ(*r.U24BE(), 0x000001u);
  EXPECT_EQ(*r.U8(), 0xE0);
  // The length counts what follows its own field, which ends 6 bytes in: 519 - 6 = 513.
  EXPECT_EQ(*r.U16BE(), joined.size() - 6);
  EXPECT_EQ(*r.U8(), 0x84);  // '10', data_alignment_indicator
  EXPECT_EQ(*r.U8(), 0xC0);  // PTS and DTS
  EXPECT_EQ(*r.U8(), 10);
  EXPECT_EQ(ReadPesTimestamp(r, 0x3), *pes.pts);
  EXPECT_EQ(ReadPesTimestamp(r, 0x1), *pes.dts);
  EXPECT_EQ(Bytes(r.Rest().begin(), r.Rest().end()), pes.payload);

  // Without a header (padding stream), past 65535 bytes, and only a PTS.
  const Bytes padding_pes = PesBytes({.stream_id = 0xBE, .payload = Bytes(3, 0xFF)});
  // A padding stream has no flags, timestamps or header length, so the payload follows the length
  // field directly and the length is just 3.
  ByteReader padding(padding_pes);
  EXPECT_EQ(*padding.U32BE(), 0x000001BEu);
  EXPECT_EQ(*padding.U16BE(), 3u);
  EXPECT_EQ(padding.Remaining(), 3u);
  // The length field has 16 bits and 70000 does not fit. It is written as 0, meaning unbounded,
  // which the standard allows for video streams in a transport stream.
  const Bytes big = PesBytes({.stream_id = 0xE0, .payload = Bytes(70000, 0)});
  EXPECT_EQ(big[4] | big[5], 0);
  const Bytes pts_only_pes = PesBytes({.stream_id = 0xC0, .pts = 90000});
  ByteReader pts_only(pts_only_pes);
  // Passes the start code, stream id, length and first flags byte, to reach the flags that tell
  // which timestamps are present.
  ASSERT_TRUE(pts_only.Skip(7).has_value());
  EXPECT_EQ(*pts_only.U8(), 0x80);
  EXPECT_EQ(*pts_only.U8(), 5);
  EXPECT_EQ(ReadPesTimestamp(pts_only, 0x2), 90000u);
}

TEST(TsWriterTest, SectionsSplitOverPackets) {
  std::vector<TsStreamEntry> streams;
  for (uint16_t i = 0; i < 50; ++i) streams.push_back({0x06, static_cast<uint16_t>(0x200 + i), {}});
  // 12 bytes before the entries, 50 entries of 5 bytes and a 4-byte CRC. The first packet has room
  // for 183 of them after its pointer field, so 83 go into the second.
  const Bytes pmt = PmtSection(1, 0x200, streams);  // 266 bytes
  TsWriter w;
  w.Section(0x100, pmt);
  const auto packets = ParsePackets(w.bytes(), false);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_TRUE(packets[0].pusi);
  EXPECT_FALSE(packets[1].pusi);
  EXPECT_EQ(packets[0].payload[0], 0);  // pointer field
  // The pointer field stands only in the packet where a section begins and is not part of the
  // section, so it is dropped before joining.
  Bytes joined(packets[0].payload.begin() + 1, packets[0].payload.end());
  joined.insert(joined.end(), packets[1].payload.begin(), packets[1].payload.end());
  // The joined payloads may be longer than the section, because the rest of the last packet may be
  // filled with 0xFF; the loop below checks that filler.
  ASSERT_GE(joined.size(), pmt.size());
  EXPECT_TRUE(std::equal(pmt.begin(), pmt.end(), joined.begin()));
  for (size_t i = pmt.size(); i < joined.size(); ++i) EXPECT_EQ(joined[i], 0xFF);
}

TEST(TsWriterTest, M2tsPrefix) {
  // The 4-byte prefix holds the copy permission in its top two bits and the arrival time in the
  // other 30. 0x3FFFFFF8 + 8 is 0x40000000, whose carry must be dropped: let through, it would
  // change the permission from 2 to 3.
  TsWriter w({.m2ts = true, .arrival_time = 0x3FFFFFF0, .arrival_step = 8, .copy_permission = 2});
  w.Section(kPatPid, PatSection(1, {{1, 0x100}}));
  w.Packet({.pid = kNullPid});
  w.Packet({.pid = kNullPid});
  ASSERT_EQ(w.bytes().size(), 3 * kM2tsPacketSize);
  const auto packets = ParsePackets(w.bytes(), true);
  ASSERT_EQ(packets.size(), 3u);
  const std::vector<uint32_t> want_ats = {0x3FFFFFF0, 0x3FFFFFF8, 0x00000000};  // 30 bits wrap
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].prefix >> 30, 2u);
    EXPECT_EQ(packets[i].prefix & 0x3FFFFFFF, want_ats[i]);
  }
  EXPECT_EQ(packets[1].pid, kNullPid);
}

// An MPEG-1 Layer II frame, 128 kb/s, 48 kHz, stereo, without CRC; every subband unallocated,
// so it decodes as 24 ms of silence.
Bytes SilentMp2Frame() {
  // A Layer II frame has 144 * 128000 / 48000 = 384 bytes. The size has to follow the header's
  // rates, since a decoder looks for the next frame exactly there.
  Bytes frame(384, 0);
  frame[0] = 0xFF;
  // With the byte before it, this is the sync word, MPEG-1, Layer II and no CRC. In 0x84 the upper
  // half, 8, stands for 128 kb/s and the next two bits, 01, for 48 kHz.
  frame[1] = 0xFD;
  frame[2] = 0x84;
  frame[3] = 0x00;
  return frame;
}

// ASSERT macros return from the function they stand in, so this shared body is void and ends early
// on failure. It is not a test's member, hence the qualified HasFatalFailure below.
void CheckFfprobeReadsTransportStream(bool m2ts) {
  POMEX_REQUIRE_TOOL(ffprobe, "ffprobe");
  constexpr uint16_t kPmtPid = 0x1000;
  constexpr uint16_t kAudioPid = 0x1100;
  constexpr uint64_t kFramePts = 2160;  // 1152 samples at 48 kHz in 90 kHz ticks
  constexpr int kPesPackets = 4;
  constexpr int kFramesPerPes = 2;
  TsWriter w({.m2ts = m2ts, .arrival_step = 3000});
  // The tables go out before the audio, so a reader already knows the stream when its first packet
  // arrives: the PAT gives the PMT's PID, and the PMT gives the audio PID, which also carries the
  // PCR.
  w.Section(kPatPid, PatSection(7, {{1, kPmtPid}}));
  w.Section(kPmtPid, PmtSection(1, kAudioPid, {{0x03, kAudioPid, {}}}));
  std::vector<std::string> want_pts;
  for (int i = 0; i < kPesPackets; ++i) {
    // Packets start 4320 ticks apart: 90000, 94320 and so on. Only the first frame in each has a
    // PTS in the file, and ffprobe has to work out the second, 92160 for the first packet, from
    // the frame's length.
    PesPacket pes{.stream_id = 0xC0, .pts = 90000 + i * kFramesPerPes * kFramePts};
    for (int f = 0; f < kFramesPerPes; ++f) {
      const Bytes frame = SilentMp2Frame();
      pes.payload.insert(pes.payload.end(), frame.begin(), frame.end());
      want_pts.push_back(std::to_string(*pes.pts + f * kFramePts));
    }
    // The clock is set 900 ticks, or 10 ms, before the PTS, so the data arrives ahead of its time.
    // Starting at 90000 keeps the subtraction above zero.
    w.Pes(kAudioPid, pes, (*pes.pts - 900) * kPcrTicksPerPtsTick);
  }

  TempDir dir;
  const auto path = dir.WriteFile(m2ts ? "audio.m2ts" : "audio.ts", AsStringView(w.bytes()));
  const nlohmann::json probe = ProbeMedia(path);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_EQ(probe["format"]["format_name"], "mpegts");
  ASSERT_EQ(probe["programs"].size(), 1u);
  const auto& program = probe["programs"][0];
  EXPECT_EQ(program["program_num"], 1);
  EXPECT_EQ(program["pmt_pid"], kPmtPid);
  EXPECT_EQ(program["pcr_pid"], kAudioPid);
  ASSERT_EQ(probe["streams"].size(), 1u);
  const auto& stream = probe["streams"][0];
  EXPECT_EQ(stream["codec_name"], "mp2");
  // ffprobe gives the PID in hex as the stream id, so this has to change along with kAudioPid.
  EXPECT_EQ(stream["id"], "0x1100");
  EXPECT_EQ(stream["sample_rate"], "48000");
  EXPECT_EQ(stream["channels"], 2);
  std::vector<std::string> pts;
  for (const auto& p : probe["packets"]) pts.push_back(std::to_string(p["pts"].get<int64_t>()));
  EXPECT_EQ(pts, want_pts);
}

TEST(TsWriterTest, FfprobeReadsTransportStream) { CheckFfprobeReadsTransportStream(false); }
TEST(TsWriterTest, FfprobeReadsM2tsStream) { CheckFfprobeReadsTransportStream(true); }

}  // namespace
}  // namespace pomex::testing
