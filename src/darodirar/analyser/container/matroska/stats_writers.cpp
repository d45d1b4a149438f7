/*
 * Turns byte counts, block counts and times of Matroska tracks into size, duration, frame-count
 * and bit-rate entries of their streams. Block statistics go straight into applyMatroskaStats,
 * which finds them by track number. Statistics tags enter through applyMatroskaTagStats, which
 * finds them by track UID, rebuilds the accepted ones as a block-statistics table, runs that
 * through applyMatroskaStats and then refines the result in two more passes. The order matters,
 * because later steps read the StreamSize, Duration and BitRate that earlier ones stored.
 */
#include "darodirar/analyser/container/matroska/stats_writers.h"

#include <cmath>
#include <cstdio>

#include "base/strings.h"
#include "darodirar/analyser/bitrate_mode.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/analyser/x264_application.h"

namespace pomex::darodirar::analyser {

namespace {

// fmt must hold exactly one floating-point conversion; text past 63 characters is cut.
std::string statsPrintf(const char* fmt, double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, x);
  return buf;
}

void statsFill(Stream* s, std::string_view key, std::string_view value) { replaceCanonicalSeedFill(s, key, value, "", ""); }

// Shortest plain decimal text of a value (no exponent).
std::string plainDecimal(double x) {
  char buf[64];
  // Stops at the first precision whose text reads back as the same double: 41.5 gives 42 at
  // precision 0, which differs, then 41.5 at precision 1.
  for (int prec = 0; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*f", prec, x);
    if (std::strtod(buf, nullptr) == x) return buf;
  }
  return buf;
}

// Either sign is enough, so a track is still recognised by its Codec ID when the Format text does
// not mention AAC.
bool isAAC(const Stream& s) {
  return matroskaStreamDisplay("Format", s).find("AAC") != std::string::npos ||
         matroskaStreamDisplay("Codec ID", s).starts_with("A_AAC");
}

// Rounds to the nearest multiple of 8000, so 127500 becomes 128000. Lower rates pass unchanged, as
// those under 4000 would round to 0.
double aacRounded(double br) { return br >= 8000 ? std::round(br / 8000) * 8000 : br; }

// A missing, unreadable or non-positive Duration gives 0, which the callers take as unknown.
double projectedDurationSeconds(const Stream& s) {
  const std::optional<std::string> v = projectedCanonicalSeedValue(s, "Duration");
  if (!v) return 0;
  const std::optional<double> d = parseDecimalFloat(*v);
  return d && *d > 0 ? *d : 0;
}

// Measures from the earliest start to the latest end, or to the latest start when no later end is
// recorded. A single block without an end therefore gives 0.
double statsDuration(const matroskaTrackStats& st) {
  if (!st.hasTime) return 0;
  int64_t end = st.maxTimeNs;
  if (st.hasEnd && st.maxEndNs > end) end = st.maxEndNs;
  // The span of two signed times can pass the signed range; as unsigned it is exact.
  if (end <= st.minTimeNs) return 0;
  return static_cast<double>(static_cast<uint64_t>(end) - static_cast<uint64_t>(st.minTimeNs)) / 1e9;
}

// Floors below 1000 so that 999.7 reads 999 b/s; rounding would print 1000 b/s.
std::string textBitRate(double br) { return br < 1000 ? statsPrintf("%.0f b/s", std::floor(br)) : formatBitrateSmall(br); }

}  // namespace

double matroskaCanonicalFrameRate(const Stream& s) {
  const auto num = parseDecimalFloat(matroskaStreamScalar("FrameRate_Num", s));
  const auto den = parseDecimalFloat(matroskaStreamScalar("FrameRate_Den", s));
  if (num && den && *num > 0 && *den > 0) return *num / *den;
  const auto fr = parseDecimalFloat(matroskaStreamScalar("FrameRate", s));
  return fr && *fr > 0 ? *fr : 0;
}

