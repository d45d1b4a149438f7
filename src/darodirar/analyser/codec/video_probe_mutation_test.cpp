// Random mutations of real and hand-built video data through every video probe. Each input is
// copied into an allocation of exactly its size, so under the sanitizers a read past the end
// fails the run. The seed is fixed; POMEX_VIDEO_MUTATIONS sets the count per input (the test
// runs kDefaultMutations; tools/fuzz-video-probes.sh runs the full 10,000).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/hevc_sps.h"
#include "darodirar/analyser/codec/vc1_sequence.h"
#include "darodirar/analyser/codec/video_encoder_fixtures_test.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/codec/x265_settings.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;
using namespace videotest;

// Damages encoder fixtures and hand-built headers at random and feeds each result to the video
// probes, checking a few promises about their results on the way. One seeded generator supplies
// all the mutations, so a run can be repeated with the same inputs in the same order and the same
// count. Each mutated input goes in an allocation of its own size, which lets a sanitizer catch a
// read beyond the end. The test stops at the first failure, with the input's name in the trace.
constexpr size_t kDefaultMutations = 600;
constexpr uint64_t kMutationSeed = 0x5eed17;
// Fixtures are cut to their head: the parameter sets, SEI and first pictures.
constexpr size_t kMutationInputBytes = 3072;

