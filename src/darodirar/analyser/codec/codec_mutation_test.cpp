// Seeded random mutations of every fixture through every probe: under the sanitizers any read
// past a buffer or other fault fails the program. POMEX_CODEC_MUTATIONS sets the count per
// fixture (tools/codec-mutations.sh runs the full count).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "darodirar/analyser/codec/aac_latm.h"
#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/dvb_subtitle.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/eac3_joc.h"
#include "darodirar/analyser/codec/eia608_xds.h"
#include "darodirar/analyser/codec/mpeg4_visual.h"
#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/codec/mpeg_video_captions.h"
#include "darodirar/analyser/codec/mpeg_video_header_bytes.h"
#include "darodirar/analyser/codec/mpeg_video_parser.h"
#include "darodirar/analyser/codec/truehd_sync.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBytes;

// Count used when POMEX_CODEC_MUTATIONS is unset or empty. With the 14 fixtures below that makes
// 14 * 1500 = 21000 mutated buffers, besides one unmodified run of each fixture.
constexpr int kAudioProbeDefaultMutations = 1500;
// Longer fixtures are cut to their first 6144 bytes. Mutate makes only one to eight edits per
// variant, so a long tail would draw most of them away from the leading headers and slow down each
// pass.
constexpr size_t kAudioProbeFuzzedHead = 6 * 1024;
// The seed must not be zero: Mutate's generator only shifts and xors its state, so a zero state
// would give zeros for ever.
constexpr uint64_t kAudioProbeMutationSeed = 0x5EED0C0DEC;

// Text that does not start with a number reads as 0 through atoi. Mutate then makes no variants,
// and just the unmodified fixtures are probed.
int mutationCount() {
  const char* env = std::getenv("POMEX_CODEC_MUTATIONS");
  if (env == nullptr || *env == '\0') return kAudioProbeDefaultMutations;
  return std::atoi(env);
}

// Every probe over one buffer; results are folded into a sink so nothing is optimised away.
uint64_t runEveryProbe(std::span<const uint8_t> d) {
  // The buffer may have any length, including zero, because Mutate can truncate at offset 0. No
  // result is checked for success before it is used, so the helpers below also receive whatever a
  // failed parse leaves in its result.
  uint64_t sink = 0;
  const auto ac3 = parseAC3Frame(d);
  sink += static_cast<uint64_t>(ac3.frameSize) + ac3CoreFrameSize(d).ok + ac3CRCValid(d, ac3.info.bsid);
  const auto eac3 = parseEAC3FrameWithOptions(d, true);
  sink += static_cast<uint64_t>(eac3.frameSize) + eac3.info.jocBedCount;
  // Both frames are merged into one accumulator even when they did not parse, so the statistics
  // also run over default or partly filled values.
  ac3Info acc;
  mergeFrame(acc, ac3.info);
  mergeFrame(acc, eac3.info);
  mergeFrameBase(acc, eac3.info);
  sink += static_cast<uint64_t>(comprStats(acc).count + dynrngStats(acc).count + dialnormStats(acc).ok);
  sink += parseEAC3Dec3(d).info.parsed + parseEAC3EMDF(d).found;
  const auto thd = parseTrueHDFrame(d);
  sink += static_cast<uint64_t>(thd.info.sampleRate) + trueHDChannelLayout(thd.info.channelMap).size();
  const auto exss = parseDTSHDExSSMeta(d);
  sink += static_cast<uint64_t>(exss.channels) + dtsHDSpeakerActivityMask(exss.speakerMask).size();
  sink += static_cast<uint64_t>(parseDTSHDXLLBitDepth(d).bitDepth);
  // One state takes both halves in turn, which exercises what the parser carries from one call to
  // the next when the cut falls inside a frame. For sizes 0 and 1 the first half is empty.
  aacLATMState latm;
  consumeLATM(&latm, d.first(d.size() / 2));
  consumeLATM(&latm, d.subspan(d.size() / 2));
  sink += latm.audioFrames + parseLATMAudioSpecificConfig(d).ok;
  const auto mpa = parseMPEGAudioHeader(d);
  sink += static_cast<uint64_t>(mpegAudioFrameLengthBytes(mpa.version, mpa.layer, mpa.bitRate, mpa.sampleRate, mpa.padding));
  // The cut is at a third here, so a 6144-byte buffer arrives as 2048 and then 4096 bytes. Both
  // finalizers are called on the same parser after all input is in.
  mpeg2VideoParser video;
  video.intraFreezeAfterI = 8;
  video.consume(d.first(d.size() / 3));
  video.consume(d.subspan(d.size() / 3));
  sink += video.finalize().Width + video.finalizeTS().Height;
  mpeg2CaptionState cc;
  consumeMPEG2Captions(&cc, d.first(d.size() / 2), 1, true);
  consumeMPEG2Captions(&cc, d.subspan(d.size() / 2), 2, false);
  sink += static_cast<uint64_t>(cc.videoFrameCount);
  mpeg2HeaderByteState headers;
  consumeMPEG2HeaderBytes(&headers, d, true);
  consumeMPEG2FrameBytes(&headers, d);
  sink += headers.videoHeaderBytes + headers.videoFrameBytes;
  sink += parseMPEG4Visual(d).WritingLibrary.size();
  dvbSubtitleState dvb;
  consumeDVBSubtitle(&dvb, d);
  sink += dvb.dvbSubRegionIDs.size();
  eia608XDS xds;
  // Testing i + 1 < size, not i < size - 1, keeps an empty buffer from wrapping to a huge bound.
  // The cap of 512 bytes allows at most 256 pairs.
  for (size_t i = 0; i + 1 < d.size() && i < 512; i += 2) sink += xds.feed(d[i], d[i + 1]).ok;
  return sink;
}

