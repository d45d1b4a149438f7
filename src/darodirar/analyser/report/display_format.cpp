/*
 * Turns measured numbers into the report's display texts and reads a file's times through statx.
 * The bit-rate formatters build on each other: formatBitrateSmall passes larger rates to
 * formatBitratePrecise, which groups digits with formatThousands. Numbers of type double are
 * tested as !(x > 0), so that NaN ends in the empty text together with zero and negative values.
 */
#include "darodirar/analyser/report/display_format.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr const char* kByteUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
// Has to equal the number of entries in kByteUnits, since the count of divisions picks the unit;
// larger values stay in PiB.
constexpr int kMaxByteDivisions = 5;

struct AspectRow {
  double from;
  double to;
  const char* text;
};

// Each range includes from and excludes to, and the first match wins. The gaps are deliberate
// outcomes too: 1.28 lies between 5:4 and 4:3 and is shown as "1.280".
constexpr AspectRow kAspectRows[] = {
    {0.54, 0.58, "9:16"},   {1.23, 1.27, "5:4"},     {1.30, 1.37, "4:3"},    {1.45, 1.55, "3:2"},
    {1.55, 1.65, "16:10"},  {1.65, 1.70, "5:3"},     {1.74, 1.82, "16:9"},   {1.82, 1.88, "1.85:1"},
    {2.15, 2.22, "2.2:1"},  {2.23, 2.30, "2.25:1"},  {2.30, 2.37, "2.35:1"}, {2.37, 2.395, "2.39:1"},
    {2.395, 2.45, "2.40:1"},
};

}  // namespace

std::string formatThousands(int64_t n) {
  // Negative numbers leave here as well, without grouping.
  if (n < 1000) return Sprintf("%d", n);
  std::string digits = Sprintf("%d", n);
  std::string out;
  // The first group takes the one to three digits left over by groups of three: 6836 has four
  // digits, so lead is 1 and the text is "6 836".
  const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += ' ';
    out.append(digits, i, 3);
  }
  return out;
}

// Fewer decimals as the value grows: 1.5 gives "1.50", 15 gives "15.0" and 150 gives "150".
std::string formatByteValue(double v) {
  if (v >= 100) return Sprintf("%.0f", v);
  if (v >= 10) return Sprintf("%.1f", v);
  return Sprintf("%.2f", v);
}

std::string formatBytes(int64_t n) {
  if (n < 1024) return Sprintf("%d Bytes", n);
  double v = static_cast<double>(n);
  int divisions = 0;
  while (v >= 1024 && divisions < kMaxByteDivisions) {
    v /= 1024;
    ++divisions;
  }
  // At least one division has happened, because n is 1024 or more, so the index cannot be -1. For
  // 1610612736 three divisions leave 1.5, giving "1.50 GiB".
  return formatByteValue(v) + " " + kByteUnits[divisions - 1];
}

std::string formatStreamSize(int64_t size, int64_t total) {
  if (size <= 0 || total <= 0) return "";
  // The product is formed in double, where size * 100 cannot overflow as it could in int64_t.
  const int64_t percent = roundHalfAway(static_cast<double>(size) * 100 / static_cast<double>(total));
  return Sprintf("%s (%d%%)", formatBytes(size), percent);
}

std::string formatDuration(double seconds) {
  // A duration that cannot be true (a damaged one) has no text.
  const std::optional<int64_t> counted =
      seconds > 0 && possibleDurationSeconds(seconds) ? roundedCount(seconds * 1000) : std::nullopt;
  if (!counted) return "";
  const int64_t ms = *counted;
  if (ms < 1000) return Sprintf("%d ms", ms);
  int64_t s = ms / 1000;
  int64_t r = ms % 1000;
  // From 59.5 s on the text moves to the minute form: 59500 ms becomes "1 min 0 s".
  if (s == 59 && r >= 500) {
    s = 60;
    r = 0;
  }
  // Milliseconds are shown below one minute; above it the rest is dropped, so 61900 ms gives "1
  // min 1 s".
  if (s < 60) return Sprintf("%d s %d ms", s, r);
  const int64_t h = s / 3600;
  const int64_t m = (s - h * 3600) / 60;
  const int64_t sec = s % 60;
  if (h > 0) return Sprintf("%d h %d min %d s", h, m, sec);
  return Sprintf("%d min %d s", m, sec);
}

std::string formatBitrate(double bps) {
  if (!(bps > 0)) return "";
  // The unit changes at 10 Mb/s: 6836000 gives "6 836 kb/s", 10000000 gives "10.0 Mb/s".
  if (bps >= 10000000) return Sprintf("%.1f Mb/s", bps / 1000000);
  return formatThousands(roundHalfAway(bps / 1000)) + " kb/s";
}

