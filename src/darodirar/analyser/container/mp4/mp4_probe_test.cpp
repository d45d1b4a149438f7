// Sample reads through the chunk tables, on a file of numbered bytes, and the HEVC and AC-3
// probe writers on hand-made records.
#include <gtest/gtest.h>

#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_probe.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

// Writes a 4096-byte file whose byte at offset i holds i % 251, so the first byte of a buffer
// tells where its read began. Each Read call opens the file afresh and sums up every buffer as
// that byte and its size.
class Mp4SampleHead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes(4096, '\0');
    // 251 keeps each value within one byte, and the pattern does not line up with round offsets:
    // offset 300 holds 49, offset 400 holds 149.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    path_ = dir_.WriteFile("samples.bin", bytes).string();
  }
  // The first byte of each buffer read (its offset mod 251) and its size.
  std::vector<std::pair<int, size_t>> Read(const MP4Track& track, int limit) {
    auto file = mediaFile::Open(path_, Context::Background());
    EXPECT_TRUE(file);
    std::vector<std::pair<int, size_t>> out;
    // b[0] needs a buffer of at least one byte, so the helper relies on a zero-size sample giving
    // no buffer instead of an empty one.
    for (const auto& b : readMP4SampleHead(&*file, limit, track)) out.emplace_back(b[0], b.size());
    return out;
  }
  testing::TempDir dir_;
  std::string path_;
};

TEST_F(Mp4SampleHead, ChunksAndRuns) {
  MP4Track t;
  t.SampleSizeHead = {10, 10, 10, 10, 10, 10};
  t.chunkOffsetsHead = {100, 200, 300, 400};
  // Each pair is a first chunk, counted from 1, and its samples per chunk: chunks 1 and 2 hold two
  // samples, chunks 3 and 4 one. Six samples thus start at 100, 110, 200, 210, 300 and 400.
  t.sampleToChunk = {{1, 2}, {3, 1}};
  EXPECT_EQ(Read(t, 6), (std::vector<std::pair<int, size_t>>{
                            {100, 10}, {110, 10}, {200, 10}, {210, 10}, {300 % 251, 10}, {400 % 251, 10}}));
  EXPECT_EQ(Read(t, 3).size(), 3u);

  // No table: every sample lies in the first chunk.
  t.sampleToChunk.clear();
  EXPECT_EQ(Read(t, 4), (std::vector<std::pair<int, size_t>>{{100, 10}, {110, 10}, {120, 10}, {130, 10}}));
  // A later chunk that no run covers ends the reading.
  t.sampleToChunk = {{2, 3}};
  // Chunk 1 comes before the first run, and all six samples are expected from it, back to back
  // from 100 to 150.
  EXPECT_EQ(Read(t, 6),
            (std::vector<std::pair<int, size_t>>{{100, 10}, {110, 10}, {120, 10}, {130, 10}, {140, 10}, {150, 10}}));
  // From chunk 2 on a chunk holds no samples, so reading must end after the single sample of chunk
  // 1.
  t.sampleToChunk = {{1, 1}, {2, 0}};
  EXPECT_EQ(Read(t, 6).size(), 1u);

  // A zero size reads nothing and keeps the position.
  t.sampleToChunk = {{1, 3}};
  t.SampleSizeHead = {10, 0, 10};
  EXPECT_EQ(Read(t, 3), (std::vector<std::pair<int, size_t>>{{100, 10}, {110, 10}}));
  // A read past the end keeps the partial buffer and stops.
  t.chunkOffsetsHead = {4090, 0};
  // Only 6 of the 10 bytes lie before the end at 4096. The first of them is 4090 - 16 * 251 = 74.
  EXPECT_EQ(Read(t, 3), (std::vector<std::pair<int, size_t>>{{4090 % 251, 6}}));
  // A size of 20 MiB gives no buffer at all, while the 10-byte sample at the same offset kept its
  // 6 bytes.
  t.SampleSizeHead = {20u << 20};
  EXPECT_TRUE(Read(t, 3).empty());
  EXPECT_TRUE(readMP4SampleHead(nullptr, 3, t).empty());
}

std::string mp4ProbeText(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields) {
    if (f.Name == label) return f.Value;
  }
  return "<none>";
}

std::string mp4ProbeStructured(const Stream& s, std::string_view key) {
  for (const fieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowStructured && entryKey(e) == key) return e.Value.Text;
  }
  return "<none>";
}

