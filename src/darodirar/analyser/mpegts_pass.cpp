// The transport-stream and BDAV passes: the parser's results become the General values, and a
// few stream values that only the whole file (or the numbered set) settles are corrected.
#include <cmath>
#include <optional>

#include "base/format.h"
#include "darodirar/analyser/bitrate_mode.h"
#include "darodirar/analyser/container/mpegts/ts_finalize.h"
#include "darodirar/analyser/general.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/analyser/x264_application.h"

namespace pomex::darodirar::analyser {

namespace {

int64_t roundedTS(double v) { return static_cast<int64_t>(std::llround(v)); }

// A missing seed comes back as an empty string, so callers test empty() and do not tell an absent
// value from an empty one.
std::string seedOf(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or(""); }

std::string textOf(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields)
    if (f.Name == label) return f.Value;
  return {};
}

std::optional<double> seedNumber(const Stream& s, std::string_view key) { return parseFloatValue(seedOf(s, key)); }

// Duration is stored twice, as milliseconds and as seconds text with nine decimals. If the
// conversion to milliseconds gives nothing, the facts keep whatever Duration they already had.
void setExactDuration(canonicalStructuredFacts& facts, double seconds) {
  const std::string t = Sprintf("%.9f", seconds);
  if (std::optional<std::string> ms = decimalSecondsToMilliseconds(t)) facts.Set("Duration", *ms, t);
}

// Sets no rate when overallBitRateValue returns nothing. The passes call this without checking the
// duration first, so it may be zero here.
void setSizeRate(canonicalStructuredFacts& facts, int64_t size, double seconds) {
  if (std::optional<std::string> rate = overallBitRateValue(size, seconds)) facts.SetSame("OverallBitRate", *rate);
}

void appendExtra(Stream* general, const structuredNode& extra) {
  appendCanonicalSeedObjectMembers(general, "extra", extra.Object);
}

// A damaged stream says where its packet grid was lost, as a conformance warning of General.
void appendSyncLossWarning(analysisState& state, const mpegts::tsParseResult& r) {
  // A stream that never lost its grid gets neither the text fields nor the JSON warning.
  if (r.resyncs < 1) return;
  const std::string gaps = r.resyncs == 1 ? "1 gap" : Sprintf("%d gaps", r.resyncs);
  // With a first loss at byte 1880 and 376 bytes skipped over two resyncs this reads "Packet sync
  // lost at byte 1880: 376 bytes passed over in 2 gaps".
  const std::string sentence =
      Sprintf("Packet sync lost at byte %d: %d bytes passed over in %s", r.firstSyncLoss, r.resyncSkippedBytes, gaps);
  // The same sentence goes to the text fields here and to the JSON extra object below, so both
  // forms must change together.
  mergeGeneralTextFields(state.general, {{"Conformance warnings", "Yes"}, {" General compliance", sentence}});
  structuredNode warning{structuredNodeObject, {}, {}, {}};
  warning.Object.push_back({"GeneralCompliance", stringNode(sentence)});
  structuredNode warnings{structuredNodeArray, {}, {}, {}};
  warnings.Array.push_back(std::move(warning));
  appendCanonicalSeedObjectMembers(&state.general, "extra", {{"ConformanceWarnings", std::move(warnings)}});
}

// Runs the parser over the state's file; false when it could not read the file.
bool parseInto(analysisState& state, bool bdav, mpegts::tsParseResult* out) {
  const double speed = state.options.ParseSpeed;
  *out = bdav ? mpegts::ParseBDAV(*state.file, state.statusSize, speed)
              : mpegts::ParseMPEGTS(*state.file, state.statusSize, speed);
  // This check comes before the state is touched, so a failed parse leaves its info, streams and
  // General as they were.
  if (!out->ok) return false;
  // These are copies, because the callers still read the general fields of the result after this
  // returns.
  state.info = out->info;
  state.streams = out->streams;
  appendSyncLossWarning(state, *out);
  return true;
}

}  // namespace

