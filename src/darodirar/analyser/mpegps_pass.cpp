// The program-stream pass: the parser's streams and container values become the General
// values, and the video's bit rate and size are estimated from the overall rate where the
// stream left them open.
#include <cmath>
#include <optional>

#include "darodirar/analyser/container/dvd/dvd_vob_pass.h"
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"
#include "darodirar/analyser/container/mpegps/ps_files.h"
#include "darodirar/analyser/container/mpegps/ps_finalize.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// Reads a program stream alone or as a set of DVD files, applies the DVD rules to its streams, and
// then sums them up into facts for the General stream. The order carries the results: the overall
// rate is needed to estimate the video's rate and size, and that size is needed before the bytes
// outside the streams can be worked out. Facts are applied to the General stream last.
int64_t roundedPSPass(double v) { return static_cast<int64_t>(std::llround(v)); }

std::string psPassSeed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

std::optional<double> psPassSeedNumber(const Stream& s, std::string_view key) {
  return parseFloatValue(psPassSeed(s, key));
}

struct psPassInput {
  bool titleVOB = false;
  bool menuVOB = false;
};

// The entry that measures the file: a title set of two or more VOBs, or a menu VOB, is read as
// one stream through its own files; any other file alone.
mpegps::psParseResult parseMPEGPSForPass(analysisState& state, const psPassInput& in) {
  mpegps::mpegPSOptions options;
  options.vob = in.titleVOB || in.menuVOB;
  options.parseSpeed = state.options.ParseSpeed;
  if (state.dvdTitleSet.size() >= 2 || in.menuVOB) {
    options.menuVOB = in.menuVOB;
    // A menu VOB without a title set of two or more still goes through the reader for several
    // files, as a list of one.
    const std::vector<std::string> paths =
        state.dvdTitleSet.size() >= 2 ? state.dvdTitleSet : std::vector<std::string>{state.path};
    return mpegps::ParseMPEGPSFiles(paths, state.analysisSize, options, state.file->Ctx());
  }
  return mpegps::ParseMPEGPSWithOptions(*state.file, state.analysisSize, options);
}

// With one video stream and every audio stream rated, the video takes what the overall rate
// leaves of the file.
void estimateVideoRate(analysisState& state, const psPassInput& in, canonicalStructuredFacts& facts, Stream* video,
                       int64_t audioSum, int64_t textAllowance, int64_t frameCount) {
  // Reads the rate back from the facts, so the caller has to set OverallBitRate first; without it
  // nothing is estimated.
  const std::optional<double> overall = parseFloatValue(facts.Canonical("OverallBitRate"));
  if (video == nullptr || !(state.info.DurationSeconds > 0) || !overall || !(*overall > 0)) return;
  const int64_t ms = roundedPSPass(state.info.DurationSeconds * 1000);
  // With 5,000,000 b/s overall and 192,000 of audio, v is 4,950,000 - 193,939 = 4,756,061, and e
  // below becomes 4,708,500.
  double v = *overall * 0.99 - double(audioSum) / 0.99;
  if (textAllowance > 0) v -= double(textAllowance) / 0.99;
  const double e = 0.99 * v;
  // Under one second, or below 10,000 b/s, the estimate is dropped and the video keeps what it
  // has.
  if (ms <= 999 || e < 10'000) return;
  double u = 0;
  if (const std::optional<double> rate = psPassSeedNumber(*video, "FrameRate"); frameCount > 0 && rate && *rate > 0) {
    // u is in milliseconds: 250 frames at 25 fps give 10,000, and 4,708,500 b/s over that time
    // make 5,885,625 bytes. Frames go before the stored duration, and the file's duration comes
    // last.
    u = double(frameCount) * 1000 / *rate;
  } else if (const std::optional<double> d = psPassSeedNumber(*video, "Duration")) {
    u = *d;
  } else {
    u = double(ms);
  }
  if (!(u > 0)) return;
  const int64_t b = roundedPSPass(e);
  const int64_t s = roundedPSPass(0.125 * e * u / 1000);
  if (b <= 0 || s <= 0) return;
  const std::string mode = psPassSeed(*video, "BitRate_Mode");
  // A constant rate is kept, as is that of MPEG Video without a stated maximum outside menu VOBs.
  // The stream size is replaced in either case.
  const bool ownRate = mode == "CBR" || mode == "Constant" ||
                       (psPassSeed(*video, "Format") == "MPEG Video" &&
                        !canonicalSeedValue(*video, "BitRate_Maximum").has_value() && !in.menuVOB);
  if (!ownRate) replaceCanonicalSeedFill(video, "BitRate", std::to_string(b), "Bit rate", formatBitrate(double(b)));
  if (const std::string text = formatStreamSize(s, state.analysisSize); !text.empty())
    replaceCanonicalSeedFill(video, "StreamSize", std::to_string(s), "Stream size", text);
  refreshCanonicalCompatibilitySnapshot(video);
}

void streamSizeFacts(analysisState& state, const psPassInput& in, canonicalStructuredFacts& facts, Stream* video) {
  const double duration = state.info.DurationSeconds;
  // For less than a second the video's rate and size are withdrawn, from the seed and the text
  // lines alike, and the General stream gets no remaining size.
  if (duration > 0 && duration < 1 && video != nullptr) {
    clearCanonicalSeedField(video, "BitRate", "Bit rate");
    clearCanonicalSeedField(video, "StreamSize", "Stream size");
    refreshCanonicalCompatibilitySnapshot(video);
    std::erase_if(video->Fields, [](const Field& f) { return f.Name == "Bit rate" || f.Name == "Stream size"; });
    return;
  }
  const bool dvd = in.titleVOB || in.menuVOB;
  auto sized = [](const Stream& s) {
    for (std::string_view key : {"StreamSize", "Source_StreamSize", "StreamSize_Encoded"})
      if (canonicalSeedValue(s, key).has_value()) return true;
    return false;
  };
  for (const Stream& s : state.streams) {
    if (s.Kind == "Menu" || (dvd && s.Kind == "Text")) continue;
    // One stream of unknown size would have its bytes counted as container overhead, so no
    // remainder is given at all. Menus, and text in DVD files, are exempt.
    if (!sized(s)) return;
  }
  const int64_t sum = sumCanonicalStreamSizes(state.streams);
  // A sum of zero, or one that reaches the file size, leaves no meaningful remainder.
  if (sum > 0 && sum < state.analysisSize) {
    if (std::optional<std::string> rest = remainingStreamSizeValue(state.analysisSize, sum))
      facts.SetSame("StreamSize", *rest);
  }
}

}  // namespace

