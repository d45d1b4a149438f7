// The MP4/QuickTime pass: the box-level records of ParseMP4 become one report stream per track,
// with a few samples read for the codec facts the boxes do not carry, and the General values.
#include "darodirar/analyser/mp4_pass.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/container/mp4/mp4.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_format.h"
#include "darodirar/analyser/container/mp4/mp4_frames.h"
#include "darodirar/analyser/container/mp4/mp4_probe.h"
#include "darodirar/analyser/container/mp4/mp4_timing.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/writing_application.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/analyser/x264_application.h"

namespace pomex::darodirar::analyser {

namespace {

// Tracks whose duration or edit runs past the movie header by more than this set the movie's.
constexpr double kMP4MovieDurationSlack = 0.5;
// Half a millisecond: an edit that differs from the media duration by less is taken as the same
// length.
constexpr double kMP4EditDurationSlack = 0.0005;
// An AC-3 track this close to the movie takes the movie's duration.
constexpr double kMP4AC3DurationSlack = 0.05;
// Caps the buffer for the first AC-3 sample at 64 KiB, whatever size the sample table states.
constexpr size_t kMP4FirstAC3FrameBytes = 65536;
// A relative tolerance: a measured 2,080,000 bit/s is 4 percent off a target of 2,000,000 and
// counts as a match.
constexpr double kMP4X264BitRateTolerance = 0.05;
// Opus sampling counts are worked out at 48 kHz, whatever rate the track states.
constexpr double kMP4OpusSampleRate = 48000;

std::string mp4PassDecimal(int64_t v) { return Sprintf("%d", v); }
std::string mp4PassShortest(double v) { return FormatFloat(v, 'f', -1, 64); }

// Returns the first match. An absent label and an empty value look the same to the caller;
// mp4PassHasField tells them apart.
std::string mp4PassFieldValue(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

bool mp4PassHasField(const std::vector<Field>& fields, std::string_view label) {
  return std::ranges::any_of(fields, [&](const Field& f) { return f.Name == label; });
}

// The first value for a label wins, so the order of the steps decides which source is kept. Steps
// whose value has to replace an earlier one call setFieldValue instead.
void mp4PassAddField(std::vector<Field>& fields, std::string_view label, std::string_view value) {
  if (!mp4PassHasField(fields, label)) fields.push_back({std::string(label), std::string(value)});
}

std::string formatMP4AudioFrameRate(int spf, double fps) {
  if (spf <= 0 || !(fps > 0)) return "";
  return Sprintf("%.3f FPS (%d SPF)", fps, spf);
}

// One track on its way to a stream.
struct mp4PassTrack {
  // The track is held by reference, so the MP4Info it belongs to must outlive this object.
  mp4PassTrack(const MP4Track& tr, uint64_t index) : track(tr), id(index), b(newCanonicalStreamBuilder(tr.Kind)) {}

  const MP4Track& track;
  uint64_t id;  // the track's index in the movie, which keys its frame probe
  canonicalStreamBuilder b;
  // Collected by the steps and applied to the builder near the end of mp4PassRunTrack. Later steps
  // also read it to see what is already known.
  mp4StructuredFacts facts;
  std::vector<Field> work;  // the labels decided on so far; the report text comes from b
  // Meaningful once hasExtra is set. The AC-3 steps create it, mp4PassExtraMembers appends to it,
  // and mp4PassRunTrack writes the final form.
  structuredNode extra;
  bool hasExtra = false;
  bool bamtech = false;
  double t = 0;  // presentation duration
  double q = 0;  // source duration, 0 when the sample table agrees
  // Set by mp4PassDurations as an average, then replaced by mp4PassVideoFrameRate when that step
  // finds a better video rate.
  double w = 0;  // bit rate
  std::string library;
  std::string settings;
};

// What the pass keeps across tracks.
struct mp4PassFile {
  explicit mp4PassFile(analysisState& s) : state(s) {}

  analysisState& state;
  frameSink sink;  // the codec probes of every track
  // Set by mp4PassGeneral, which has to run before the tracks because mp4PassTiming compares
  // against it.
  double generalDuration = 0;
  std::string application;
  // Result of the scan of the file itself, used for a track whose own samples give no encoder
  // text.
  x264Info fileX264;
  // Set once an AVC track has written encoder text, so later tracks do not repeat it.
  bool x264Written = false;
  // Set by the first AVC track that gets to the comparison, whether or not a target rate is found.
  bool x264RateDone = false;
  // The first video track with samples and a duration sets this, and General takes its FrameCount
  // from it.
  std::string firstVideoFrameCount;
};

// Needs p.t and p.q from mp4PassTiming and leaves the average rate in p.w for the size and
// frame-rate steps. Without a positive duration nothing is written and p.w stays 0.
void mp4PassDurations(mp4PassTrack& p) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  if (!(p.t > 0)) return;
  const double t = p.t;
  const double q = p.q;
  // The sample bytes cover the source duration when it differs from the presented one. With
  // 1,000,000 bytes, q = 10 and t = 8 the rate is 800,000 bit/s, not 1,000,000. BAMTech tracks
  // divide by t.
  const double divisor = q == 0 || p.bamtech ? t : q;
  p.w = tr.SampleBytes == 0 ? 0 : static_cast<double>(tr.SampleBytes) * 8 / divisor;

  addStreamDuration(p.work, t);
  p.facts.Set("Duration", formatJSONSeconds(t));
  // The builder is filled with milliseconds beside the display text, then the structured value is
  // overridden in seconds: 12.5 s goes in as 12500 first.
  b.Fill("Duration", mp4PassShortest(t * 1000), "Duration", formatDuration(t));
  b.OverrideStructured("Duration", formatJSONSeconds(t));

  int64_t last = 0;
  if (tr.SampleDelta != 0 && tr.LastSampleDelta != 0 && tr.Timescale != 0 && tr.SampleDelta != tr.LastSampleDelta) {
    // Both deltas become double before the subtraction, so a shorter last sample gives a negative
    // result. At a timescale of 48000, a last delta of 512 against 1024 is -10.67 ms, rounded to
    // -11.
    last = roundHalfAway((static_cast<double>(tr.LastSampleDelta) - static_cast<double>(tr.SampleDelta)) * 1000 /
                         tr.Timescale);
  }
  if (q > 0) {
    mp4PassAddField(p.work, "Source duration", formatDuration(q));
    p.facts.Set("Source_Duration", formatJSONSeconds(q));
    b.Fill("Source_Duration", mp4PassShortest(q * 1000), "Source duration", formatDuration(q));
    b.OverrideStructured("Source_Duration", formatJSONSeconds(q));
    // Zero here means equal deltas, a missing figure or a difference that rounds away, and then no
    // last-frame entry is written.
    if (last != 0) {
      const std::string text = mp4PassDecimal(last) + " ms";
      const std::string seconds = formatJSONSeconds(static_cast<double>(last) / 1000);
      mp4PassAddField(p.work, "Source_Duration_LastFrame", text);
      p.facts.Set("Source_Duration_LastFrame", seconds);
      b.Fill("Source_Duration_LastFrame", mp4PassDecimal(last), "Source_Duration_LastFrame", text);
      b.OverrideStructured("Source_Duration_LastFrame", seconds);
    }
  }
  if (p.bamtech) {
    if (last != 0) {
      const std::string seconds = formatJSONSeconds(static_cast<double>(last) / 1000);
      p.facts.Set("Duration_LastFrame", seconds);
      b.Fill("Duration_LastFrame", mp4PassDecimal(last), "Duration_LastFrame/String", mp4PassDecimal(last) + "ms");
      b.OverrideStructured("Duration_LastFrame", seconds);
    } else if (tr.LastSampleDelta < tr.SampleDelta) {
      p.facts.Set("Duration_LastFrame", "-0.000");
      b.DirectStructured("Duration_LastFrame", "-0.000");
    }
  }
  // A rate from the track's own fields or seed takes precedence; the computed average just fills
  // the gap.
  if (p.w > 0 && mp4PassFieldValue(p.work, "Bit rate").empty() && p.facts.Get("BitRate").empty()) {
    if (tr.Kind != "Video") {
      mp4PassAddField(p.work, "Bit rate mode", "Variable");
      b.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
    }
    addStreamBitrate(p.work, p.w);
    // Video and text rates are rounded while other kinds are cut down: 127999.6 gives 128000 for
    // video and 127999 for audio.
    const int64_t value =
        tr.Kind == "Video" || tr.Kind == "Text" ? roundHalfAway(p.w) : static_cast<int64_t>(std::floor(p.w));
    p.facts.Set("BitRate", mp4PassDecimal(value));
    b.Fill("BitRate", mp4PassDecimal(value), "Bit rate", formatBitrate(p.w));
  }
}

// The measured AAC rate replaces a stored one that is missing or looks like a nominal figure.
void mp4PassAACBitRate(mp4PassTrack& p, int64_t size) {
  const MP4Track& tr = p.track;
  if (tr.Kind != "Audio" || !strings::Contains(mp4PassFieldValue(p.work, "Format"), "AAC")) return;
  // size is the presented size that mp4PassStreamSize settled on, so it is divided by the media
  // duration and not by the source duration.
  if (!(tr.DurationSeconds > 0) || size <= 0) return;
  const double r = static_cast<double>(size) * 8 / tr.DurationSeconds;
  const std::optional<int64_t> c = parseInt(p.facts.Get("BitRate"));
  // A stored rate that already equals the rounded measurement stays, even where the floored value
  // would differ by one.
  if (c && *c == roundHalfAway(r)) return;
  // A stored 127000 is a multiple of 1000 but not of 8000, so it is replaced. Both 128000 and
  // 127532 are kept, unless the track is BAMTech.
  const bool replace = !c || *c < 1 || (*c % 1000 == 0 && *c % 8000 != 0) || p.bamtech;
  const auto floored = static_cast<int64_t>(std::floor(r));
  if (!replace || floored <= 0) return;
  p.facts.Set("BitRate", mp4PassDecimal(floored));
  setFieldValue(p.work, "Bit rate", formatBitrate(static_cast<double>(floored)));
  p.b.ReplaceText("Bit rate", formatBitrate(static_cast<double>(floored)));
  p.b.DirectStructured("BitRate", mp4PassDecimal(floored));
}

// Works out s, the bytes of the presented part, and v, the number of frames in it. When no source
// duration differs, s is simply all the sample bytes and v stays 0.
void mp4PassStreamSize(mp4PassTrack& p, int64_t statusSize) {
  const MP4Track& tr = p.track;
  if (tr.SampleBytes == 0) return;
  const double bytes = static_cast<double>(tr.SampleBytes);
  const double t = p.t;
  const double q = p.q;
  int64_t s = static_cast<int64_t>(tr.SampleBytes);
  double v = 0;
  const bool counted = tr.SampleDelta != 0 && tr.SampleCount != 0 && tr.Timescale != 0;
  if (q > 0 && t > 0) {
    if (p.bamtech) {
      // BAMTech tracks keep all their bytes and samples, whatever the source duration says.
      v = static_cast<double>(tr.SampleCount);
    } else if (tr.Kind == "Audio" && counted) {
      // Frames that fit into the presentation: 10 s at a timescale of 48000 with 1024 ticks per
      // sample is 468.75, rounded to 469. With 470 samples stored, k is 1.
      v = t * tr.Timescale / tr.SampleDelta;
      const int64_t k = static_cast<int64_t>(tr.SampleCount) - roundHalfAway(v);
      // The k surplus samples lie at the end, so their exact sizes are subtracted when the
      // recorded tail reaches back that far. Otherwise the size is scaled by t / q.
      if (k > 0 && tr.SampleSizeTail.size() >= static_cast<size_t>(k)) {
        uint64_t sum = 0;
        for (size_t i = tr.SampleSizeTail.size() - static_cast<size_t>(k); i < tr.SampleSizeTail.size(); ++i) {
          sum += tr.SampleSizeTail[i];
        }
        // The comparison keeps the unsigned subtraction from reaching zero or wrapping; if the
        // tail accounts for all the bytes, the full total stands.
        s = sum < tr.SampleBytes ? static_cast<int64_t>(tr.SampleBytes - sum) : static_cast<int64_t>(tr.SampleBytes);
      } else {
        s = roundHalfAway(t * bytes / q);
      }
    } else if (tr.Kind == "Audio") {
      s = roundHalfAway(t * bytes / q);
    } else if (counted) {
      v = t * tr.Timescale / tr.SampleDelta;
      // Scales the bytes by the share of frames presented: 240 of 250 frames keep 96 percent. When
      // at least as many frames are presented as stored, the full size stays.
      if (roundHalfAway(v) < static_cast<int64_t>(tr.SampleCount)) {
        if (v > 0) {
          s = roundHalfAway(bytes * v / static_cast<double>(tr.SampleCount));
        } else if (p.w > 0) {
          s = roundHalfAway(t * p.w * 0.125);
        }
      }
    } else if (p.w > 0) {
      // Without usable sample-table figures the size follows from time and rate, with 0.125
      // turning bits into bytes: 10 s at 800,000 bit/s is 1,000,000 bytes.
      s = roundHalfAway(t * p.w * 0.125);
    }
  }
  const std::string sizeText = formatStreamSize(s, statusSize);
  if (!sizeText.empty()) mp4PassAddField(p.work, "Stream size", sizeText);
  if (s > 0) {
    p.facts.Set("StreamSize", mp4PassDecimal(s));
    p.b.Fill("StreamSize", mp4PassDecimal(s), "Stream size", sizeText);
  }
  // Has to wait until s is final, since the measured AAC rate is derived from it.
  mp4PassAACBitRate(p, s);
  if (q > 0) {
    const std::string source = formatStreamSize(static_cast<int64_t>(tr.SampleBytes), statusSize);
    mp4PassAddField(p.work, "Source stream size", source);
    p.facts.Set("Source_StreamSize", mp4PassDecimal(static_cast<int64_t>(tr.SampleBytes)));
    p.b.Fill("Source_StreamSize", mp4PassDecimal(static_cast<int64_t>(tr.SampleBytes)), "Source stream size", source);
    if (tr.Kind == "Audio") {
      // FrameCount is the presented number of frames, and Source_FrameCount below is the number
      // stored in the sample table.
      if (v > 0) {
        p.facts.Set("FrameCount", mp4PassDecimal(roundHalfAway(v)));
        p.b.Structured("FrameCount", mp4PassDecimal(roundHalfAway(v)));
      }
      if (tr.SampleCount != 0) {
        p.facts.Set("Source_FrameCount", mp4PassDecimal(static_cast<int64_t>(tr.SampleCount)));
        p.b.Structured("Source_FrameCount", mp4PassDecimal(static_cast<int64_t>(tr.SampleCount)));
      }
    }
  } else if (tr.Kind == "Audio" && tr.SampleCount != 0 && p.facts.Get("FrameCount").empty()) {
    p.facts.Set("FrameCount", mp4PassDecimal(static_cast<int64_t>(tr.SampleCount)));
    p.b.Structured("FrameCount", mp4PassDecimal(static_cast<int64_t>(tr.SampleCount)));
  }
}

// Runs after mp4PassStreamSize, so a rate found here affects the pixel figures but not the size
// already written.
void mp4PassVideoFrameRate(mp4PassTrack& p, mp4PassFile& file) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  if (tr.Kind != "Video" || tr.SampleCount == 0 || !(p.t > 0)) return;
  const std::string mode = tr.VariableDeltas ? "Variable" : "Constant";
  mp4PassAddField(p.work, "Frame rate mode", mode);
  b.Fill("FrameRate_Mode", mode, "Frame rate mode", mode);
  const double f = mp4FrameRate(tr, p.t);
  if (f > 0) {
    const mp4FrameRateRatio ratio = rationalizeMP4FrameRate(tr, f);
    // A denominator below 2 means there is no fraction to show, so the rate is formatted as a
    // plain number; otherwise the text carries the ratio.
    const std::string text =
        ratio.den < 2 ? formatFrameRate(f)
                      : formatFrameRateRatio(static_cast<uint32_t>(ratio.num), static_cast<uint32_t>(ratio.den));
    mp4PassAddField(p.work, "Frame rate", text);
    b.Fill("FrameRate", formatJSONFloat(f), "Frame rate", text);
    if (ratio.num > 0 && ratio.den > 0) {
      b.Structured("FrameRate_Num", mp4PassDecimal(ratio.num));
      b.Structured("FrameRate_Den", mp4PassDecimal(ratio.den));
    }
    const double rate = mp4VideoBitRate(tr, f);
    // The rate worked out from the samples replaces an earlier one, except for a track marked CBR.
    // Text, structured value and p.w change together so that later steps see a single figure.
    if (rate > 0 && p.facts.Get("BitRate_Mode") != "CBR") {
      p.facts.Set("BitRate", mp4PassDecimal(roundHalfAway(rate)));
      setFieldValue(p.work, "Bit rate", formatBitrate(rate));
      b.ReplaceText("Bit rate", formatBitrate(rate));
      b.DirectStructured("BitRate", mp4PassDecimal(roundHalfAway(rate)));
      p.w = rate;
    }
    if (tr.VariableDeltas && tr.Timescale != 0) {
      // The longest sample gives the lowest rate: at a timescale of 90000, a maximum delta of 3750
      // means a minimum of 24 fps. A delta of 0 is skipped, which also avoids dividing by it.
      for (const auto& [key, delta] :
           {std::pair<std::string_view, uint32_t>{"FrameRate_Minimum", tr.MaximumSampleDelta},
            {"FrameRate_Maximum", tr.MinimumSampleDelta}}) {
        if (delta == 0) continue;
        const double bound = static_cast<double>(tr.Timescale) / delta;
        b.Structured(key, formatJSONFloat(bound));
        b.Text(std::string(key) + "/String", Sprintf("%.3f fps", bound));
      }
    }
  }
  if (tr.Width != 0 && tr.Height != 0 && tr.SampleBytes != 0) {
    // When p.w is 0 the plain average over the presented time stands in for it.
    const double rate = p.w > 0 ? p.w : 8 * static_cast<double>(tr.SampleBytes) / p.t;
    const std::string bpf = formatBitsPerPixelFrame(tr.Width, tr.Height, rate, f);
    if (!bpf.empty()) {
      mp4PassAddField(p.work, "Bits/(Pixel*Frame)", bpf);
      b.ReplaceText("Bits/(Pixel*Frame)", bpf);
    }
  }
  // The count comes straight from the sample table, so it is written even when no frame rate could
  // be worked out.
  const std::string frames = mp4PassDecimal(static_cast<int64_t>(tr.SampleCount));
  p.facts.Set("FrameCount", frames);
  b.Structured("FrameCount", frames);
  if (file.firstVideoFrameCount.empty()) file.firstVideoFrameCount = frames;
}

void mp4PassTextAndPicture(mp4PassTrack& p) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  if (tr.Kind == "Text" && tr.SampleCount != 0 && p.t > 0) {
    b.Structured("FrameCount", mp4PassDecimal(static_cast<int64_t>(tr.SampleCount)));
    // Samples per second of presentation: 300 samples over 600 s give 0.5.
    const double f = static_cast<double>(tr.SampleCount) / p.t;
    if (f > 0) b.Fill("FrameRate", formatJSONFloat(f), "Frame rate", formatFrameRate(f));
    // Events_Total counts the samples that hold text, while FrameCount above also includes the
    // empty ones.
    if (tr.nonEmptySampleCount != 0) {
      const std::string events = mp4PassDecimal(static_cast<int64_t>(tr.nonEmptySampleCount));
      b.Fill("Events_Total", events, "Events_Total", events);
    }
    b.Fill("Forced", "No", "Forced", "No");
  }
  if (tr.Width != 0) {
    b.Fill("Width", mp4PassDecimal(static_cast<int64_t>(tr.Width)), "Width",
           formatPixels(static_cast<int64_t>(tr.Width)));
  }
  if (tr.Height != 0) {
    b.Fill("Height", mp4PassDecimal(static_cast<int64_t>(tr.Height)), "Height",
           formatPixels(static_cast<int64_t>(tr.Height)));
  }
  const std::string ratio = mp4PassFieldValue(p.work, "Display aspect ratio");
  // The structured ratio is parsed back from the display text when the seed brought none, so a
  // stored value is not replaced.
  if (!ratio.empty() && p.facts.Get("DisplayAspectRatio").empty()) {
    if (std::optional<double> value = parseRatioFloat(ratio)) {
      b.Fill("DisplayAspectRatio", formatJSONFloat(*value), "Display aspect ratio", ratio);
    }
  }
}