// Facts are gathered first and written to General in one step near the end, so a later Set for the
// same key replaces an earlier one. A file the parser cannot read returns a default Status and
// adds nothing to the state.
Status runMPEGTSPass(analysisState& state) {
  mpegts::tsParseResult r;
  if (!parseInto(state, false, &r)) return {};
  Stream& general = state.general;
  canonicalStructuredFacts facts;
  // With a last path present, the size comes from analysisSize, the total that the rate and
  // remainder below also use.
  if (!state.lastPath.empty()) facts.SetSame("FileSize", std::to_string(state.analysisSize));
  mergeGeneralTextFields(general, r.general);
  // Title fills Movie first, then a Movie text of its own takes that place, and Movie fills Title
  // only if Title is still empty. Title "A" with Movie "B" keeps both; Movie "B" alone gives "B"
  // for both.
  if (std::string title = textOf(general, "Title"); !title.empty()) {
    facts.SetSame("Title", title);
    facts.SetSame("Movie", title);
  }
  if (std::string movie = textOf(general, "Movie"); !movie.empty()) {
    facts.SetSame("Movie", movie);
    if (facts.Canonical("Title").empty()) facts.SetSame("Title", movie);
  }
  if (std::string rating = textOf(general, "Law rating"); !rating.empty()) facts.SetSame("LawRating", rating);
  if (std::string id = extractLeadingNumber(textOf(general, "ID")); !id.empty()) facts.SetSame("ID", id);
  const ContainerInfo& info = state.info;
  if (info.DurationSeconds > 0) setExactDuration(facts, info.DurationSeconds);
  setSizeRate(facts, state.analysisSize, info.DurationSeconds);
  // When the parser gives both limits, their midpoint replaces the rate just computed from the
  // size, so this must follow setSizeRate. Limits of 9,000,000 and 10,000,000 give 9,500,000.
  const bool range = info.OverallBitRateMin > 0 && info.OverallBitRateMax > 0;
  if (range)
    facts.SetSame("OverallBitRate", std::to_string(roundedTS((info.OverallBitRateMin + info.OverallBitRateMax) * 0.5)));

  // This points into state.streams, so the vector must not grow or be reordered while it is in
  // use.
  Stream* mpeg2 = nullptr;
  for (Stream& s : state.streams) {
    if (s.Kind == "Video" && textOf(s, "Format") == "MPEG Video") {
      mpeg2 = &s;
      break;
    }
  }
  if (mpeg2 != nullptr) {
    std::optional<double> rate = seedNumber(*mpeg2, "FrameRate");
    if (rate && *rate > 0) facts.SetSame("FrameRate", formatJSONFloat(*rate));
    if (std::string fc = seedOf(*mpeg2, "FrameCount"); !fc.empty()) facts.SetSame("FrameCount", fc);
    // A size the stream already has is kept. Otherwise it is rate / 8 times the playing time,
    // frames / frame rate: 4,000,000 b/s with 250 frames at 25 fps gives 4,000,000 * 0.125 * 250 /
    // 25 = 5,000,000 bytes.
    if (seedOf(*mpeg2, "StreamSize").empty()) {
      std::optional<int64_t> br = parseInt(seedOf(*mpeg2, "BitRate"));
      std::optional<int64_t> fc = parseInt(seedOf(*mpeg2, "FrameCount"));
      if (br && fc && rate && *br > 0 && *fc > 0 && *rate > 0) {
        const int64_t ss = roundedTS(double(*br) * 0.125 * double(*fc) / *rate);
        if (ss > 0) {
          replaceCanonicalSeedFill(mpeg2, "StreamSize", std::to_string(ss), "Stream size",
                                   formatStreamSize(ss, state.analysisSize));
        }
      }
    }
    // General's StreamSize is what the video and audio sizes leave of the file. Sizes of other
    // kinds are not subtracted and so stay in the remainder. The sum comes after the fill above so
    // that it includes the new video size.
    int64_t sum = 0;
    for (const Stream& s : state.streams) {
      if (s.Kind != "Video" && s.Kind != "Audio") continue;
      if (std::optional<int64_t> v = parseInt(seedOf(s, "StreamSize")); v && *v > 0) sum += *v;
    }
    // A sum of zero, or one that reaches the file size, leaves no meaningful remainder, so General
    // gets no StreamSize here.
    if (sum > 0 && sum < state.analysisSize) facts.SetSame("StreamSize", std::to_string(state.analysisSize - sum));
  }
  // Values the MPEG Video branch left empty come from the first video stream of whatever format.
  // The loop stops at that stream even if it lacks them too, so values from two videos are not
  // mixed.
  if (facts.Canonical("FrameCount").empty() || facts.Canonical("FrameRate").empty()) {
    for (const Stream& s : state.streams) {
      if (s.Kind != "Video") continue;
      if (facts.Canonical("FrameRate").empty())
        if (std::string v = seedOf(s, "FrameRate"); !v.empty()) facts.SetSame("FrameRate", v);
      if (facts.Canonical("FrameCount").empty())
        if (std::string v = seedOf(s, "FrameCount"); !v.empty()) facts.SetSame("FrameCount", v);
      break;
    }
  }
  facts.ApplyToStream(&general);
  if (range) {
    appendExtra(&general,
                overallBitRatePrecisionExtra(roundedTS(info.OverallBitRateMin), roundedTS(info.OverallBitRateMax)));
  }
  // The scan has read the encoder's text from the stream itself: no second read of the file.
  for (const Stream& s : state.streams) {
    if (s.Kind != "Video" || textOf(s, "Format") != "AVC") continue;
    const std::string settings = textOf(s, "Encoding settings");
    // The first AVC video decides. Unless it has both a library and settings, the loop ends and
    // the read of the file below is used, as it is when there is no AVC video.
    if (textOf(s, "Writing library").empty() || settings.empty()) break;
    applyX264Values(&state.streams, "", settings, true);
    return {};
  }
  return applyX264Info(*state.file, &state.streams, true);
}