std::string formatBitrateKbps(int64_t kbps) {
  if (kbps <= 0) return "";
  return formatThousands(kbps) + " kb/s";
}

std::string formatBitratePrecise(double bps) {
  if (!(bps > 0)) return "";
  const double k = bps / 1000;
  if (k < 100) return Sprintf("%.1f kb/s", k);
  return formatThousands(roundHalfAway(k)) + " kb/s";
}

std::string formatBitrateSmall(double bps) {
  if (!(bps > 0)) return "";
  if (bps < 1000) return Sprintf("%.0f b/s", bps);
  return formatBitratePrecise(bps);
}

std::string formatPixels(int64_t n) {
  if (n == 0) return "";
  return formatThousands(n) + " pixels";
}

std::string formatChannels(uint64_t n) {
  if (n == 0) return "";
  if (n == 1) return "1 channel";
  return Sprintf("%d channels", n);
}

std::string formatBitDepth(uint8_t bits) {
  if (bits == 0) return "";
  return Sprintf("%d bits", bits);
}

std::string formatSampleRate(double hz) {
  if (!(hz > 0)) return "";
  if (hz >= 1000) return Sprintf("%.1f kHz", hz / 1000);
  return Sprintf("%.0f Hz", hz);
}

std::string formatAspectRatio(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return "";
  const double r = static_cast<double>(width) / static_cast<double>(height);
  for (const auto& row : kAspectRows) {
    if (r >= row.from && r < row.to) return row.text;
  }
  return Sprintf("%.3f", r);
}

std::string formatBitsPerPixelFrame(uint64_t width, uint64_t height, double bit_rate, double frame_rate) {
  if (!(bit_rate > 0) || width == 0 || height == 0 || !(frame_rate > 0)) return "";
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  // Bits spent per pixel of one frame: 8000000 b/s at 1920x1080 and 25 frames per second is
  // 8000000 / 51840000, shown as "0.154".
  return Sprintf("%.3f", bit_rate / (frame_rate * pixels));
}

std::string formatID(uint64_t id) { return Sprintf("%d (0x%X)", id, id); }

std::string formatIDPair(uint64_t id, uint64_t sub) { return Sprintf("%d (0x%X)-%d (0x%X)", id, id, sub, sub); }

std::string formatFrameRate(double rate) {
  if (!(rate > 0)) return "";
  return Sprintf("%.3f FPS", rate);
}

std::string formatFrameRateRatio(uint32_t num, uint32_t den) {
  if (num == 0 || den == 0) return "";
  return Sprintf("%.3f (%d/%d) FPS", static_cast<double>(num) / static_cast<double>(den), num, den);
}

std::string formatFrameRateWithRatio(double rate) {
  if (!(rate > 0)) return "";
  frameRateRatio ratio = rationalizeFrameRate(rate);
  // A denominator of 1 would add nothing to the text, so such a ratio falls through to the plain
  // form.
  if (ratio.Num > 0 && ratio.Den > 1) {
    return formatFrameRateRatio(static_cast<uint32_t>(ratio.Num), static_cast<uint32_t>(ratio.Den));
  }
  return Sprintf("%.3f FPS", rate);
}

std::string formatWindowsFileTime(const Time& t, bool utc) {
  std::string out = t.Format("2006-01-02 15:04:05");
  out += Sprintf(".%03d", t.Nanosecond() / 1000000);
  if (utc) out += " UTC";
  return out;
}

fileTimesResult fileTimes(std::string_view path) {
  fileTimesResult result;
  struct statx st {};
  // statx needs a terminated string, which a string_view does not promise.
  const std::string p(path);
  if (statx(AT_FDCWD, p.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) != 0) return result;
  if ((st.stx_mask & STATX_MTIME) == 0) return result;
  // The mask tells which times were really filled in; without this test an absent creation time
  // would be shown as a real date.
  if ((st.stx_mask & STATX_BTIME) != 0) {
    Time created = Time::FromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
    result.CreatedUTC = formatWindowsFileTime(created.UTC(), true);
    result.CreatedLocal = formatWindowsFileTime(created.Local(), false);
  }
  Time modified = Time::FromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  result.ModifiedUTC = formatWindowsFileTime(modified.UTC(), true);
  result.ModifiedLocal = formatWindowsFileTime(modified.Local(), false);
  result.OK = true;
  return result;
}

}  // namespace pomex::darodirar::analyser