// The first AC-3 frame of the track, read at its first chunk.
Status mp4PassFirstAC3Frame(mp4PassTrack& p, mediaFile& file, int64_t statusSize) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  if (tr.Kind != "Audio" || mp4PassFieldValue(p.work, "Codec ID") != "ac-3") return {};
  // An offset of 0 counts as no known chunk, and one at or past the end of the file has nothing to
  // read.
  if (tr.FirstChunkOff == 0 || tr.FirstChunkOff >= static_cast<uint64_t>(statusSize)) return {};
  if (tr.SampleSizeHead.empty() || tr.SampleSizeHead[0] == 0) return {};
  std::vector<uint8_t> data(std::min<size_t>(tr.SampleSizeHead[0], kMP4FirstAC3FrameBytes));
  auto got = file.ReadAt(tr.FirstChunkOff, data);
  if (!got) {
    // A failed read just leaves the track without these facts, but a cancellation must stop the
    // pass.
    POMEX_RETURN_IF_ERROR(file.Ctx().Check());
    return {};
  }
  // Cut to the bytes received, so the parser does not take the zero filling for frame data.
  data.resize(*got);
  const ac3FrameResult frame = parseAC3Frame(data);
  if (!frame.ok) return {};
  const ac3Info& info = frame.info;
  if (info.channels != 0) {
    setFieldValue(p.work, "Channel(s)", formatChannels(info.channels));
    b.Fill("Channels", mp4PassDecimal(static_cast<int64_t>(info.channels)), "Channel(s)",
           formatChannels(info.channels));
  }
  if (!info.layout.empty()) {
    setFieldValue(p.work, "Channel layout", info.layout);
    b.Fill("ChannelLayout", info.layout, "Channel layout", info.layout);
  }
  if (info.sampleRate > 0) {
    setFieldValue(p.work, "Sampling rate", formatSampleRate(info.sampleRate));
    b.Fill("SamplingRate", mp4PassDecimal(roundHalfAway(info.sampleRate)), "Sampling rate",
           formatSampleRate(info.sampleRate));
  }
  if (info.frameRate > 0 && info.spf > 0) {
    const std::string text = formatMP4AudioFrameRate(info.spf, info.frameRate);
    setFieldValue(p.work, "Frame rate", text);
    b.Fill("FrameRate", formatJSONFloat(info.frameRate), "Frame rate", text);
  }
  const std::string commercial = ac3CommercialName("AC-3", false);
  setFieldValue(p.work, "Commercial name", commercial);
  b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
  if (std::string kind = ac3ServiceKindCode(info.bsmod); !kind.empty()) p.facts.Set("ServiceKind", kind);
  p.facts.Set("Format_Settings_Endianness", "Big");
  b.Structured("Format_Settings_Endianness", "Big");
  if (info.spf > 0) {
    p.facts.Set("SamplesPerFrame", mp4PassDecimal(info.spf));
    b.Structured("SamplesPerFrame", mp4PassDecimal(info.spf));
  }
  if (info.frameRate > 0) {
    p.facts.Set("FrameRate", formatJSONFloat(info.frameRate));
    // Replaces the value that the fill above stored, and leaves the display text with its samples
    // per frame.
    b.OverrideStructured("FrameRate", formatJSONFloat(info.frameRate));
    const std::optional<double> duration = parseDecimalFloat(p.facts.Get("Duration"));
    if (duration && *duration > 0) {
      // Counts follow from duration and frame rate: 10 s at 31.25 fps is 312.5, rounded to 313
      // frames, and at 1536 samples each that makes 480,768 samples.
      const int64_t n = roundHalfAway(*duration * info.frameRate);
      if (n > 0) {
        p.facts.Set("FrameCount", mp4PassDecimal(n));
        b.OverrideStructured("FrameCount", mp4PassDecimal(n));
        if (info.spf > 0) {
          p.facts.Set("SamplingCount", mp4PassDecimal(n * info.spf));
          b.Structured("SamplingCount", mp4PassDecimal(n * info.spf));
        }
      }
    }
  }
  ac3ExtraOptions header_only;
  // One frame has been parsed at this point, so the extra fields are limited to what its header
  // gives.
  header_only.headerOnly = true;
  const std::vector<jsonKV> members = ac3ExtraFields(info, ac3ExtraStatsOf(info), header_only);
  if (!members.empty()) {
    p.extra = structuredObjectFromKVs(members);
    p.hasExtra = true;
    b.OverrideStructuredNode("extra", p.extra);
  }
  return {};
}