// Streams without a track number or an entry in stats stay untouched, and a zero count or size
// skips the steps that need it.
void applyMatroskaStats(std::vector<Stream>* streams, const matroskaTrackStatsMap& stats, int64_t file_size) {
  if (streams == nullptr || stats.empty()) return;
  for (Stream& s : *streams) {
    const uint64_t n = streamTrackNumber(s);
    auto it = stats.find(n);
    if (n == 0 || it == stats.end()) continue;
    const matroskaTrackStats& st = it->second;
    const std::string& kind = s.Kind;
    if (st.dataBytes > 0) {
      replaceCanonicalSeedFill(&s, "StreamSize", std::to_string(st.dataBytes), "Stream size",
                               formatStreamSize(st.dataBytes, file_size));
    }
    const std::string format = matroskaStreamScalar("Format", s);
    if (st.blockCount > 0 && kind == "Audio" && (format == "AC-3" || format == "E-AC-3")) {
      statsFill(&s, "FrameCount", std::to_string(st.blockCount));
    }
    double d = statsDuration(st);
    if (kind == "Video" && st.blockCount > 0) {
      const double f = matroskaCanonicalFrameRate(s);
      if (f > 0) {
        // Without a usable span the length is blocks over frame rate. A span that ends at the last
        // block's start is one frame short: 100 blocks at 25 fps span 3.96 s, which matches 99/25
        // within 2 ms, so the length becomes 100/25 = 4 s.
        if (d <= 0) {
          d = static_cast<double>(st.blockCount) / f;
        } else if (st.blockCount > 1 && std::fabs(d - static_cast<double>(st.blockCount - 1) / f) < 0.002) {
          d = static_cast<double>(st.blockCount) / f;
        }
      }
    }
    if (d > 0) {
      // Video lengths are cut to whole milliseconds; the small addend keeps a product such as
      // 3999.9999999 from dropping to 3999.
      if (kind == "Video") d = std::floor(d * 1000 + 0.000001) / 1000;
      if (kind == "Video" || kind == "Text") {
        replaceCanonicalSeedProjection(&s, "Duration", plainDecimal(d * 1000), statsPrintf("%.9f", d), "Duration",
                                       formatDuration(d));
      } else if (kind == "Audio" && matroskaStreamDisplay("Duration", s).empty() &&
                 !projectedCanonicalSeedValue(s, "Duration")) {
        // Audio gets here only with no Duration shown or stored, so a length the stream already
        // has is kept.
        const std::string t = statsPrintf("%.3f", d);
        if (auto ms = decimalSecondsToMilliseconds(t)) {
          replaceCanonicalSeedProjection(&s, "Duration", *ms, t, "Duration", formatDuration(d));
        }
      }
    }
    // A constant-rate stream keeps the BitRate it has; otherwise the rate is computed anew. The
    // stored Duration is preferred to the measured d: 480000 bytes over 30 s give 128000.
    if (kind == "Audio" && st.dataBytes > 0 &&
        !(streamBitRateMode(s) == "Constant" && canonicalSeedValue(s, "BitRate"))) {
      double dur = projectedDurationSeconds(s);
      if (dur <= 0) dur = matroskaStreamDurationSeconds(s).value_or(0);
      if (dur > 0) {
        auto br = static_cast<int64_t>(std::floor(8 * static_cast<double>(st.dataBytes) / dur + 0.000000001));
        if (isAAC(s) && br >= 8000) br = static_cast<int64_t>(aacRounded(static_cast<double>(br)));
        if (br > 0) statsFill(&s, "BitRate", std::to_string(br));
      }
    }
    if (st.blockCount > 0 && (kind == "Video" || kind == "Text")) {
      statsFill(&s, "FrameCount", std::to_string(st.blockCount));
      if (kind == "Text") statsFill(&s, "ElementCount", std::to_string(st.blockCount));
    }
    if (kind == "Text") {
      if (st.blockCount > 0) replaceCanonicalSeedText(&s, "Count of elements", std::to_string(st.blockCount));
      if (d > 0 && st.blockCount > 0) {
        const double rate = static_cast<double>(st.blockCount) / d;
        replaceCanonicalSeedFill(&s, "FrameRate", statsPrintf("%.3f", rate), "Frame rate",
                                 statsPrintf("%.3f FPS", rate));
      }
      if (d > 0 && st.dataBytes > 0) {
        const double br = static_cast<double>(st.dataBytes) * 8 / d;
        replaceCanonicalSeedFill(&s, "BitRate", std::to_string(static_cast<int64_t>(br)), "Bit rate", textBitRate(br));
      }
    }
    if (kind == "Video") {
      double dur = projectedDurationSeconds(s);
      if (dur <= 0) dur = d;
      bool known = canonicalSeedValue(s, "BitRate").has_value();
      // A nominal rate fills BitRate before one is computed from the size; setting known then
      // skips that computation and Bits/(Pixel*Frame) with it.
      if (!known && !matroskaStreamDisplay("Nominal bit rate", s).empty()) {
        const int64_t nominal = parseInt(matroskaStreamScalar("BitRate_Nominal", s)).value_or(0);
        if (nominal > 0) {
          replaceCanonicalSeedFill(&s, "BitRate", std::to_string(nominal), "Bit rate",
                                   matroskaStreamDisplay("Nominal bit rate", s));
          known = true;
        }
      }
      if (dur > 0 && st.dataBytes > 0 && !known) {
        const double br = static_cast<double>(st.dataBytes) * 8 / dur;
        replaceCanonicalSeedFill(&s, "BitRate", std::to_string(static_cast<int64_t>(br)), "Bit rate", formatBitrate(br));
        const uint64_t w = parsePixels(matroskaStreamScalar("Width", s)).value_or(0);
        const uint64_t h = parsePixels(matroskaStreamScalar("Height", s)).value_or(0);
        const std::string bpf = formatBitsPerPixelFrame(w, h, br, matroskaCanonicalFrameRate(s));
        if (!bpf.empty()) replaceCanonicalSeedText(&s, "Bits/(Pixel*Frame)", bpf);
      }
    }
    // Fallback for audio still without a BitRate after the block above; it divides by d, not by
    // the stored Duration.
    if (kind == "Audio" && d > 0 && st.dataBytes > 0 && !canonicalSeedValue(s, "BitRate")) {
      double br = static_cast<double>(st.dataBytes) * 8 / d;
      if (isAAC(s)) br = aacRounded(br);
      replaceCanonicalSeedFill(&s, "BitRate", std::to_string(static_cast<int64_t>(br)), "Bit rate", formatBitrate(br));
    }
  }
}

