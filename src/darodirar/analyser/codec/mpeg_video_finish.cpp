// Finishing an MPEG-1/2 video parser: its counts and first-seen facts become the members of
// mpeg2VideoInfo that a report states.
#include <array>
#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/codec/mpeg_video_parser.h"

namespace pomex::darodirar::analyser {
namespace {

// Share of all counted GOPs that the most frequent length must reach for finalize to state it as
// the length.
constexpr double kMPEG2GOPShare = 0.5;
// The stricter share that finalizeTS asks for.
constexpr double kMPEG2GOPShareTS = 0.95;
constexpr int kProgressiveFramesPercent = 95;
constexpr double kPulldownRate = 24000.0 / 1001.0;

// The key with the greatest count; between equal counts the smallest key.
struct mpeg2Mode {
  int key = 0;
  int count = 0;
};
// The map runs in ascending key order, so the strict comparison keeps the smaller key on a tie: 12
// and 15 met three times each give 12. An empty map gives key 0 and count 0.
mpeg2Mode mpeg2ModeValue(const std::map<int, int>& counts) {
  mpeg2Mode best;
  bool first = true;
  for (const auto& [key, count] : counts) {
    if (first || count > best.count) best = {key, count};
    first = false;
  }
  return best;
}

int mpeg2CountSum(const std::map<int, int>& counts) {
  int sum = 0;
  for (const auto& entry : counts) sum += entry.second;
  return sum;
}

std::string mapMPEG2AspectRatio(uint64_t code) {
  switch (code) {
    case 2: return "4:3";
    case 3: return "16:9";
    case 4: return "2.21:1";
    default: return {};
  }
}

std::string mapMPEG2PictureStructure(int code) {
  if (code == 1 || code == 2) return "Field";
  if (code == 3) return "Frame";
  return {};
}

bool mpeg2StandardDefinition(uint64_t width, uint64_t height) {
  return (width == 352 || width == 704 || width == 720) && (height == 480 || height == 576);
}

}  // namespace

// The table holds pel height over width, so the picture ratio is divided by it: 352x288 with code
// 8 is 1.2222 / 0.9375, stated as "1.304". Code 0 and codes past the table give an empty string.
std::string mapMPEG1DisplayAspectRatio(uint64_t width, uint64_t height, uint64_t code) {
  constexpr std::array<double, 15> kPelRatios = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                                 0.9375, 0.9815, 1.0255, 1.0695, 1.125,  1.1575, 1.2015};
  if (width == 0 || height == 0 || code == 0 || code >= kPelRatios.size()) return {};
  return Sprintf("%.3f", static_cast<double>(width) / static_cast<double>(height) / kPelRatios[code]);
}