// Feeds samples to the shared sink and writes what the codec probes found. It runs after
// mp4PassIdentity, which creates p.facts, and before mp4PassX264, which uses the library and
// settings chosen here.
void mp4PassProbes(mp4PassTrack& p, mp4PassFile& file) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  mediaFile* media = file.state.file;
  if (const audioFrameProbe* audio = feedMP4AudioTrack(media, tr, p.id, file.sink)) {
    const mp4AC3Probe probe = mp4AC3Facts(audio);
    if (probe.found) {
      // Replaces the node from mp4PassFirstAC3Frame when the probe has found an AC-3 stream.
      p.extra = applyMP4AC3Probe(&b, &p.facts, tr.Format, probe.info);
      p.hasExtra = true;
      if (p.t > 0 && probe.info.sampleRate > 0) {
        // The time is rounded to milliseconds before it is multiplied, by the same formula as in
        // mp4PassSamplingCount.
        const std::string count = mp4PassDecimal(
            roundHalfAway(static_cast<double>(roundHalfAway(p.t * 1000)) * probe.info.sampleRate / 1000));
        p.facts.Set("SamplingCount", count);
        b.OverrideStructured("SamplingCount", count);
      }
    }
  }
  const videoFrameProbe* video = feedMP4VideoTrack(media, tr, p.id, file.sink);
  if (tr.Kind == "Video" && tr.Format == "HEVC") applyMP4HEVCProbe(&b, mp4HEVCFacts(video, tr), tr);
  // The text found in the file is the default. An AVC track's own samples then override library
  // and settings separately, so one can come from the samples and the other from the file.
  p.library = file.fileX264.library;
  p.settings = file.fileX264.settings;
  if (tr.Kind == "Video" && tr.Format == "AVC") {
    const mp4AVCProbe avc = mp4AVCFacts(video);
    if (!avc.library.empty()) p.library = avc.library;
    if (!avc.settings.empty()) p.settings = avc.settings;
    if (std::string code = avc.timeCode; !code.empty()) {
      // The separator before the frame number becomes a semicolon, the usual mark of drop-frame
      // time code: "00:00:10:05" turns into "00:00:10;05". The size test keeps the index inside
      // the string.
      if (p.bamtech && code.size() > 2) code[code.size() - 3] = ';';
      mp4PassAddField(p.work, "Time code of first frame", code);
      b.Fill("TimeCode_FirstFrame", code, "Time code of first frame", code);
    }
    if (const std::string gop = formatH264GOPSetting({avc.gopM, avc.gopN, avc.gopKnown}); !gop.empty()) {
      mp4PassAddField(p.work, "Format settings, GOP", gop);
      b.Fill("Format_Settings_GOP", gop, "Format settings, GOP", gop);
    }
  }
  if (tr.Kind == "Audio" && (tr.sampleEntryType == "Opus" || tr.sampleEntryType == "opus")) {
    b.Fill("Duration_FirstFrame", "0.001", "Duration_FirstFrame/String", "1ms");
  }
  // Group 0 means in MP4 that the track has no stated alternatives, so neither the group nor the
  // Default flag is reported here.
  if (tr.AlternateGroup != 0) {
    const std::string group = mp4PassDecimal(tr.AlternateGroup);
    mp4PassAddField(p.work, "Alternate group", group);
    b.Fill("AlternateGroup", group, "Alternate group", group);
    if (tr.Kind != "Video") {
      const std::string yes = tr.Default ? "Yes" : "No";
      mp4PassAddField(p.work, "Default", yes);
      b.Fill("Default", yes, "Default", yes);
    }
  }
}