namespace {

// The second parse of a numbered set's last file: its duration and first video's facts.
struct lastPieceTiming {
  // Holds the last file's own duration and bit rate limits, which applyLastPiece puts in place of
  // those from the first parse.
  ContainerInfo info;
  std::string videoDuration;  // seconds text
  std::string videoFrameCount;
  // Becomes true only after a parse that succeeded with a positive duration, so users may divide
  // by info.DurationSeconds.
  bool ok = false;
};

// Each failure returns early with ok still false. lastSize is written before the parse, so it can
// be set even then; it counts only together with ok.
lastPieceTiming parseLastPiece(const analysisState& state, int64_t* lastSize) {
  lastPieceTiming out;
  auto opened = mediaFile::Open(state.lastPath, state.file->Ctx());
  if (!opened) return out;
  auto size = opened->Size();
  if (!size) return out;
  *lastSize = *size;
  mpegts::tsParseResult r = mpegts::ParseBDAV(*opened, *size, state.options.ParseSpeed);
  if (!r.ok || r.info.DurationSeconds <= 0) return out;
  out.info = r.info;
  for (const Stream& s : r.streams) {
    if (s.Kind != "Video") continue;
    out.videoDuration = projectedCanonicalSeedValue(s, "Duration").value_or("");
    out.videoFrameCount = seedOf(s, "FrameCount");
    break;
  }
  out.ok = true;
  return out;
}

// duration and extra are both inputs and outputs: on success the caller goes on with the last
// file's duration and, where its limits allow, a new precision range. On failure both keep the
// values of the first parse.
void applyLastPiece(analysisState& state, canonicalStructuredFacts& facts, double* duration,
                    std::optional<structuredNode>* extra) {
  int64_t lastSize = 0;
  lastPieceTiming last = parseLastPiece(state, &lastSize);
  if (last.ok) {
    *duration = last.info.DurationSeconds;
    setExactDuration(facts, *duration);
    const ContainerInfo& i2 = last.info;
    if (lastSize > 0 && lastSize < state.analysisSize && i2.OverallBitRateMin > 0 && i2.OverallBitRateMax > 0) {
      const int64_t a = roundedTS((i2.OverallBitRateMin + i2.OverallBitRateMax) * 0.5);
      // The last file's midpoint rate is raised by the bytes of the other files spread over its
      // duration. With a = 9,600,000, 20,000,000 other bytes and 10 s, b = 9,600,000 + 16,000,000
      // = 25,600,000.
      const int64_t b = roundedTS(double(a) + double(state.analysisSize - lastSize) * 8 / *duration);
      facts.SetSame("OverallBitRate", std::to_string(b));
      int64_t texts = 0;
      for (const Stream& s : state.streams) texts += s.Kind == "Text";
      // Half the width of the precision range, taken from a and not from b. For a = 9,600,000 it
      // is 1,000 without text streams, so b = 25,600,000 gives 25,599,000 to 25,601,000; two text
      // streams widen it to 9,600,000 / 1,920 = 5,000.
      const double g = double(a) / (texts == 0 ? 9600.0 : double(texts) * 960.0);
      *extra = overallBitRatePrecisionExtra(static_cast<int64_t>(std::ceil(double(b) - g)),
                                            static_cast<int64_t>(std::ceil(g + double(b))));
    } else {
      setSizeRate(facts, state.analysisSize, *duration);
    }
    const std::string secs = formatJSONSeconds(*duration);
    const std::string ms = std::to_string(roundedTS(*duration * 1000));
    for (Stream& s : state.streams) {
      // Text streams lose the duration and frame count of the first parse, since no values from
      // the last file replace them.
      if (s.Kind == "Text") {
        clearCanonicalSeedJSONField(&s, "Duration");
        clearCanonicalSeedField(&s, "FrameCount", "");
      } else if (s.Kind == "Audio" || s.Kind == "Video") {
        std::optional<std::string> vms =
            last.videoDuration.empty() ? std::nullopt : decimalSecondsToMilliseconds(last.videoDuration);
        // Video prefers the last file's own video duration. If that text does not convert to
        // milliseconds, the stream keeps its present duration and does not fall back to the
        // container's.
        if (s.Kind == "Video" && !last.videoDuration.empty()) {
          if (vms)
            replaceCanonicalSeedProjection(&s, "Duration", *vms, last.videoDuration, "Duration", textOf(s, "Duration"));
        } else {
          replaceCanonicalSeedProjection(&s, "Duration", ms, secs, "Duration", textOf(s, "Duration"));
        }
        if (s.Kind == "Audio") {
          // The old frame count no longer matches the new duration, so it is dropped, while the
          // sample count is worked out again: 10 s at 48,000 Hz gives 480,000.
          clearCanonicalSeedField(&s, "FrameCount", "");
          std::optional<double> rate = seedNumber(s, "SamplingRate");
          if (rate && *rate > 0 && roundedTS(*duration * *rate) > 0) {
            replaceCanonicalSeedFill(&s, "SamplingCount", std::to_string(roundedTS(*duration * *rate)), "", "");
          }
        }
        if (s.Kind == "Video" && !last.videoFrameCount.empty()) {
          replaceCanonicalSeedFill(&s, "FrameCount", last.videoFrameCount, "", "");
        }
      }
    }
  }
  // This runs even when the last file could not be read, then with the unchanged duration. Size is
  // rate times milliseconds / 8000: 640,000 b/s over 10,000 ms gives 800,000 bytes. Streams
  // without a usable rate are passed over.
  for (Stream& s : state.streams) {
    if (s.Kind != "Audio") continue;
    std::optional<double> br = seedNumber(s, "BitRate");
    const int64_t ms = roundedTS(*duration * 1000);
    if (!br || *br < 1 || *duration <= 0 || ms <= 0) continue;
    if (int64_t v = roundedTS(*br * double(ms) / 8000); v > 0) {
      replaceCanonicalSeedFill(&s, "StreamSize", std::to_string(v), "Stream size", textOf(s, "Stream size"));
    }
  }
}

// Turns zero and negative values into no value, so callers can divide by the result or fall back
// to another key.
std::optional<double> positiveSeed(const Stream& s, std::string_view key) {
  std::optional<double> v = seedNumber(s, key);
  if (v && *v > 0) return v;
  return std::nullopt;
}

}  // namespace