// Works on info itself through a reference, so the results stay in the parser as well as in the
// returned copy. The order of the steps matters, since later ones override earlier ones.
mpeg2VideoInfo mpeg2VideoParser::finalize() {
  mpeg2VideoInfo& v = info;
  // No further GOP header closes the last group, so it is counted here; the flag stops a second
  // call from counting it again.
  if (sawGOP && currentGOPCount > 0 && !finalGOPRecorded) {
    if (gopLength == 0) gopLength = currentGOPCount;
    ++gopLengthCounts[currentGOPCount];
    finalGOPRecorded = true;
  }
  if (!gopLengthCounts.empty()) {
    v.GOPSamples = mpeg2CountSum(gopLengthCounts);
    const auto mode = mpeg2ModeValue(gopLengthCounts);
    // Length 15 met six times and 12 four times gives 0.6, so 15 is stated; a top share below one
    // half makes the GOP variable.
    if (gopLengthCounts.size() == 1) {
      v.GOPLength = mode.key;
    } else if (static_cast<double>(mode.count) / v.GOPSamples >= kMPEG2GOPShare) {
      v.GOPLength = mode.key;
    } else {
      v.GOPVariable = true;
      v.GOPLength = 0;
    }
  }
  if (v.GOPM == 0 && !gopMCounts.empty()) {
    v.GOPM = mpeg2ModeValue(gopMCounts).key;
    gopMVariable = gopMCounts.size() > 1;
  }
  if (v.GOPN == 0 && !gopNCounts.empty()) {
    v.GOPN = mpeg2ModeValue(gopNCounts).key;
    gopNVariable = gopNCounts.size() > 1;
  }
  // One varying distance clears both values, so M and N are stated together or not at all.
  if (gopMVariable || gopNVariable) v.GOPM = v.GOPN = 0;
  // Without a sequence extension the most frequent distances stand even if they vary, which undoes
  // the clearing above.
  if (!gotSeqExt) {
    if (!gopMCounts.empty()) v.GOPM = mpeg2ModeValue(gopMCounts).key;
    if (!gopNCounts.empty()) v.GOPN = mpeg2ModeValue(gopNCounts).key;
  }
  if (maxBitRateSet) {
    // With differing rates the first one is kept for standard definition sizes and dropped to 0
    // for others.
    v.MaxBitRateKbps = maxBitRateMixed && !mpeg2StandardDefinition(v.Width, v.Height) ? 0 : maxBitRateKbps;
  }
  if (v.GOPLengthFirst == 0 && gopLength > 0) v.GOPLengthFirst = gopLength;
  if (!v.BVOP) v.BVOP = false;
  // Replaces the provisional "Variable" that parseSequenceHeader writes.
  if (vbvDelaySeen) v.BitRateMode = vbvDelayVariable ? "Variable" : "Constant";
  if (v.GOPOpenClosed.empty()) {
    // A single open GOP is enough for "Open".
    if (anyOpenGOP) {
      v.GOPOpenClosed = "Open";
    } else if (firstGOPClosed) {
      v.GOPOpenClosed = "Closed";
    }
  }
  if (v.Matrix.empty()) v.Matrix = "Default";
  if (v.PictureStructure.empty() && !pictureStructures.empty()) {
    v.PictureStructure = mapMPEG2PictureStructure(mpeg2ModeValue(pictureStructures).key);
  }
  // The two-bit code counts up from 8 bits: code 2 means 10 bits.
  if (!intraDCCounts.empty()) v.IntraDCPrecision = mpeg2ModeValue(intraDCCounts).key + 8;
  if (lastIntraDCOk) v.IntraDCPrecisionLast = lastIntraDC + 8;
  if (firstIntraDCOk) v.IntraDCPrecisionFirst = firstIntraDC + 8;
  if (v.ColorSpace.empty()) v.ColorSpace = "YUV";
  if (v.ChromaSubsampling.empty()) v.ChromaSubsampling = "4:2:0";
  if (v.BitDepth.empty()) v.BitDepth = "8 bits";
  const bool mpeg1 = sawSequence && !gotSeqExt;
  if (gotSeqExt) {
    v.AspectRatio = mapMPEG2AspectRatio(sequenceAspectCode);
  } else if (sawSequence) {
    v.Version = "Version 1";
    v.AspectRatio = mapMPEG1DisplayAspectRatio(v.Width, v.Height, sequenceAspectCode);
  }
  // The product is taken in 64 bits so large counts cannot overflow; 95 progressive pictures of
  // 100 pass and 94 do not.
  const bool progressiveByFrames =
      pictureCount >= 1 && int64_t{progressiveFrames} * 100 >= int64_t{pictureCount} * kProgressiveFramesPercent;
  // MPEG-1 is tested apart because it has no picture coding extension to raise the progressive
  // count.
  if (mpeg1 || progressiveSeq || progressiveByFrames) {
    v.ScanType = "Progressive";
  } else if (v.ScanType.empty()) {
    v.ScanType = "Interlaced";
  }
  if (v.ScanType == "Interlaced" && repeatFirstField > 0) v.PictureStructure.clear();
  if (v.ScanOrder.empty() && topFieldFirst > 0 && pictureCount > 0) v.ScanOrder = "TFF";
  const bool ntscRate = (v.FrameRateNumer == 30000 && v.FrameRateDenom == 1001) || std::abs(v.FrameRate - 29.97) <= 0.02;
  // 2:3 pulldown shows four film frames in the time of five, so 30000/1001 becomes 24000/1001.
  // This replaces a "TFF" set just above.
  if ((progressiveSeq || progressiveByFrames) && repeatFirstField > 0 && v.FrameRate > 0 && ntscRate) {
    v.FrameRate = kPulldownRate;
    v.FrameRateNumer = 24000;
    v.FrameRateDenom = 1001;
    v.ScanOrder = "2:3 Pulldown";
    v.ScanType = "Progressive";
  }
  return v;
}

// Must run finalize first, which adds the last GOP to the counts read below. The changes here go
// to the copy and leave info as finalize left it.
mpeg2VideoInfo mpeg2VideoParser::finalizeTS() {
  mpeg2VideoInfo v = finalize();
  if (!gopMCounts.empty()) v.GOPMDominant = mpeg2ModeValue(gopMCounts).key;
  if (!gopNCounts.empty()) v.GOPNDominant = mpeg2ModeValue(gopNCounts).key;
  if (!gopLengthCounts.empty()) {
    const auto mode = mpeg2ModeValue(gopLengthCounts);
    const int samples = mpeg2CountSum(gopLengthCounts);
    // With 18 of 20 GOPs alike the share is 0.9, so the length is variable here although finalize
    // accepts it.
    if (gopLengthCounts.size() > 1 && static_cast<double>(mode.count) / samples < kMPEG2GOPShareTS) {
      v.GOPVariable = true;
      v.GOPLength = 0;
    } else {
      v.GOPVariable = false;
      v.GOPLength = mode.key;
    }
  }
  if (lastIntraDCOk) {
    // The last precision read takes the place of the most frequent one.
    v.IntraDCPrecision = v.IntraDCPrecisionLast = lastIntraDC + 8;
    if (firstIntraDCOk) v.IntraDCPrecisionFirst = firstIntraDC + 8;
  }
  if (v.ScanType == "Interlaced") {
    // Brings back distances that finalize cleared for varying, so formatMPEG2GOPSetting can print
    // M and N.
    if (v.GOPM == 0 && !gopMCounts.empty()) v.GOPM = mpeg2ModeValue(gopMCounts).key;
    if (v.GOPN == 0 && !gopNCounts.empty()) v.GOPN = mpeg2ModeValue(gopNCounts).key;
    if (v.PictureStructure.empty() && !v.ScanOrder.empty()) v.PictureStructure = "Frame";
  }
  return v;
}

}  // namespace pomex::darodirar::analyser