// Does two things once per file: it writes the encoder text, and it compares the measured rate
// with the target in the x264 settings. Each has its own flag, since a track without encoder text
// uses up the second but not the first.
void mp4PassX264(mp4PassTrack& p, mp4PassFile& file) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  if (tr.Kind != "Video" || mp4PassFieldValue(p.work, "Format") != "AVC") return;
  // A track with neither library nor settings leaves the flag clear, so a later AVC track can
  // still supply them.
  if (!file.x264Written && (!p.library.empty() || !p.settings.empty())) {
    file.x264Written = true;
    if (const std::string& lib = p.library; !lib.empty()) {
      mp4PassAddField(p.work, "Writing library", lib);
      const std::string e = dashedEncoderLibrary(lib, "x264");
      b.Fill("Encoded_Library", e, "Writing library", lib);
      if (const textPair split = splitEncodedLibrary(e); !split.First.empty()) {
        b.Structured("Encoded_Library_Name", split.First);
        b.Structured("Encoded_Library_Version", split.Second);
      }
      if (p.settings.empty() && strings::Contains(lib, "Encoder")) p.facts.Set("Encoded_Library_Name", lib);
    }
    if (!p.settings.empty()) {
      mp4PassAddField(p.work, "Encoding settings", p.settings);
      b.Fill("Encoded_Library_Settings", p.settings, "Encoding settings", p.settings);
    }
  }
  // The attempt is spent before its outcome is known, so a second AVC track is not compared even
  // when this one has no target.
  if (file.x264RateDone) return;
  file.x264RateDone = true;
  // The settings may be in the track's own fields instead of the probe result.
  const std::string settings = p.settings.empty() ? mp4PassFieldValue(p.work, "Encoding settings") : p.settings;
  const x264BitrateResult br = findX264Bitrate(settings);
  const std::optional<double> c = parseDecimalFloat(p.facts.Get("BitRate"));
  // Both rates must be known and positive, which also keeps the division below from dividing by
  // zero.
  if (!br.Found || !(br.BitsPerSecond > 0) || !c || !(*c > 0)) return;
  const std::string target = mp4PassDecimal(roundHalfAway(br.BitsPerSecond));
  // Within 5 percent the target becomes the bit rate: 2,080,000 against 2,000,000 is replaced. At
  // 2,200,000 the measured rate stays and the target is reported as nominal.
  if (std::abs(*c - br.BitsPerSecond) / br.BitsPerSecond < kMP4X264BitRateTolerance) {
    p.facts.Set("BitRate", target);
    b.ReplaceText("Bit rate", formatBitrate(br.BitsPerSecond));
    b.OverrideStructured("BitRate", target);
    // Bits per pixel were worked out from the earlier rate, so they are computed again to agree
    // with the new one.
    const double fps = tr.SampleCount != 0 && p.t > 0 ? static_cast<double>(tr.SampleCount) / p.t : 0;
    const std::string bpf = formatBitsPerPixelFrame(tr.Width, tr.Height, br.BitsPerSecond, fps);
    if (!bpf.empty()) b.ReplaceText("Bits/(Pixel*Frame)", bpf);
  } else {
    p.facts.Set("BitRate_Nominal", target);
    b.Fill("BitRate_Nominal", target, "Nominal bit rate", formatBitrate(br.BitsPerSecond));
  }
}

