// Folding AC-3 and E-AC-3 frame records into one record per stream, and its statistics.
#include <cmath>
#include <sstream>

#include "darodirar/analyser/codec/ac3_frame.h"

namespace pomex::darodirar::analyser {
namespace {

// One slot for each value of an 8-bit gain code, so a code can index the tallies without a range
// check.
constexpr size_t kAC3GainWords = 256;
// A frame with this gain word adds nothing to the tallies, so neither the count nor the average
// sees it.
constexpr uint8_t kAC3UncountedGainWord = 255;

// Treats zero and negative numbers as not read. The first positive value sticks and later frames
// cannot change it.
template <class T>
void ac3TakeIfPositive(T& acc, const T& frame) {
  if (frame > 0 && !(acc > 0)) acc = frame;
}

// For fields where zero or a negative number is a real value: a cmixlev of -3 dB would never pass
// the positive test above, so its flag decides instead.
template <class T>
void ac3TakeWithFlag(T& acc, bool& accHas, const T& frame, bool frameHas) {
  if (frameHas && !accHas) {
    acc = frame;
    accHas = true;
  }
}

// Step 4 of the merge: the stream description, first value wins.
void ac3MergeDescription(ac3Info& acc, const ac3Info& f) {
  ac3TakeIfPositive(acc.bitRateKbps, f.bitRateKbps);
  ac3TakeIfPositive(acc.sampleRate, f.sampleRate);
  if (f.channels != 0 && acc.channels == 0) acc.channels = f.channels;
  if (!f.layout.empty() && acc.layout.empty()) acc.layout = f.layout;
  ac3TakeIfPositive(acc.bsid, f.bsid);
  // A bsmod of 0 is not carried over here; mergeFrame copies it outright from the first
  // independent frame.
  ac3TakeIfPositive(acc.bsmod, f.bsmod);
  ac3TakeIfPositive(acc.acmod, f.acmod);
  ac3TakeWithFlag(acc.dsurmod, acc.hasDsurmod, f.dsurmod, f.hasDsurmod);
  ac3TakeWithFlag(acc.dsurexmod, acc.hasDsurexmod, f.dsurexmod, f.hasDsurexmod);
  if (f.hasAdconvtyp) acc.hasAdconvtyp = true;
  ac3TakeWithFlag(acc.lfeon, acc.hasLFE, f.lfeon, f.hasLFE);
  if (!f.serviceKind.empty() && acc.serviceKind.empty()) acc.serviceKind = f.serviceKind;
  ac3TakeIfPositive(acc.frameRate, f.frameRate);
  ac3TakeIfPositive(acc.spf, f.spf);
  ac3TakeWithFlag(acc.cmixlevDB, acc.hasCmixlev, f.cmixlevDB, f.hasCmixlev);
  ac3TakeWithFlag(acc.surmixlevDB, acc.hasSurmixlev, f.surmixlevDB, f.hasSurmixlev);
}

// Step 7: production information, remembering whether it came from the first frame.
void ac3MergeProduction(ac3Info& acc, const ac3Info& f) {
  if (f.hasMixlevel && !acc.hasMixlevel) {
    acc.mixlevel = f.mixlevel;
    acc.hasMixlevel = true;
    // framesMerged is still 0 while the first frame is being merged, which is why both merge
    // functions raise it last. The report shows the value only when this flag is set.
    acc.mixlevelFirst = acc.framesMerged == 0;
  }
  if (f.hasRoomtyp && !acc.hasRoomtyp) {
    acc.roomtyp = f.roomtyp;
    acc.hasRoomtyp = true;
    acc.roomtypFirst = acc.framesMerged == 0;
  }
}

// Step 9: object audio, downmix and channel map.
void ac3MergeExtensions(ac3Info& acc, const ac3Info& f) {
  if (f.hasJOC) acc.hasJOC = true;
  ac3TakeWithFlag(acc.jocComplexity, acc.hasJOCComplex, f.jocComplexity, f.hasJOCComplex);
  ac3TakeIfPositive(acc.jocObjects, f.jocObjects);
  ac3TakeWithFlag(acc.jocDynObjects, acc.hasJOCDyn, f.jocDynObjects, f.hasJOCDyn);
  // Count and layout are taken together under one flag, so they cannot come from different frames.
  if (f.hasJOCBed && !acc.hasJOCBed) {
    acc.jocBedCount = f.jocBedCount;
    acc.jocBedLayout = f.jocBedLayout;
    acc.hasJOCBed = true;
  }
  ac3TakeWithFlag(acc.dmixmod, acc.hasDmixmod, f.dmixmod, f.hasDmixmod);
  ac3TakeWithFlag(acc.ltrtcmixlevDB, acc.hasLtrtcmixlev, f.ltrtcmixlevDB, f.hasLtrtcmixlev);
  ac3TakeWithFlag(acc.ltrtsurmixlevDB, acc.hasLtrtsurmixlev, f.ltrtsurmixlevDB, f.hasLtrtsurmixlev);
  ac3TakeWithFlag(acc.lorocmixlevDB, acc.hasLorocmixlev, f.lorocmixlevDB, f.hasLorocmixlev);
  ac3TakeWithFlag(acc.lorosurmixlevDB, acc.hasLorosurmixlev, f.lorosurmixlevDB, f.hasLorosurmixlev);
  if (f.hasEAC3ChannelMap && !acc.hasEAC3ChannelMap) {
    acc.eac3ChannelMap = f.eac3ChannelMap;
    acc.eac3ChannelMapLayout = f.eac3ChannelMapLayout;
    acc.eac3ChannelMapChannel = f.eac3ChannelMapChannel;
    acc.hasEAC3ChannelMap = true;
  }
}

// Step 3: the gains of the first frame.
void ac3MergeFirstGains(ac3Info& acc, const ac3Info& f, bool markDynrngFirst) {
  // A plain assignment made once per stream: hasCompr and hasDynrng describe the first frame, and
  // gains that start later show up in the statistics alone.
  acc.hasCompr = f.compre;
  if (f.compre) {
    acc.comprFieldDB = acc.comprDB = f.comprDB;
    acc.hasComprField = true;
  }
  acc.hasDynrng = f.dynrnge;
  if (f.dynrnge) {
    acc.dynrngDB = f.dynrngDB;
    if (markDynrngFirst) acc.dynrngFirst = true;
  }
}

// Each index of counts is a gain word and each element the number of frames that used it. Tallies
// shorter than 256, as in a record that never went through mergeFrame, give a result that is not
// ok.
template <class ToDB>
gainStatsResult ac3GainStats(const std::vector<uint32_t>& counts, ToDB toDB, bool negativeZero) {
  gainStatsResult out;
  if (counts.size() < kAC3GainWords) return out;
  int64_t count = 0;
  double total = 0;
  bool first = true;
  for (size_t w = 0; w < kAC3GainWords; ++w) {
    const uint32_t n = counts[w];
    if (n == 0) continue;
    const double d = toDB(static_cast<uint8_t>(w));
    count += n;
    // The average is taken over power, not over decibels: one frame at 0 dB and one at -10 dB give
    // (1 + 0.1) / 2 = 0.55, which is about -2.60 dB rather than -5.
    total += n * std::pow(10.0, d / 10.0);
    if (first || d < out.minimum) out.minimum = d;
    if (first || d > out.maximum) out.maximum = d;
    first = false;
  }
  // Without counted words there is nothing to average, and the division below would be by zero.
  if (count == 0) return {};
  // Changes only the sign, since -0.0 equals 0.0 in comparisons; standard "%.2f" formatting shows
  // it as "-0.00".
  if (negativeZero && counts[0] != 0 && out.minimum == 0.0) out.minimum = -0.0;
  out.count = static_cast<int>(count);
  out.ok = true;
  out.average = 10.0 * std::log10(total / static_cast<double>(count));
  return out;
}

}  // namespace

void mergeFrame(ac3Info& acc, const ac3Info& frame) {
  // The first independent frame overrides what earlier frames set, zeros included, so the stream
  // is described by its main part even if another frame came first.
  if (frame.eac3FrameType == 0 && !acc.hasEAC3Independent) {
    acc.hasEAC3Independent = true;
    acc.channels = frame.channels;
    acc.layout = frame.layout;
    acc.acmod = frame.acmod;
    acc.lfeon = frame.lfeon;
    acc.bsmod = frame.bsmod;
    acc.serviceKind = frame.serviceKind;
    acc.hasLFE = true;
  }
  bool dynrngParsed = frame.dynrngParsed;
  uint8_t dynrngCode = frame.dynrngCode;
  if (frame.eac3FrameType == 1) {
    acc.hasEAC3Dependent = true;
    // A dependent frame's own dynrng code is set aside and the frame is tallied under word 0, so
    // it still adds one to the dynrng count.
    dynrngCode = 0;
    dynrngParsed = true;
    if (!acc.hasDependentACMod) {
      acc.dependentACMod = frame.acmod;
      acc.dependentLFE = frame.lfeon;
      acc.hasDependentACMod = true;
    }
  }
  // Has to run before framesMerged is raised at the end, or no frame would count as the first.
  if (acc.framesMerged == 0) ac3MergeFirstGains(acc, frame, true);
  ac3MergeDescription(acc, frame);
  if (acc.comprs.size() < kAC3GainWords) acc.comprs.assign(kAC3GainWords, 0);
  if (acc.dynrngs.size() < kAC3GainWords) acc.dynrngs.assign(kAC3GainWords, 0);
  if (frame.compre && frame.comprCode != kAC3UncountedGainWord) ++acc.comprs[frame.comprCode];
  if (frame.dynrnge) acc.dynrngeSeen = true;
  // Tallies every parsed code, even from a frame without dynrnge; dynrngeSeen later decides
  // whether the statistics are shown at all.
  if (dynrngParsed && dynrngCode != kAC3UncountedGainWord) ++acc.dynrngs[dynrngCode];
  ac3MergeProduction(acc, frame);
  if (frame.hasDialnorm) {
    // acc.dialnorm keeps the first frame's value, while sum, count, minimum and maximum cover all
    // frames. The first set is copied whole so that the minimum and maximum start from real
    // values.
    if (acc.dialnormCount != 0) {
      acc.dialnormSum += frame.dialnormSum;
      acc.dialnormCount += frame.dialnormCount;
      if (frame.dialnormMin < acc.dialnormMin) acc.dialnormMin = frame.dialnormMin;
      if (frame.dialnormMax > acc.dialnormMax) acc.dialnormMax = frame.dialnormMax;
    } else {
      acc.dialnorm = frame.dialnorm;
      acc.dialnormSum = frame.dialnormSum;
      acc.dialnormCount = frame.dialnormCount;
      acc.dialnormMin = frame.dialnormMin;
      acc.dialnormMax = frame.dialnormMax;
    }
    acc.hasDialnorm = true;
  }
  ac3MergeExtensions(acc, frame);
  ++acc.framesMerged;
}

// The light merge keeps the description but no gain tallies and no dialnorm sum, so on a record
// built by it alone the statistics below are not ok. It does not record the dependent frame's
// acmod either.
void mergeFrameBase(ac3Info& acc, const ac3Info& frame) {
  if (acc.framesMerged == 0) {
    ac3MergeFirstGains(acc, frame, false);
    if (frame.hasDialnorm) {
      acc.dialnorm = frame.dialnorm;
      acc.hasDialnorm = true;
    }
  }
  ac3MergeDescription(acc, frame);
  ac3MergeProduction(acc, frame);
  ac3MergeExtensions(acc, frame);
  ++acc.framesMerged;
}

// Reads dialnormSum as linear power and rounds to whole decibels: a sum of 0.002 over a count of 2
// is 0.001, hence -30.
dialnormStatsResult dialnormStats(const ac3Info& info) {
  if (info.dialnormCount == 0) return {};
  const double avg = 10.0 * std::log10(info.dialnormSum / info.dialnormCount);
  return {static_cast<int>(std::round(avg)), info.dialnormMin, info.dialnormMax, true};
}

// Needs no extra flag, because mergeFrame tallies a compr word only from frames that carry one.
gainStatsResult comprStats(const ac3Info& info) { return ac3GainStats(info.comprs, ac3ComprDB, true); }

gainStatsResult dynrngStats(const ac3Info& info) {
  // Word 0 is tallied for dependent frames even when no frame carried a gain, so without this test
  // such a stream would report dynrng statistics.
  if (!info.dynrngeSeen) return {};
  return ac3GainStats(info.dynrngs, ac3DynrngDB, false);
}

// The set removes names shared between layouts: "L R C" and "C LFE" give four channels, not five.
// It sorts by name, so the speaker order is left to orderedChannelLayout.
mergedLayoutResult mergeAudioChannelLayouts(const std::vector<std::string>& layouts) {
  std::set<std::string, std::less<>> names;
  for (const std::string& text : layouts) {
    std::istringstream words(text);
    std::string name;
    while (words >> name) names.insert(name);
  }
  auto ordered = orderedChannelLayout(names);
  return {ordered.count, ordered.layout};
}

}  // namespace pomex::darodirar::analyser