TEST(Mp4HEVCProbe, DolbyVisionAndHDR10Texts) {
  MP4Track track;
  track.hasDolbyVision = true;
  // By the texts expected below, this is version 1.0, profile 8, level 6 and compatibility 1, with
  // base layer and RPU but no enhancement layer.
  track.dolbyVision = {1, 0, 8, 6, true, false, true, 1, 0};
  track.hevcContainerMastering = true;
  hevcHDRInfo info;
  info.hasMastering = true;
  info.masteringPrimaries = "BT.2020";
  info.masteringLuminanceMin = 0.0001;
  info.masteringLuminanceMax = 1000;
  info.maxCLL = 1000;
  info.x265Library = "x265 3.5";
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  applyMP4HEVCProbe(&b, info, track);
  const Stream s = canonicalStreamSnapshot(b.store.get(), b.ref, false, false, false, false);
  // Mastering data is set both in the track flag and in the stream record, and ST 2086 is expected
  // twice after Dolby Vision.
  EXPECT_EQ(mp4ProbeStructured(s, "HDR_Format"), "Dolby Vision / SMPTE ST 2086 / SMPTE ST 2086");
  EXPECT_EQ(mp4ProbeStructured(s, "HDR_Format_Compatibility"), "HDR10 / HDR10 / HDR10");
  // The expected value ends in a separator with nothing after it, so trimming the joined text
  // would break this check and the next one.
  EXPECT_EQ(mp4ProbeStructured(s, "HDR_Format_Profile"), "dvhe.08 / ");
  EXPECT_EQ(mp4ProbeStructured(s, "HDR_Format_Settings"), "BL+RPU / ");
  // The structured value puts " - " between name and version, while the text field keeps the
  // library string as it was given.
  EXPECT_EQ(mp4ProbeStructured(s, "Encoded_Library"), "x265 - 3.5");
  EXPECT_EQ(mp4ProbeStructured(s, "Encoded_Library_Version"), "3.5");
  EXPECT_EQ(mp4ProbeText(s, "Writing library"), "x265 3.5");
  EXPECT_EQ(mp4ProbeStructured(s, "MaxCLL_Source"), "Container");
  EXPECT_EQ(mp4ProbeStructured(s, "MasteringDisplay_ColorPrimaries_Source"), "Container / Stream");
  EXPECT_EQ(mp4ProbeText(s, "Maximum Content Light Level"), "1000 cd/m2");
  EXPECT_TRUE(mp4ProbeText(s, "HDR format").starts_with("Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06"))
      << mp4ProbeText(s, "HDR format");

  // Compatibility 0 and an empty HDR record: Dolby Vision stands alone, and no compatibility entry
  // may appear.
  MP4Track profile5;
  profile5.hasDolbyVision = true;
  profile5.dolbyVision = {1, 0, 5, 6, true, false, true, 0, 0};
  canonicalStreamBuilder c = newCanonicalStreamBuilder("Video");
  applyMP4HEVCProbe(&c, hevcHDRInfo{}, profile5);
  const Stream dv = canonicalStreamSnapshot(c.store.get(), c.ref, false, false, false, false);
  EXPECT_EQ(mp4ProbeStructured(dv, "HDR_Format"), "Dolby Vision");
  EXPECT_EQ(mp4ProbeStructured(dv, "HDR_Format_Compatibility"), "<none>");
}

TEST(Mp4AC3Probe, MonoLayoutAndFrameRateWithoutSamplesPerFrame) {
  ac3Info info;
  info.channels = 1;
  info.layout = "C";
  info.sampleRate = 48000;
  // 31.25 is 48000 / 1536, but the record holds only the rate and no samples per frame. The rate
  // is then expected in the structured output and not as a text field.
  info.frameRate = 31.25;
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  mp4StructuredFacts facts;
  applyMP4AC3Probe(&b, &facts, "AC-3", info);
  const Stream s = canonicalStreamSnapshot(b.store.get(), b.ref, false, false, false, false);
  EXPECT_EQ(mp4ProbeText(s, "Channel(s)"), "1 channel");
  // A single centre channel, "C" in the record, is reported as "M".
  EXPECT_EQ(mp4ProbeStructured(s, "ChannelLayout"), "M");
  EXPECT_EQ(mp4ProbeStructured(s, "FrameRate"), "31.250");
  EXPECT_EQ(mp4ProbeText(s, "Frame rate"), "<none>");
  EXPECT_EQ(mp4ProbeText(s, "Commercial name"), "Dolby Digital");
  EXPECT_EQ(facts.Get("Format_Settings_Endianness"), "Big");
  EXPECT_EQ(facts.Get("ServiceKind"), "CM");
  // A null builder is enough for an empty result, even with facts given.
  EXPECT_TRUE(applyMP4AC3Probe(nullptr, &facts, "AC-3", info).Object.empty());
}

}  // namespace
}  // namespace pomex::darodirar::analyser