std::string mp4PassSamplingCount(double t, double rate) {
  return mp4PassDecimal(roundHalfAway(static_cast<double>(roundHalfAway(t * 1000)) * rate / 1000));
}

void mp4PassAudioFacts(mp4PassTrack& p) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  if (tr.Kind != "Audio") return;
  const std::string channels = p.facts.Get("Channels");
  // Positions are derived from the channel count when the track states neither positions nor an
  // original channel count.
  if (!channels.empty() && p.facts.Get("ChannelPositions").empty() && p.facts.Get("Channels_Original").empty()) {
    if (std::string positions = channelPositionsFromCount(channels); !positions.empty()) {
      p.facts.Set("ChannelPositions", positions);
    }
  }
  if (tr.sampleEntryType == "ac-3" || tr.sampleEntryType == "ec-3") {
    // Structured values use the short code while the display text spells the mode out. For these
    // two types it is set without looking at an earlier mode.
    p.facts.Set("BitRate_Mode", "CBR");
    b.Fill("BitRate_Mode", "CBR", "Bit rate mode", "Constant");
  } else if (tr.sampleEntryType == "Opus" || tr.sampleEntryType == "opus") {
    p.facts.Set("BitRate_Mode", "VBR");
    b.Fill("BitRate_Mode", "VBR", "Bit rate mode", "Variable");
    // Uses the fixed 48 kHz rate, so 10 s give 480,000 samples.
    if (p.t > 0) p.facts.Set("SamplingCount", mp4PassDecimal(roundHalfAway(p.t * kMP4OpusSampleRate)));
  }
  if (strings::EqualFold(splitAACFormat(tr.Format).First, "AAC")) {
    // 1024 is the usual AAC frame length and is used as the default; a value from the seed stays.
    if (p.facts.Get("SamplesPerFrame").empty()) p.facts.Set("SamplesPerFrame", "1024");
    const std::optional<double> rate = parseDecimalFloat(p.facts.Get("SamplingRate"));
    if (p.t > 0 && rate && *rate > 0) {
      const std::string count = mp4PassSamplingCount(p.t, *rate);
      p.facts.Set("SamplingCount", count);
      // Replaces a count from the seed, so that it matches the presented duration chosen in
      // mp4PassTiming.
      b.OverrideStructured("SamplingCount", count);
    }
  }
}