// One set shared by the whole process, built on first use. Callers get a mutable reference, so a
// UID inserted here changes later answers of matroskaAACUsesContainerBitRate.
std::set<uint64_t>& matroskaAACContainerBitRateUIDs() {
  static std::set<uint64_t> uids;
  return uids;
}

bool matroskaAACUsesContainerBitRate(const Stream& s) {
  return matroskaAACContainerBitRateUIDs().contains(streamTrackUID(s));
}

// A trusted record with a bare duration counts only if the writing program starts with Lavf, in
// any case. The library is looked up first and the application only when the library is missing or
// empty, so another library name decides against the record whatever the application says.
bool matroskaTagStatsAreAuthoritative(const std::vector<Field>& general, const matroskaTagStats& r) {
  if (!r.trusted) return false;
  if (!r.bareDuration) return true;
  std::string app;
  for (const char* label : {"Writing library", "Writing application"}) {
    for (const Field& f : general) {
      if (f.Name == label && app.empty()) app = f.Value;
    }
    if (!app.empty()) break;
  }
  return strings::ToLower(strings::TrimSpace(app)).starts_with("lavf");
}

// The first pass writes descriptive tags and collects numbers, the second sets durations and
// sample counts, the third settles bit rates. The early return for null streams or empty stats
// leaves tag_frame_counts as it was.
bool applyMatroskaTagStats(std::vector<Stream>* streams, const std::vector<Field>& general,
                           const matroskaTagStatsMap& stats, int64_t file_size, std::vector<bool>* tag_frame_counts) {
  if (streams == nullptr || stats.empty()) return false;
  if (tag_frame_counts != nullptr) tag_frame_counts->assign(streams->size(), false);
  // recordOf returns a reference, so its fallback record must outlive the call.
  static const matroskaTagStats kEmpty;
  auto recordOf = [&](const Stream& s) -> const matroskaTagStats& {
    auto it = stats.find(streamTrackUID(s));
    return it == stats.end() ? kEmpty : it->second;
  };
  matroskaTrackStatsMap table;
  for (size_t i = 0; i < streams->size(); ++i) {
    Stream& s = (*streams)[i];
    if (streamTrackUID(s) == 0) continue;
    const matroskaTagStats& r = recordOf(s);
    // Extras, date and source are written before the authority test below, so they also come from
    // records whose numbers are rejected.
    if (!r.extras.empty()) prependCanonicalSeedObjectMembers(&s, "extra", structuredObjectFromKVs(r.extras).Object);
    if (r.hasEncodedDate && !r.encodedDate.empty()) {
      replaceCanonicalSeedFill(&s, "Encoded_Date", r.encodedDate, "Encoded date", r.encodedDate);
    }
    if (r.hasSource && !r.source.empty()) {
      replaceCanonicalSeedText(&s, "Source", r.source);
      insertCanonicalSeedObjectMembersBefore(&s, "extra", "MD5_Unencoded", {{"Source", stringNode(r.source)}});
    }
    if (r.hasSourceID && r.sourceID > 0) {
      std::string id;
      std::string medium;
      // Up to 65535 the ID is printed whole. Above that only the two low bytes count: 98493 is
      // 0x0180BD, with low byte 189 and next byte 128, and gives 189-128.
      if (r.sourceID <= 65535) {
        id = std::to_string(r.sourceID);
        medium = strings::ToLower(r.source).find("dvd") != std::string::npos ? "DVD-Video" : "Blu-ray";
      } else {
        const int64_t low = r.sourceID & 0xFF;
        const int64_t next = (r.sourceID >> 8) & 0xFF;
        id = std::to_string(low);
        if (low == 189 && next != 0) id += "-" + std::to_string(next);
        medium = "DVD-Video";
      }
      insertCanonicalSeedTextBefore(&s, "Original source medium", medium, {"Source"});
      insertCanonicalSeedTextBefore(&s, "Original source medium ID", id, {"Source"});
      statsFill(&s, "OriginalSourceMedium_ID", id);
      insertCanonicalSeedObjectMembersBefore(&s, "extra", "Source", {{"OriginalSourceMedium", stringNode(medium)}});
    }
    if (!matroskaTagStatsAreAuthoritative(general, r)) continue;
    if (tag_frame_counts != nullptr) (*tag_frame_counts)[i] = r.hasFrameCount && r.frameCount > 0;
    const uint64_t n = streamTrackNumber(s);
    if (n == 0) continue;
    matroskaTrackStats st;
    if (r.hasDataBytes && r.dataBytes > 0) st.dataBytes = r.dataBytes;
    if (r.hasFrameCount && r.frameCount > 0) st.blockCount = r.frameCount;
    // A tagged duration too long for nanoseconds is no time the table can hold.
    if (r.hasDuration && r.durationSeconds > 0) {
      if (const std::optional<int64_t> ns = roundedCount(r.durationSeconds * 1e9)) {
        st.hasTime = true;
        st.maxTimeNs = *ns;
      }
    }
    // Records are found by UID, but the table is keyed by track number, as applyMatroskaStats
    // expects.
    if (st.dataBytes > 0 || st.blockCount > 0 || st.hasTime) table[n] = st;
  }
  if (!table.empty()) applyMatroskaStats(streams, table, file_size);

  // Runs after applyMatroskaStats, which cuts video durations to milliseconds; the tag's finer
  // duration has to be written last to survive.
  for (Stream& s : *streams) {
    if ((s.Kind != "Video" && s.Kind != "Audio") || streamTrackUID(s) == 0) continue;
    const matroskaTagStats& r = recordOf(s);
    if (!matroskaTagStatsAreAuthoritative(general, r)) continue;
    const std::string format = matroskaStreamDisplay("Format", s);
    if ((format == "TrueHD" || format == "Opus" || format.starts_with("AAC") || format.starts_with("DTS")) &&
        r.frameCount > 0) {
      statsFill(&s, "FrameCount", std::to_string(r.frameCount));
    }
    // A tagged duration past what nanoseconds can count is no duration to write (nor to print
    // into t).
    if (!r.hasDuration || r.durationSeconds <= 0 || !fitsCount(r.durationSeconds * 1e9)) continue;
    char t[64];
    if (r.hasWritingDate) {
      std::snprintf(t, sizeof t, "%.3f", r.durationSeconds);
    } else {
      // At least 3 and at most 9 decimals: with a durationPrec of 2, 12.5 s is written as 12.500.
      std::snprintf(t, sizeof t, "%.*f", std::clamp(r.durationPrec, 3, 9), r.durationSeconds);
    }
    if (auto ms = decimalSecondsToMilliseconds(t)) replaceCanonicalSeedProjection(&s, "Duration", *ms, t, "", "");
    const bool opus = format == "Opus";
    if (format == "FLAC" || opus || format.starts_with("AAC")) {
      const int64_t rate = parseInt(matroskaStreamScalar("SamplingRate", s)).value_or(0);
      if (rate <= 0) continue;
      // Samples are rate times seconds: 48000 Hz over 12.5 s gives 600000.
      const double exact = static_cast<double>(rate) * r.durationSeconds;
      if (!fitsCount(exact)) continue;
      const auto n = static_cast<int64_t>(std::nearbyint(exact));
      if (n <= 0) continue;
      statsFill(&s, "SamplingCount", std::to_string(n));
      if (format == "FLAC") {
        const int64_t spf = parseInt(matroskaStreamScalar("SamplesPerFrame", s)).value_or(0);
        // A partly filled last frame counts as one: 600000 samples at 4096 per frame are 146.5
        // frames, so 147.
        if (spf > 0) statsFill(&s, "FrameCount", std::to_string(ceilDiv(n, spf)));
      } else if (opus && r.frameCount > 0) {
        // 600000 samples in 625 frames give 960 per frame and 48000/960 = 50.000 frames per
        // second. With 620 frames the quotient 967.74 is over 0.01 from a whole number, so 960 is
        // written and the rate becomes 620/12.5 = 49.600.
        const double q = static_cast<double>(n) / static_cast<double>(r.frameCount);
        const double rr = std::round(q);
        if (rr > 0 && std::fabs(q - rr) <= 0.01) {
          statsFill(&s, "SamplesPerFrame", std::to_string(static_cast<int64_t>(rr)));
          statsFill(&s, "FrameRate", statsPrintf("%.3f", static_cast<double>(rate) / rr));
        } else {
          statsFill(&s, "SamplesPerFrame", "960");
          statsFill(&s, "FrameRate", statsPrintf("%.3f", static_cast<double>(r.frameCount) / r.durationSeconds));
        }
      }
    }
  }

  // Bit rates come last because the audio branch divides the StreamSize by the Duration that the
  // earlier passes may have written.
  for (Stream& s : *streams) {
    if (streamTrackUID(s) == 0) continue;
    const matroskaTagStats& r = recordOf(s);
    if (!matroskaTagStatsAreAuthoritative(general, r) || !r.hasBitRate || r.bitRate <= 0) continue;
    const double b = static_cast<double>(r.bitRate);
    const std::optional<int64_t> v = parseInt(matroskaStreamScalar("BitRate", s));
    const bool v_ok = v && *v > 0;
    auto writeRate = [&s](double rate) {
      replaceCanonicalSeedFill(&s, "BitRate", std::to_string(static_cast<int64_t>(rate)), "Bit rate",
                               formatBitrate(rate));
    };
    if (s.Kind == "Text") {
      replaceCanonicalSeedFill(&s, "BitRate", std::to_string(r.bitRate), "Bit rate", textBitRate(b));
    } else if (s.Kind == "Video") {
      if (v_ok) {
        // A tag within 4% of the present rate changes nothing. Beyond that the present rate moves
        // to nominal and the tag takes its place: 5000000 against 4900000 is 2% and stays, against
        // 4000000 it is 20% and moves.
        if (std::fabs(static_cast<double>(*v) - b) / static_cast<double>(*v) >= 0.04) {
          replaceCanonicalSeedFill(&s, "BitRate_Nominal", std::to_string(*v), "Nominal bit rate",
                                   formatBitrate(static_cast<double>(*v)));
          writeRate(b);
        }
      } else if (!canonicalSeedValue(s, "BitRate") && !canonicalSeedValue(s, "BitRate_Nominal")) {
        writeRate(b);
        const uint64_t w = parsePixels(matroskaStreamScalar("Width", s)).value_or(0);
        const uint64_t h = parsePixels(matroskaStreamScalar("Height", s)).value_or(0);
        const std::string bpf = formatBitsPerPixelFrame(w, h, b, matroskaCanonicalFrameRate(s));
        if (!bpf.empty()) replaceCanonicalSeedText(&s, "Bits/(Pixel*Frame)", bpf);
      }
    } else if (s.Kind == "Audio" && matroskaStreamDisplay("Format", s).starts_with("AAC")) {
      writeRate(v_ok && matroskaAACUsesContainerBitRate(s) ? static_cast<double>(*v) : b);
    } else if (s.Kind == "Audio") {
      if (streamBitRateMode(s) == "Constant") {
        writeRate(v_ok ? static_cast<double>(*v) : b);
        continue;
      }
      // For other audio a rate computed from size and duration outranks both the present BitRate
      // and the tag, which serve only when it cannot be computed.
      const int64_t z = parseInt(matroskaStreamScalar("StreamSize", s)).value_or(0);
      const double d = projectedDurationSeconds(s);
      if (z > 0 && d > 0) {
        auto br = static_cast<int64_t>(std::floor(8 * static_cast<double>(z) / d + 0.000000001));
        if (br > 0) {
          if (isAAC(s) && br > 7999) br = static_cast<int64_t>(aacRounded(static_cast<double>(br)));
          writeRate(static_cast<double>(br));
          continue;
        }
      }
      if (v_ok) {
        writeRate(static_cast<double>(*v));
      } else {
        writeRate(isAAC(s) ? aacRounded(b) : b);
      }
    }
  }
  // The result judges the tags for all streams together and does not tell whether anything was
  // written above.
  std::vector<Stream*> ptrs;
  for (Stream& s : *streams) ptrs.push_back(&s);
  return matroskaHasCompleteTagStats(ptrs, stats);
}

}  // namespace pomex::darodirar::analyser