struct fuzzFixture {
  // Labels the failure message; it is not the file name that Encode uses.
  std::string name;
  // Deferred so that building the list runs no encoder; the bytes are made when the test reaches
  // the fixture.
  std::function<ProbeBytes()> make;
};

// Encode caches by name alone, so every fixture needs its own file name. A name reused with other
// arguments would return the earlier bytes.
ProbeBytes fuzzEncode(const std::string& name, std::vector<std::string> args) { return codectest::Encode(name, std::move(args)); }

std::vector<fuzzFixture> fuzzFixtures() {
  // The lambdas capture this string by value because they run after the function has returned; a
  // reference would dangle.
  const std::string sine = "sine=duration=0.2:sample_rate=48000";
  return {
      {"ac3", [=] { return fuzzEncode("fz.ac3", {"-f", "lavfi", "-i", sine, "-ac", "6", "-c:a", "ac3"}); }},
      {"ac3 annex d",
       [=] { return fuzzEncode("fz_d.ac3", {"-f", "lavfi", "-i", sine, "-ac", "2", "-c:a", "ac3", "-dmix_mode", "1"}); }},
      {"eac3", [=] { return fuzzEncode("fz.eac3", {"-f", "lavfi", "-i", sine, "-ac", "6", "-c:a", "eac3"}); }},
      {"truehd",
       [=] { return fuzzEncode("fz.thd", {"-f", "lavfi", "-i", sine, "-ac", "6", "-c:a", "truehd", "-strict", "-2"}); }},
      {"dts", [=] { return fuzzEncode("fz.dts", {"-f", "lavfi", "-i", sine, "-ac", "2", "-c:a", "dca", "-strict", "-2"}); }},
      {"latm", [=] { return fuzzEncode("fz.latm", {"-f", "lavfi", "-i", sine, "-c:a", "aac", "-f", "latm"}); }},
      {"mp2", [=] { return fuzzEncode("fz.mp2", {"-f", "lavfi", "-i", sine, "-c:a", "mp2"}); }},
      {"mp3", [=] { return fuzzEncode("fz.mp3", {"-f", "lavfi", "-i", sine, "-c:a", "libmp3lame", "-f", "mp3"}); }},
      {"mpeg1video",
       [] {
         return fuzzEncode("fz.m1v", {"-f", "lavfi", "-i", "testsrc=s=64x48:d=0.3", "-c:v", "mpeg1video", "-f", "mpeg1video"});
       }},
      {"mpeg2video",
       [] {
         return fuzzEncode("fz.m2v", {"-f", "lavfi", "-i", "testsrc=s=64x48:d=0.3", "-c:v", "mpeg2video", "-flags",
                                      "+ildct+ilme", "-bf", "2", "-g", "4", "-f", "mpeg2video"});
       }},
      {"mpeg4",
       [] {
         return fuzzEncode("fz.m4v", {"-f", "lavfi", "-i", "testsrc=s=64x48:d=0.3", "-c:v", "mpeg4", "-vtag", "XVID",
                                      "-bf", "1", "-f", "m4v"});
       }},
      {"hand-built E-AC-3 EMDF",
       [] {
         // Sync, a dependent 1536-byte frame header, then an EMDF container with both payloads.
         ProbeBytes f = {0x0B, 0x77, 0x42, 0xFF, 0x3F, 0x0C, 0x00, 0x80};
         const ProbeBytes emdf = {0x58, 0x38, 0x00, 0x0C, 0x05, 0x83, 0x06, 0x00, 0x1E, 0x0E, 0xC4, 0x00, 0xE0, 0x66, 0x04, 0x00};
         f.insert(f.end(), emdf.begin(), emdf.end());
         // The 8 header bytes and 16 container bytes are followed by 1512 zeros, so the buffer is
         // as long as the frame it stands for.
         f.resize(1536, 0);
         return f;
       }},
      {"hand-built captions and XDS",
       [] {
         ProbeBytes f;
         // Each copy is 33 bytes, an odd length, so a pair at an odd offset in one copy falls on
         // an even offset in the next. The two-byte XDS loop thus meets both alignments. All 40
         // copies take 1320 bytes, below the cut.
         for (int i = 0; i < 40; ++i) {
           f.insert(f.end(), {0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0xB2, 'G', 'A', '9', '4', 3, 0x42, 0xFF, 0xFC,
                              0x81, 0x83, 0xFC, 0xC1, 0x8F, 'C', 'C', 1, 0xF8, 0x01, 0xFF, 0x94, 0x2F});
         }
         return f;
       }},
      {"hand-built DTS-HD and DVB",
       [] {
         ProbeBytes f = {0x64, 0x58, 0x20, 0x25, 0x00, 0x0F, 0xC0, 0x40, 0x80, 0x41, 0xA2, 0x95, 0x47, 0x02, 0x04, 0x3C};
         const ProbeBytes dvb = {0x20, 0x00, 0x0F, 0x10, 0x00, 0x01, 0x00, 0x08, 0x0A, 0x04, 0x00, 0xFF, 0x00, 0x64,
                            0x01, 0x90, 0x0F, 0x11, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x02, 0x80, 0x00, 0x50,
                            0x08, 0x00, 0x00, 0x00, 0xF8, 0x72, 0x6F, 0xBA};
         f.insert(f.end(), dvb.begin(), dvb.end());
         // 16 bytes, 36 bytes and 40 bytes of filler make a 92-byte buffer.
         f.resize(f.size() + 40, 0x11);
         return f;
       }},
  };
}

TEST(CodecMutationTest, EveryFixtureThroughEveryProbe) {
  const int count = mutationCount();
  uint64_t sink = 0;
  // Each fixture takes the next seed, so adding or moving a fixture changes the mutations of those
  // after it.
  uint64_t seed = kAudioProbeMutationSeed;
  for (const fuzzFixture& fixture : fuzzFixtures()) {
    ProbeBytes data = fixture.make();
    ASSERT_FALSE(data.empty()) << fixture.name;
    if (data.size() > kAudioProbeFuzzedHead) data.resize(kAudioProbeFuzzedHead);
    // The unmodified data goes first, so every probe runs even with a count of 0.
    sink += runEveryProbe(data);
    // The span points into a copy that Mutate frees after each call, so the callback must not keep
    // it.
    codectest::Mutate(data, count, seed++, [&sink](std::span<const uint8_t> m) { sink += runEveryProbe(m); });
  }
  RecordProperty("mutations_per_fixture", count);
  // Uses the sink so the probe results stay observable; the real verdict comes from the
  // sanitizers.
  EXPECT_NE(sink, 0u);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