// Gathers the container facts that have no field of their own. It runs after both AC-3 steps,
// because it appends to the node they may have made.
void mp4PassExtraMembers(mp4PassTrack& p, const mp4PassFile& file) {
  const MP4Track& tr = p.track;
  std::vector<jsonKV> members;
  const bool gpacVideo = tr.Kind == "Video" && file.application.size() > 4 && file.application.starts_with("GPAC-");
  // Both durations must be known and differ; a missing one does not count as a difference.
  const bool distinct =
      tr.mediaDurationTicks != 0 && tr.sampleDurationTicks != 0 && tr.mediaDurationTicks != tr.sampleDurationTicks;
  if (tr.DurationSeconds > 0 && (distinct || gpacVideo)) {
    members.push_back({"mdhd_Duration", mp4PassDecimal(mp4RoundedDurationMilliseconds(tr.DurationSeconds)), false});
  }
  if (tr.Kind == "Video" && !tr.chapterTrackRefs.empty()) {
    // A track may refer to several chapter tracks, and the first one is reported.
    members.push_back({"Menus", mp4PassDecimal(tr.chapterTrackRefs.front()), false});
  }
  // The configuration box accompanies other members and does not create an extra node by itself.
  if (tr.Kind == "Video" && !members.empty()) {
    const std::string box = tr.hasDolbyVision ? "hvcC+dvvC" : mp4PassFieldValue(p.work, "Codec configuration box");
    if (!box.empty()) members.push_back({"CodecConfigurationBox", box, false});
  }
  if (members.empty()) return;
  const structuredNode added = structuredObjectFromKVs(members);
  // Appending keeps the AC-3 members; without such an object the new node is taken as a whole.
  if (p.hasExtra && p.extra.Kind == structuredNodeObject) {
    p.extra.Object.insert(p.extra.Object.end(), added.Object.begin(), added.Object.end());
  } else {
    p.extra = added;
  }
  p.hasExtra = true;
}

// Sets up the builder, the work list and p.facts, so the steps that read or write facts have to
// follow it. The timing step before it touches neither.
void mp4PassIdentity(mp4PassTrack& p) {
  const MP4Track& tr = p.track;
  canonicalStreamBuilder& b = p.b;
  if (tr.ID != 0) {
    const std::string id = mp4PassDecimal(tr.ID);
    mp4PassAddField(p.work, "ID", id);
    b.Fill("ID", id, "ID", id);
  }
  if (!tr.Format.empty()) {
    mp4PassAddField(p.work, "Format", tr.Format);
    // The builder gets the base format as the structured value and the rest as additional
    // features, while the display text keeps the full name.
    const textPair split = splitAACFormat(tr.Format);
    b.Fill("Format", split.First, "Format", tr.Format);
    if (!split.Second.empty()) b.Structured("Format_AdditionalFeatures", split.Second);
  }
  // The track title is preferred over the handler name. The stock handler names below are not
  // reported as titles.
  std::string title(strings::TrimSpace(tr.trackTitle.empty() ? tr.HandlerName : tr.trackTitle));
  static constexpr std::string_view kDefaultHandlers[] = {"SoundHandler", "VideoHandler", "MetaHandler",
                                                          "SubtitleHandler"};
  if (!title.empty() && std::ranges::find(kDefaultHandlers, title) == std::end(kDefaultHandlers)) {
    mp4PassAddField(p.work, "Title", title);
    b.Fill("Title", title, "Title", title);
  }
  std::string code;
  if (!tr.LanguageCode.empty()) {
    // Normalised outside the name check, because the code is written further down even when no
    // display name exists for it.
    code = normalizeLanguageCode(tr.LanguageCode);
    if (const std::string name = formatLanguage(code); !name.empty()) {
      mp4PassAddField(p.work, "Language", name);
      b.Fill("Language", code, "Language", name);
    }
  }
  if (tr.Kind == "Text" && !tr.sampleEntryType.empty()) {
    b.Fill("CodecID", tr.sampleEntryType, "Codec ID", tr.sampleEntryType);
    if (!tr.HandlerType.empty()) b.Fill("MuxingMode", tr.HandlerType, "Muxing mode", tr.HandlerType);
  }
  if (!tr.canonicalSeed.empty()) b.ImportCanonicalSeed(tr.canonicalSeed);
  // Labels added above keep their value, so a parser field named ID, Format or Language does not
  // replace them.
  for (const Field& f : tr.Fields) mp4PassAddField(p.work, f.Name, f.Value);
  // Replaces p.facts as a whole, so a fact set earlier in the track's run would be lost.
  p.facts = newMP4StructuredFacts(tr.canonicalSeed);
  if (tr.Kind == "Video") {
    p.facts.Set("Rotation", "0.000");
    b.Structured("Rotation", "0.000");
  }
  if (const std::string created = formatMP4UTCTime(tr.CreationTime); !created.empty()) {
    mp4PassAddField(p.work, "Encoded date", created);
    b.Fill("Encoded_Date", created, "Encoded date", created);
    // The tagged date is reported alongside a valid encoded date and not without one.
    if (const std::string tagged = formatMP4UTCTime(tr.ModificationTime); !tagged.empty()) {
      mp4PassAddField(p.work, "Tagged date", tagged);
      b.Fill("Tagged_Date", tagged, "Tagged date", tagged);
    }
  }
  if (!code.empty()) {
    // Set after the seed has been imported, so the normalised code takes the place of the seed's.
    p.facts.Set("Language", code);
    b.OverrideStructured("Language", code);
  }
}