Status runMPEGPSPass(analysisState& state) {
  psPassInput in;
  const dvdVOBKind vob = dvdVOBKindOf(state.path);
  in.titleVOB = vob == dvdVOBKind::Title;
  in.menuVOB = vob == dvdVOBKind::Menu;
  mpegps::psParseResult r = parseMPEGPSForPass(state, in);
  // No program stream found is not an error: the state stays as it was.
  if (!r.found) return {};
  state.info = r.info;
  state.streams = std::move(r.streams);
  // The DVD rules for title and menu VOB streams, before the General values read them.
  applyDVDVOBRules(vob, state.streams, state.info);

  canonicalStructuredFacts facts;
  const double duration = state.info.DurationSeconds;
  if (duration > 0) {
    const double d = double(roundedPSPass(duration * 1000)) / 1000;
    // A duration under half a millisecond rounds to zero, which must not become a divisor.
    if (d > 0) {
      facts.Set("Duration", std::to_string(roundedPSPass(d * 1000)), formatJSONSeconds(d));
      facts.SetSame("OverallBitRate", std::to_string(roundedPSPass(double(state.analysisSize) * 8 / d)));
    }
  }
  const bool dvd = in.titleVOB || in.menuVOB;
  int videos = 0;
  Stream* video = nullptr;
  std::string frameCount;
  std::string library;
  int64_t textAllowance = 0;
  int64_t audioSum = 0;
  bool audioRated = true;
  for (Stream& s : state.streams) {
    if ((duration > 0 && duration < 1) || s.Kind == "Menu") s.canonicalPolicy.SkipStreamOrder = true;
    if (s.Kind == "Video") {
      // Points into state.streams, so the vector must not grow or be reordered before the estimate
      // and the size facts have used it.
      if (videos++ == 0) video = &s;
      // With several videos the last frame count found wins, whereas the library below is taken
      // from the first stream that names one.
      if (std::string fc = psPassSeed(s, "FrameCount"); !fc.empty()) frameCount = fc;
      if (library.empty()) {
        std::string_view lib = canonicalSeedValue(s, "Encoded_Library").value_or("");
        // The prefix is eleven characters long with its closing blank.
        if (lib.starts_with("encoded by ")) lib.remove_prefix(11);
        library = std::string(lib);
      }
    } else if (s.Kind == "Text" && !dvd) {
      const std::optional<double> rate = psPassSeedNumber(s, "BitRate");
      // A text stream without a rate is allowed 1,000 b/s in the estimate.
      textAllowance += rate && *rate > 0 ? roundedPSPass(*rate) : 1000;
    } else if (s.Kind == "Audio") {
      if (const std::optional<double> rate = psPassSeedNumber(s, "BitRate"); rate && *rate >= 1) {
        audioSum += roundedPSPass(*rate);
      } else {
        audioRated = false;
      }
    }
  }
  if (!frameCount.empty()) facts.SetSame("FrameCount", frameCount);
  if (!library.empty()) {
    mergeGeneralTextFields(state.general, {{"Writing library", library}});
    facts.SetSame("Encoded_Library", library);
  }
  // A second video, or one audio stream without a rate, would leave the share of the first video
  // unknown.
  if (videos == 1 && audioRated) {
    estimateVideoRate(state, in, facts, video, audioSum, textAllowance, parseInt(frameCount).value_or(0));
  }
  streamSizeFacts(state, in, facts, videos > 0 ? video : nullptr);
  facts.ApplyToStream(&state.general);
  return {};
}

}  // namespace pomex::darodirar::analyser