// An unset variable, zero, a negative number or text without a leading number falls back to the
// default; "50x" counts as 50.
size_t videoMutationCount() {
  if (const char* env = std::getenv("POMEX_VIDEO_MUTATIONS")) {
    const long n = std::strtol(env, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  return kDefaultMutations;
}

// Applies one to four edits to a copy, each working on the result of the one before. An earlier
// cut may leave nothing, so the edits that need a byte to work on check for that first.
Bytes mutateVideoInput(const Bytes& in, std::mt19937_64& rng) {
  Bytes out = in;
  // Gives an index from 0 to n - 1, or 0 when n is 0, which avoids a division by zero. Callers
  // that may also choose the position after the last byte pass size + 1.
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  const int ops = 1 + static_cast<int>(rng() % 4);
  for (int op = 0; op < ops; ++op) {
    switch (rng() % 8) {
      case 0:
        if (!out.empty()) out[pick(out.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!out.empty()) out[pick(out.size())] = static_cast<uint8_t>(rng());
        break;
      case 2:
        // Cuts the data at a random point; the new size runs from 0 to the present size, so empty
        // input and no change are both possible.
        out.resize(pick(out.size() + 1));
        break;
      case 3: {
        const size_t at = pick(out.size() + 1);
        out.insert(out.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng()));
        break;
      }
      case 4:
        if (!out.empty()) {
          const size_t at = pick(out.size());
          // Removes 1 to 16 bytes but no more than are left: at offset 8 of 10 bytes the count is
          // capped at 2.
          const size_t n = std::min(out.size() - at, 1 + pick(16));
          out.erase(out.begin() + static_cast<ptrdiff_t>(at), out.begin() + static_cast<ptrdiff_t>(at + n));
        }
        break;
      case 5:
        if (!out.empty()) {
          const size_t at = pick(out.size());
          const size_t n = std::min(out.size() - at, 1 + pick(8));
          // Runs of 0xFF or 0x00 push length and count fields to their extremes.
          std::fill_n(out.begin() + static_cast<ptrdiff_t>(at), n, rng() % 2 ? 0xFF : 0x00);
        }
        break;
      case 6: {
        // Plants an Annex B start code at a random place, so the bytes after it are read as a new
        // NAL unit.
        static const Bytes start = {0, 0, 1};
        out.insert(out.begin() + static_cast<ptrdiff_t>(pick(out.size() + 1)), start.begin(), start.end());
        break;
      }
      default:
        if (out.size() > 2) {
          const size_t a = pick(out.size());
          const size_t n = std::min(out.size() - a, 1 + pick(32));
          // The chunk is copied out first because inserting a vector's own range into itself is
          // not allowed: the insertion may move the storage its iterators point into.
          const Bytes chunk(out.begin() + static_cast<ptrdiff_t>(a), out.begin() + static_cast<ptrdiff_t>(a + n));
          out.insert(out.begin() + static_cast<ptrdiff_t>(pick(out.size() + 1)), chunk.begin(), chunk.end());
        }
        break;
    }
  }
  return out;
}

// Every probe over data; returns a checksum of results so nothing is optimised away.
size_t runAllVideoProbes(std::span<const uint8_t> data) {
  // The same bytes go to the parsers of all the codecs, whatever they were made as, so each parser
  // also meets data of a foreign format.
  size_t sum = 0;
  const h264AnnexBDetails h264 = parseH264AnnexBDetails(data);
  // Damaged data may be refused, but a result marked ok must hold a width and fields.
  if (h264.ok) {
    EXPECT_GT(h264.sps.Width, 0u);
    EXPECT_FALSE(h264.fields.empty());
  }
  h264SPSInfo timing = h264.sps;
  // Set on a copy, so the time code and picture type readers are given an SPS with this flag even
  // when the data's own SPS lacks it.
  timing.PicStructPresent = true;
  sum += h264.fields.size() + static_cast<size_t>(h264SliceCountAnnexB(data));
  sum += h264TimeCodeFromAnnexB(data, timing).size() + h264ActiveFormatDescriptionFromAnnexB(data);
  const h264GOP gop = inferH264GOP(data);
  if (gop.ok) {
    EXPECT_GT(gop.M, 0);
    EXPECT_GT(gop.N, 0);
  }
  std::string pics;
  std::vector<uint8_t> carry;
  bool seen = false, need = false;
  // The data is passed in two calls to exercise the carry buffer and flags across the border; 7
  // bytes are split into 3 and 4. The text must stay within the limit of 512 given to both calls.
  const size_t half = data.size() / 2;
  appendH264PictureTypes(pics, carry, data.first(half), 512, &timing, &seen, &need);
  appendH264PictureTypes(pics, carry, data.subspan(half), 512, &timing, &seen, &need);
  EXPECT_LE(pics.size(), 512u);
  sum += findX264InfoAnnexB(data).settings.size() + findX264Info(data).library.size();
  for (int width = 1; width <= 4; ++width) sum += findLastX264InfoLengthPrefixed(data, width).library.size();
  sum += findH264WritingLibrary(data).size();
  const avcConfigDetails avc = parseAVCConfigDetails(data);
  sum += avc.fields.size() + avc.config.parameterSets.size();
  sum += parseH264SPS(data).Width + parseHEVCSPS(data).Width + parseH264PPSCabac(data).cabac;
  const hevcConfig hevc = parseHEVCConfig(data);
  // One struct is passed to all the HEVC readers in turn, so each also runs on whatever state the
  // earlier ones left behind.
  hevcHDRInfo hdr;
  parseHEVCConfigSEI(data, &hdr);
  // Length 0 is tried here as well as 1 to 4, so a useless length size must not hang or overrun
  // the reader.
  for (int width = 0; width <= 4; ++width) parseHEVCSampleHDR(data, width, &hdr);
  parseHEVCUserDataUnregistered(data, &hdr);
  parseHDR10Plus(data, &hdr);
  parseHEVCTimeCode(data, &hdr);
  parseHEVCSEI(data, &hdr);
  const hevcAnnexBMeta meta = parseHEVCAnnexBMeta(data);
  if (meta.found) {
    EXPECT_GT(meta.sps.Width, 0u);
    EXPECT_GT(meta.sps.Height, 0u);
  }
  sum += hevc.fields.size() + meta.fields.size() + hdr.x265Settings.size() + hdr.timeCode.size();
  sum += parseDolbyVisionConfigFromPrivate(data).size() + parseDolbyVisionConfig(data).config.profile;
  const vc1SequenceResult vc1 = parseVC1AnnexBMeta(data);
  sum += vc1.info.width + static_cast<size_t>(vc1.ok);
  return sum;
}

std::vector<std::pair<std::string, Bytes>> videoMutationInputs() {
  std::vector<std::pair<std::string, Bytes>> inputs;
  // The smaller of the two sizes is taken, so a short input is copied whole and never read past
  // its end.
  auto inputHead = [](std::span<const uint8_t> b) {
    return Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), kMutationInputBytes)));
  };
  for (const EncoderFixture& f : EncoderFixtures()) {
    inputs.emplace_back(f.name + " stream", inputHead(f.annexb));
    // Both record types are looked for in each file, and a file without one simply adds no input
    // for it.
    for (const char* box : {"avcC", "hvcC"}) {
      if (const auto record = FindBox(f.mp4, box)) inputs.emplace_back(f.name + " " + box, inputHead(*record));
    }
    if (const auto mdat = FindBox(f.mp4, "mdat")) inputs.emplace_back(f.name + " samples", inputHead(*mdat));
  }
  // What no encoder here writes.
  BitWriter dv;
  dv.Byte(1).Byte(0).Bits(7, 8).Bits(6, 6).Flag(true).Flag(false).Flag(true).Bits(4, 1).Bits(2, 0).Align();
  Bytes dv_record = dv.bytes();
  // The fields take 38 bits, aligned to 5 bytes; zeros fill the record to 24. With its 8-byte
  // header the box below then has the length 32 that it states.
  dv_record.resize(24, 0);
  inputs.emplace_back("dvvC box", Concat({Bytes(20, 0x11), Bytes{0, 0, 0, 32, 'd', 'v', 'v', 'C'}, dv_record}));
  inputs.emplace_back("block addition mapping", Concat({Bytes{'d', 'v', 'c', 'C', 0x41, 0xED, 0x98}, dv_record}));
  BitWriter vc1;
  // VC-1 stores the coded size as half the value less one: 959 stands for a width of 1920 and 539
  // for a height of 1080.
  vc1.Bits(2, 3).Bits(3, 3).Bits(2, 1).Bits(9, 0).Bits(12, 959).Bits(12, 539).Bits(6, 0).Flag(true);
  vc1.Bits(28, 0).Flag(true).Bits(4, 15).Byte(16).Byte(9).Flag(true).Flag(false).Byte(2).Bits(4, 1).Flag(false);
  vc1.Flag(true).Bits(5, 2).Bits(4, 1).Bits(4, 3).Bits(16, 1).Bits(16, 999).Bits(16, 1).Bits(16, 1999).Trailing();
  inputs.emplace_back("VC-1 sequence header", Concat({Bytes{0, 0, 1, 0x0F}, vc1.bytes()}));
  BitWriter tc;
  tc.Bits(2, 2).Flag(true).Flag(false).Bits(5, 4).Flag(true).Flag(false).Flag(false).Bits(9, 5).Bits(6, 3).Bits(6, 2).Bits(5, 1);
  tc.Flag(false).Trailing();
  BitWriter plus;
  plus.Byte(1).Bits(2, 1).Bits(27, 400).Flag(true).Bits(5, 2).Bits(5, 2).Bits(16, 0x1234);
  for (int i = 0; i < 4; ++i) plus.Bits(17, 1000);
  plus.Bits(4, 2).Bits(24, 0xABCDEF).Bits(24, 0xABCDEF).Bits(10, 5).Flag(false).Flag(true).Bits(28, 3).Bits(30, 7).Flag(false).Align();
  const Bytes t35 = Concat({Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04}, plus.bytes()});
  // SEI payload type 136 is the HEVC time code and 4 is registered user data; the last byte, 0x80,
  // closes the SEI data.
  inputs.emplace_back("HEVC SEI", AnnexB({NAL({0x4E, 0x01}, Concat({SEIMessage(136, tc.bytes()), SEIMessage(4, t35), {0x80}}))}));
  BitWriter pt;
  pt.Bits(4, 0).Flag(true).Bits(2, 0).Flag(false).Bits(5, 4).Flag(true).Flag(false).Flag(false).Bits(8, 4).Bits(6, 3).Bits(6, 2).Bits(5, 1).Trailing();
  const Bytes afd = {0xB5, 0x00, 0x31, 'D', 'T', 'G', '1', 0x41, 0xFA};
  inputs.emplace_back("H.264 SEI", AnnexB({NAL({0x06}, Concat({SEIMessage(1, pt.bytes()), SEIMessage(4, afd), {0x80}}))}));
  return inputs;
}

TEST(VideoProbeMutations, RandomDamageStaysInsideTheBuffer) {
  ASSERT_FALSE(EncoderFixtures().empty());
  const auto inputs = videoMutationInputs();
  // Eleven fixtures with three inputs each and five hand-built ones make 38, so fewer than 30
  // means that boxes or fixtures were lost.
  ASSERT_GE(inputs.size(), 30u);
  const size_t count = videoMutationCount();
  // The generator is shared by all inputs, so adding an input or changing the count alters the
  // mutations of those that follow.
  std::mt19937_64 rng(kMutationSeed);
  size_t sum = 0;
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    for (size_t i = 0; i < count; ++i) {
      const Bytes m = mutateVideoInput(input, rng);
      // An allocation of exactly the input's size: one byte past it is outside.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[m.size() + (m.empty() ? 1 : 0)]);
      // The mutated vector itself is not passed on, because after a cut it can keep a larger
      // allocation that would hide a short overrun.
      std::copy(m.begin(), m.end(), exact.get());
      sum += runAllVideoProbes(std::span<const uint8_t>(exact.get(), m.size()));
      // Leaves at the first failed check, as thousands more runs would bury the useful message.
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(sum, 0u);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