// The track's presentation and source durations.
void mp4PassTiming(mp4PassTrack& p, double generalDuration) {
  const MP4Track& tr = p.track;
  double t = mp4PresentationDurationSeconds(tr);
  // The edit list decides the duration when it differs noticeably from the media and the track
  // states no duration of its own.
  if (tr.EditDuration > 0 && tr.DurationSeconds > 0 &&
      std::abs(tr.EditDuration - tr.DurationSeconds) > kMP4EditDurationSlack && tr.trackDurationTicks == 0) {
    t = tr.EditDuration;
  }
  if (p.bamtech) {
    if (tr.Kind == "Audio") {
      // BAMTech audio takes the movie's duration, whatever its own edit and media durations are.
      t = generalDuration;
    } else if (tr.trackDurationTicks == 0) {
      t = tr.DurationSeconds;
    }
  }
  // An AC-3 track of 59.98 s in a movie of 60.00 s is within the slack and is reported as 60.00 s.
  if (tr.Kind == "Audio" && (tr.sampleEntryType == "ac-3" || tr.sampleEntryType == "ec-3") && generalDuration > 0 &&
      std::abs(generalDuration - t) < kMP4AC3DurationSlack) {
    t = generalDuration;
  }
  p.t = t;
  p.q = 0;
  // A source duration is reported when the edit does not skip into the media and the sample table
  // disagrees: 480,480 ticks at a timescale of 48000 are 10.01 s. Otherwise q stays 0, which later
  // steps read as no difference.
  if (tr.EditMediaTime < 1 && mp4HasDistinctSampleDuration(tr) && tr.sampleDurationTicks != 0 && tr.Timescale != 0) {
    p.q = static_cast<double>(tr.sampleDurationTicks) / tr.Timescale;
  }
}

// Runs the steps in the order their results depend on: timing gives t and q, identity creates the
// facts, durations give w, and sizes and rates build on those. Changing the order changes which
// value wins.
Status mp4PassRunTrack(const MP4Track& tr, uint64_t index, mp4PassFile& file) {
  analysisState& state = file.state;
  // Chapter tracks become a menu stream directly and skip the media steps.
  if (tr.Kind == "Menu") {
    state.streams.push_back(buildMP4ChapterMenu(state.file, tr));
    return {};
  }
  mp4PassTrack p(tr, index);
  p.bamtech = tr.HandlerName.starts_with("BAMTech ");
  mp4PassTiming(p, file.generalDuration);
  mp4PassIdentity(p);
  mp4PassDurations(p);
  mp4PassStreamSize(p, state.statusSize);
  mp4PassVideoFrameRate(p, file);
  mp4PassTextAndPicture(p);
  POMEX_RETURN_IF_ERROR(mp4PassFirstAC3Frame(p, *state.file, state.statusSize));
  mp4PassProbes(p, file);
  // The probes return no status, so a cancellation during their reads is picked up here, before a
  // partial stream is added.
  POMEX_RETURN_IF_ERROR(state.file->Ctx().Check());
  mp4PassX264(p, file);
  mp4PassAudioFacts(p);
  mp4PassExtraMembers(p, file);
  // Applied once the steps are done, so facts they corrected along the way go out in their last
  // form.
  p.facts.Apply(&p.b);
  // Written again after the AC-3 step's own write, because the probes and the extra members may
  // have changed the node since.
  if (p.hasExtra) p.b.OverrideStructuredNode("extra", p.extra);
  state.streams.push_back(p.b.Snapshot(false, false, false, false));
  return {};
}

// Fills the General facts and the values the track steps need from mp4PassFile: the movie
// duration, the writing application and the x264 text.
Status mp4PassGeneral(mp4PassFile& file, const MP4Info& info) {
  analysisState& state = file.state;
  canonicalStructuredFacts& facts = state.facts;
  double d = info.Container.DurationSeconds;
  for (const MP4Track& tr : info.Tracks) {
    // The comparison uses the running maximum. With a header of 60.0 s, a track of 60.4 s changes
    // nothing and one of 61.0 s raises the duration to 61.0.
    if (tr.DurationSeconds > d + kMP4MovieDurationSlack) d = tr.DurationSeconds;
    if (tr.EditDuration > d + kMP4MovieDurationSlack) d = tr.EditDuration;
  }
  state.info = info.Container;
  state.info.DurationSeconds = d;
  file.generalDuration = d;

  for (const Field& f : info.General) {
    if (f.Name == "Album") {
      facts.SetSame("Album", f.Value);
    } else if (f.Name == "Title") {
      facts.SetSame("Title", f.Value);
      // One title serves both the Title and the Movie field.
      facts.SetSame("Movie", f.Value);
    } else if (f.Name == "Comment") {
      facts.SetSame("Comment", f.Value);
    } else if (f.Name == "Writing application") {
      // Kept in full, because mp4PassExtraMembers looks for its prefix later.
      file.application = f.Value;
      const writingApplicationParts parts = splitWritingApplication(f.Value);
      // DVDFab is split into name and version whenever it has a version; other writers follow the
      // shared rule.
      if ((parts.Name == "DVDFab" && !parts.Version.empty()) ||
          exposeWritingApplicationComponents(parts.Name, parts.Version)) {
        facts.SetSame("Encoded_Application_Name", parts.Name);
        facts.SetSame("Encoded_Application_Version", parts.Version);
      }
    }
    // Each General field is merged into the display text, including those that no branch above
    // handles.
    mergeGeneralTextFields(state.general, {f});
  }
  if (const std::string created = formatMP4UTCTime(info.MovieCreationTime); !created.empty()) {
    mergeGeneralTextFields(state.general, {{"Encoded date", created}});
    if (const std::string tagged = formatMP4UTCTime(info.MovieModificationTime); !tagged.empty()) {
      mergeGeneralTextFields(state.general, {{"Tagged date", tagged}});
    }
  }
  if (d > 0) facts.Set("Duration", mp4PassDecimal(roundHalfAway(d * 1000)), formatJSONSeconds(d));
  if (std::optional<std::string> rate = overallBitRateValue(state.statusSize, d))
    facts.SetSame("OverallBitRate", *rate);

  // The parser's walk counted the top-level boxes already when it went through them all.
  auto sizes = info.topLevelWalked ? Result<std::optional<mp4TopLevelSizesResult>>(info.topLevel)
                                   : mp4TopLevelSizes(*state.file, state.statusSize);
  if (!sizes) return Unexpected(sizes.error());
  // The sizes may be absent without an error, and the layout facts are then left out.
  if (*sizes) {
    facts.SetSame("HeaderSize", mp4PassDecimal((*sizes)->header));
    facts.SetSame("DataSize", mp4PassDecimal((*sizes)->data));
    facts.SetSame("FooterSize", mp4PassDecimal((*sizes)->footer));
    facts.SetSame("IsStreamable", (*sizes)->moovFirst ? "Yes" : "No");
  }
  // Only an AVC track takes the writer's text from the file.
  const bool avc =
      std::ranges::any_of(info.Tracks, [](const MP4Track& t) { return t.Kind == "Video" && t.Format == "AVC"; });
  if (!avc) return {};
  auto x264 = scanX264Info(*state.file, state.head);
  if (!x264) return Unexpected(x264.error());
  // Kept for the whole file; mp4PassProbes gives it to each track as the starting value.
  file.fileX264 = std::move(*x264);
  return {};
}