// The order matters: the first parse sets duration and rate, applyLastPiece may replace them for a
// set, and the sizing below then works from the final values. A file that cannot be read returns a
// default Status.
Status runBDAVPass(analysisState& state) {
  mpegts::tsParseResult r;
  if (!parseInto(state, true, &r)) return {};
  Stream& general = state.general;
  canonicalStructuredFacts facts;
  if (!state.lastPath.empty()) facts.SetSame("FileSize", std::to_string(state.analysisSize));
  mergeGeneralTextFields(general, r.general);
  facts.SetSame("ID", "0");
  const ContainerInfo& info = state.info;
  double duration = info.DurationSeconds;
  if (duration > 0) setExactDuration(facts, duration);
  int64_t videos = 0, audios = 0, texts = 0;
  bool pcm = false, hevc = false;
  for (const Stream& s : state.streams) {
    videos += s.Kind == "Video";
    audios += s.Kind == "Audio";
    texts += s.Kind == "Text";
    pcm = pcm || (s.Kind == "Audio" && textOf(s, "Format") == "PCM");
    hevc = hevc || (s.Kind == "Video" && textOf(s, "Format") == "HEVC");
  }
  facts.SetSame("OverallBitRate_Maximum", bdavOverallBitRateMaximum(state.path, hevc, pcm, videos, audios, texts));
  // Held back until the end because applyLastPiece may replace it; appending it here could leave
  // General with the range of the first parse.
  std::optional<structuredNode> extra;
  if (info.OverallBitRateMin > 0 && info.OverallBitRateMax > 0) {
    facts.SetSame("OverallBitRate", std::to_string(roundedTS((info.OverallBitRateMin + info.OverallBitRateMax) * 0.5)));
    extra = overallBitRatePrecisionExtra(roundedTS(info.OverallBitRateMin), roundedTS(info.OverallBitRateMax));
  } else {
    setSizeRate(facts, state.analysisSize, duration);
  }
  if (!state.lastPath.empty()) applyLastPiece(state, facts, &duration, &extra);

  Stream* video = nullptr;
  for (Stream& s : state.streams) {
    if (s.Kind == "Video") {
      video = &s;
      break;
    }
  }
  // Read after applyLastPiece, which may have given the video the last file's frame count.
  if (video != nullptr)
    if (std::string fc = seedOf(*video, "FrameCount"); !fc.empty()) facts.SetSame("FrameCount", fc);
  int64_t audioSized = 0, audioBytes = 0;
  for (const Stream& s : state.streams) {
    if (s.Kind != "Audio") continue;
    // The encoded size is preferred where there is one, and the plain size is the fallback.
    // audioSized counts the streams that had either, to show below whether audioBytes covers all
    // the audio.
    std::optional<double> v = positiveSeed(s, "StreamSize_Encoded");
    if (!v) v = positiveSeed(s, "StreamSize");
    if (v) {
      ++audioSized;
      audioBytes += roundedTS(*v);
    }
  }
  bool sized = false;
  const std::optional<int64_t> overall = parseInt(facts.Canonical("OverallBitRate"));
  // The estimate needs a positive overall rate, duration and file size, and a size for every audio
  // stream if there are any; otherwise the overhead method further down gets its turn.
  if (video != nullptr && shouldApplyBDAVSizing(textOf(*video, "Format"), audios, audioSized, texts) && overall &&
      *overall > 0 && duration > 0 && state.analysisSize > 0 &&
      (audios == 0 || (audioSized == audios && audioBytes > 0))) {
    // Starts from the overall rate and takes off shares for the container and each other stream.
    // For 30,000,000 b/s and one audio of 640,000: 29,395,000 - (640,000 / 0.98 + 2,000), then *
    // 0.98 - 2,000, gives 28,163,140.
    double v = double(*overall) * 0.98 - 5000;
    bool ok = true;
    for (const Stream& s : state.streams) {
      if (s.Kind == "Audio") {
        std::optional<double> rate = positiveSeed(s, "BitRate_Encoded");
        if (!rate) rate = positiveSeed(s, "BitRate");
        // One audio stream without a rate abandons the whole estimate, while a text stream without
        // one just costs the flat 2,000.
        if (!rate) {
          ok = false;
          break;
        }
        v -= *rate / 0.98 + 2000;
      } else if (s.Kind == "Text") {
        v -= positiveSeed(s, "BitRate").value_or(0) / 0.98 + 2000;
      }
    }
    v = v * 0.98 - 2000;
    if (ok && v >= 10000) {
      std::optional<double> fc = positiveSeed(*video, "FrameCount");
      std::optional<double> fr = positiveSeed(*video, "FrameRate");
      // The video's own frame count and rate give the time when both are known; otherwise the
      // duration rounded to milliseconds is used. At 28,163,140 b/s, 10,000 ms makes 35,203,925
      // bytes.
      const double ms = fc && fr ? *fc * 1000 / *fr : double(roundedTS(duration * 1000));
      const int64_t e = roundedTS(v * 0.125 * ms / 1000);
      if (e > 0) {
        replaceCanonicalSeedFill(video, "StreamSize", std::to_string(e), "Stream size", textOf(*video, "Stream size"));
        int64_t rate = roundedTS(v);
        std::optional<double> nominal = positiveSeed(*video, "BitRate_Nominal");
        std::optional<double> maximum = positiveSeed(*video, "BitRate_Maximum");
        // Equal nominal and maximum rates replace the estimate as the reported bit rate only; the
        // size e still comes from v.
        if (nominal && maximum && *nominal == *maximum) rate = roundedTS(*nominal);
        replaceCanonicalSeedFill(video, "BitRate", std::to_string(rate), "Bit rate", formatBitrate(double(rate)));
        // If video and audio leave less than one byte, sized stays false and the overhead method
        // below may overwrite the video values just written.
        if (state.analysisSize - e - audioBytes >= 1) {
          facts.SetSame("StreamSize", std::to_string(state.analysisSize - e - audioBytes));
          sized = true;
        }
      }
    }
  }
  // Fallback from the parser's counted overhead. It needs at least one audio stream with a size,
  // so a file without audio gets nothing here.
  if (!sized && audioBytes > 0 && audioSized == audios) {
    if (info.OverheadBytes > 0) facts.SetSame("StreamSize", std::to_string(info.OverheadBytes));
    // Video gets what overhead and audio leave: 50,000,000 - 2,000,000 - 3,000,000 = 45,000,000
    // bytes, which over 10 s is 36,000,000 b/s.
    const int64_t w = state.analysisSize - info.OverheadBytes - audioBytes;
    if (video != nullptr && state.analysisSize > 0 && info.OverheadBytes > 0 && w > 0) {
      replaceCanonicalSeedFill(video, "StreamSize", std::to_string(w), "Stream size", textOf(*video, "Stream size"));
      if (duration > 0 && roundedTS(double(w) * 8 / duration) >= 1) {
        const int64_t rate = roundedTS(double(w) * 8 / duration);
        replaceCanonicalSeedFill(video, "BitRate", std::to_string(rate), "Bit rate", formatBitrate(double(rate)));
      }
    }
  }
  if (extra) appendExtra(&general, *extra);
  facts.ApplyToStream(&general);
  // Comes last so that each snapshot is refreshed after all the seed edits above.
  for (Stream& s : state.streams) refreshCanonicalCompatibilitySnapshot(&s);
  return {};
}

}  // namespace pomex::darodirar::analyser