void mp4PassChapters(analysisState& state, const MP4Info& info) {
  if (info.Chapters.empty()) return;
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Menu");
  std::vector<jsonKV> members;
  for (const mp4Chapter& c : info.Chapters) {
    const auto ms = static_cast<int64_t>(c.startMs);
    b.Text(formatMP4ChapterTimeText(ms), c.title);
    // The key is the time with an underscore in front, and members follow the order of the chapter
    // list.
    members.push_back({"_" + formatMP4ChapterTimeKey(ms), c.title, false});
  }
  b.StructuredNode("extra", structuredObjectFromKVs(members));
  state.streams.push_back(b.Snapshot(true, true, false, false));
}

}  // namespace

// The start of the file, read once: the x264 scan reads it whole in any case, and the box
// headers, a moov before the media and the first samples the probes read mostly lie in it.
Status mp4HoldFileStart(analysisState& state) {
  mediaFile& file = *state.file;
  if (state.statusSize <= 0) return {};
  // A file shorter than the scan window is held whole.
  const size_t n = static_cast<size_t>(std::min<int64_t>(state.statusSize, kX264ScanWindowBytes));
  // Reuses the head already in memory, so the read below fetches just the part after it.
  std::vector<uint8_t> start(state.head.begin(), state.head.begin() + std::min(n, state.head.size()));
  {
    // Charges the remaining bytes to the x264 head window, so they do not use up the limit of the
    // window that was open before.
    readWindowScope scope(file, kX264HeadWindow);
    if (n > start.size()) {
      auto rest = file.ReadWindow(start.size(), n - start.size());
      // ReadWindow reports a cancellation this way; an ordinary read error just makes the copy
      // shorter, and reads past it go on in the file.
      if (!rest) return Unexpected(rest.error());
      start.insert(start.end(), rest->begin(), rest->end());
    }
  }
  // The copy starts at offset 0 and reads served from it count toward no window, so the parser,
  // the scan and the probes can share it.
  file.Hold(0, std::move(start));
  return {};
}

Status runMP4Pass(analysisState& state) {
  POMEX_RETURN_IF_ERROR(mp4HoldFileStart(state));
  auto parsed = ParseMP4(*state.file, state.statusSize);
  // Three outcomes: a parse error is passed on, an empty result counts as success and adds
  // nothing, and a parsed movie is applied.
  Status done = !parsed ? Status(Unexpected(parsed.error())) : *parsed ? applyMP4Result(state, **parsed) : Status{};
  // Releases the copy whether the parse and the pass succeeded or not. That is why the status is
  // stored first and returned afterwards.
  state.file->Hold(0, {});
  return done;
}

// General comes first because the tracks need its duration and encoder text. The totals come last
// because they are taken from the finished streams. An error in between leaves the streams added
// so far in the state.
Status applyMP4Result(analysisState& state, const MP4Info& info) {
  mp4PassFile file(state);
  POMEX_RETURN_IF_ERROR(mp4PassGeneral(file, info));
  for (size_t i = 0; i < info.Tracks.size(); ++i) POMEX_RETURN_IF_ERROR(mp4PassRunTrack(info.Tracks[i], i, file));
  mp4PassChapters(state, info);

  canonicalStructuredFacts& facts = state.facts;
  for (const Stream& s : state.streams) {
    // One variable stream is enough to make the overall mode VBR; both the short code and the long
    // word are recognised.
    const std::string mode = canonicalSeedValue(s, "BitRate_Mode").value_or("");
    if (mode == "VBR" || mode == "Variable") {
      facts.SetSame("OverallBitRate_Mode", "VBR");
      break;
    }
  }
  if (!file.firstVideoFrameCount.empty()) facts.SetSame("FrameCount", file.firstVideoFrameCount);
  // Computed once the track and chapter streams are in place, so that the rest is what their
  // summed sizes leave of the file size.
  if (std::optional<std::string> rest =
          remainingStreamSizeValue(state.statusSize, sumCanonicalStreamSizes(state.streams))) {
    facts.SetSame("StreamSize", *rest);
  }
  facts.ApplyToStream(&state.general);

  if (!info.UnknownUserMetadata.empty()) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder("General");
    // Starts from the General seed that ApplyToStream has just updated, so the extra node is added
    // to those values. Run before that call, it would import the earlier seed.
    b.ImportCanonicalSeed(state.general.canonicalSeed);
    b.StructuredNode("extra", structuredObjectFromKVs(info.UnknownUserMetadata));
    state.general.canonicalSeed = b.Snapshot(false, false, false, false).canonicalSeed;
  }
  return {};
}

}  // namespace pomex::darodirar::analyser
