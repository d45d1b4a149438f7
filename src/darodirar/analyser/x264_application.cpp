/*
 * Finds the text an x264 encoder leaves in a media file, writes it to the first AVC video stream
 * and derives bit rate and buffer fields from the settings in it. applyX264Info drives the scan,
 * which tries the start of the file and then its end, and hands the findings to applyX264Values,
 * which keeps lines that already have a value. The Matroska rules work on streams that carry their
 * settings already. matroskaVideoLacksExplicitBitRate must run before bit rates are derived, and
 * applyMatroskaX264RateControl reads its result by index, so the streams must keep their order
 * between the two calls.
 */
#include "darodirar/analyser/x264_application.h"

#include <cmath>

#include "base/strings.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// Brings the VBV maxrate and bufsize, which x264 settings give in kilobits, to bits.
constexpr double kKilo = 1000;
// Relative distance of a measured bit rate from the x264 target below which the target wins.
constexpr double kTargetTolerance = 0.02;
// The wider tolerance applies to rc=2pass and to rc=cbr alike.
constexpr double kTwoPassTolerance = 0.05;

// Both texts empty is the scan's sign for nothing found: it sends the scan on to the tail window
// and keeps applyX264Info from writing.
bool isEmptyText(const x264Info& info) { return info.library.empty() && info.settings.empty(); }

// The second finder runs only when the first gave neither text, so a library found by it comes
// with empty settings.
x264Info findInWindow(std::span<const uint8_t> data) {
  x264Info info = findX264Info(data);
  if (isEmptyText(info)) info.library = findH264WritingLibrary(data);
  return info;
}

// The first line with a label wins: an existing one is kept even when its value is empty.
void addTextField(Stream& s, std::string_view label, std::string_view value) {
  for (const Field& f : s.Fields) {
    if (f.Name == label) return;
  }
  s.Fields.push_back({std::string(label), std::string(value)});
}

std::string firstFieldValue(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

std::string textValue(const Stream& s, std::string_view label) { return matroskaStreamDisplay(label, s); }

std::string roundedText(double v) { return std::to_string(roundHalfAway(v)); }

// Names lib (after trimming and lower-casing) x264 or libx264, not followed by a letter or digit.
bool namesEncoder(std::string_view text, std::string_view name) {
  const std::string lower = strings::ToLower(strings::TrimSpace(text));
  for (const std::string& prefix : {std::string(name), "lib" + std::string(name)}) {
    if (!lower.starts_with(prefix)) continue;
    if (lower.size() == prefix.size()) return true;
    const char next = lower[prefix.size()];
    // The text is lower-cased already, so these two ranges are enough: "x264 core 164" passes on
    // its blank, while "x264b" fails.
    if (!((next >= 'a' && next <= 'z') || (next >= '0' && next <= '9'))) return true;
  }
  return false;
}

}  // namespace

Result<x264Info> scanX264Info(mediaFile& file, std::span<const uint8_t> head) {
  return scanX264InfoWith(file, findInWindow, head);
}

namespace {

// The window [offset, offset + n) of the file, its part inside head taken from there.
Result<std::vector<uint8_t>> windowAt(mediaFile& file, uint64_t offset, size_t n, std::span<const uint8_t> head) {
  // Past this return offset lies inside head, so the subtraction below cannot wrap.
  if (offset >= head.size()) return file.ReadWindow(offset, n);
  // With 100 bytes in head, offset 40 and n 80, 60 bytes are copied and the other 20 are read from
  // file offset 100.
  const size_t held = std::min(n, head.size() - static_cast<size_t>(offset));
  std::vector<uint8_t> out(head.begin() + static_cast<std::ptrdiff_t>(offset),
                           head.begin() + static_cast<std::ptrdiff_t>(offset + held));
  if (held < n) {
    auto rest = file.ReadWindow(offset + held, n - held);
    if (!rest) return Unexpected(rest.error());
    out.insert(out.end(), rest->begin(), rest->end());
  }
  return out;
}

}  // namespace

Result<x264Info> scanX264InfoWith(mediaFile& file, x264WindowFinder find, std::span<const uint8_t> head) {
  auto size = file.Seek(0, SEEK_END);
  // A file that cannot be measured or rewound counts as one without findings, not as an error.
  if (!size || !file.Seek(0, SEEK_SET)) return x264Info{};
  // Bytes of head beyond the end of the file must not get into a window.
  if (static_cast<int64_t>(head.size()) > *size) head = head.first(static_cast<size_t>(*size));
  const size_t window = static_cast<size_t>(std::min<int64_t>(*size, static_cast<int64_t>(kX264ScanWindowBytes)));
  // The lambda ends the scope as soon as the read is done, so the finder runs outside it.
  auto first = [&] {
    readWindowScope scope(file, kX264HeadWindow);
    return windowAt(file, 0, window, head);
  }();
  if (!first) {
    (void)file.Seek(0, SEEK_SET);
    return Unexpected(first.error());
  }
  x264Info info = find(*first);
  // A file no longer than one window has been seen whole.
  if (isEmptyText(info) && *size > static_cast<int64_t>(window)) {
    // The first window is given back before the second is read, which keeps the scan to one window
    // in memory; clear alone would leave the capacity allocated.
    first->clear();
    first->shrink_to_fit();
    // The windows overlap in a file shorter than two of them: at 6 MiB the tail starts at 2 MiB,
    // so a text cut off at the 4 MiB mark can be whole here.
    const int64_t start = *size - static_cast<int64_t>(window);
    auto last = [&] {
      readWindowScope scope(file, kX264TailWindow);
      return windowAt(file, static_cast<uint64_t>(start), window, head);
    }();
    if (!last) {
      (void)file.Seek(0, SEEK_SET);
      return Unexpected(last.error());
    }
    if (!last->empty()) info = find(*last);
  }
  (void)file.Seek(0, SEEK_SET);
  return info;
}

Status applyX264Info(mediaFile& file, std::vector<Stream>* streams, bool fill_nominal, std::span<const uint8_t> head) {
  if (streams == nullptr) return {};
  bool avc = false;
  for (const Stream& s : *streams) avc = avc || (s.Kind == "Video" && firstFieldValue(s, "Format") == "AVC");
  if (!avc) return {};
  auto info = scanX264Info(file, head);
  if (!info) return Unexpected(info.error());
  // A scan without findings leaves the streams as they are and still succeeds.
  if (!isEmptyText(*info)) applyX264Values(streams, info->library, info->settings, fill_nominal);
  return {};
}

void applyX264Values(std::vector<Stream>* streams, std::string_view library, std::string_view settings,
                     bool fill_nominal) {
  if (streams == nullptr) return;
  Stream* target = nullptr;
  for (Stream& s : *streams) {
    if (s.Kind == "Video" && firstFieldValue(s, "Format") == "AVC") {
      target = &s;
      break;
    }
  }
  if (target == nullptr) return;
  // Taken once, before any write: a text line gets its seed entry below only if the stream came
  // with seed entries.
  const bool seeded = !target->canonicalSeed.empty();

  if (!library.empty()) {
    if (textValue(*target, "Writing library").empty()) {
      addTextField(*target, "Writing library", library);
      if (seeded) {
        // The text line keeps the library as found, while the structured fields take the dashed
        // form and its two parts.
        const std::string canonical = canonicalEncodedLibrary(library);
        replaceCanonicalSeedFill(target, "Encoded_Library", canonical, "Writing library", library);
        const textPair parts = splitEncodedLibrary(canonical);
        if (!parts.First.empty()) {
          replaceCanonicalSeedFill(target, "Encoded_Library_Name", parts.First, "", "");
          replaceCanonicalSeedFill(target, "Encoded_Library_Version", parts.Second, "", "");
        }
      }
    }
    if (settings.empty() && library.find("Encoder") != std::string_view::npos) {
      replaceCanonicalSeedFill(target, "Encoded_Library_Name", library, "", "");
    }
  }

  if (!settings.empty() && textValue(*target, "Encoding settings").empty()) {
    addTextField(*target, "Encoding settings", settings);
    if (seeded) replaceCanonicalSeedFill(target, "Encoded_Library_Settings", settings, "Encoding settings", settings);
  }

  // An existing nominal line wins, and settings without a target rate add nothing.
  if (fill_nominal && !settings.empty() && textValue(*target, "Nominal bit rate").empty()) {
    const x264BitrateResult nominal = findX264Bitrate(settings);
    if (!nominal.Found) return;
    const std::string display = formatBitrate(nominal.BitsPerSecond);
    addTextField(*target, "Nominal bit rate", display);
    if (seeded) {
      replaceCanonicalSeedFill(target, "BitRate_Nominal", roundedText(nominal.BitsPerSecond), "Nominal bit rate",
                               display);
    }
  }
}

bool matroskaWritingLibraryIsX264(std::string_view text) { return namesEncoder(text, "x264"); }
bool matroskaWritingLibraryIsX265(std::string_view text) { return namesEncoder(text, "x265"); }

bool matroskaEncodingSettingsLookX264(std::string_view text) {
  static constexpr std::string_view kOptions[] = {
      "cabac=",     "ref=",       "deblock=",    "analyse=",   "subme=",    "psy_rd=",   "mixed_ref=",
      "me_range=",  "chroma_me=", "8x8dct=",     "cqm=",       "deadzone=", "fast_pskip=", "b_pyramid=",
      "b_adapt=",   "weightb=",   "mbtree=",     "keyint_min=", "scenecut=", "intra_refresh=",
  };
  const std::string lower = strings::ToLower(text);
  for (std::string_view option : kOptions) {
    if (lower.find(option) != std::string::npos) return true;
  }
  return false;
}

bool matroskaVideoHasX264Settings(const Stream& stream) {
  const std::string library(strings::TrimSpace(textValue(stream, "Writing library")));
  if (matroskaWritingLibraryIsX264(library)) return true;
  // x265 has to be ruled out before the options are checked, since its settings share some with
  // x264, such as "ref=" and "scenecut=".
  if (matroskaWritingLibraryIsX265(library)) return false;
  const std::optional<std::string> settings = canonicalSeedTextValue(stream, "Encoding settings");
  return settings && matroskaEncodingSettingsLookX264(*settings);
}

x264HRDState matroskaX264HRDState(std::string_view settings) {
  bool hrd = false;
  bool none = false;
  for (const std::string& raw : strings::Split(settings, "/")) {
    const std::string_view part = strings::TrimSpace(raw);
    if (part == "nal_hrd=cbr" || part == "nal_hrd=vbr") hrd = true;
    if (part == "nal_hrd=none") none = true;
  }
  // Decided after the loop, so nal_hrd=none wins wherever it stands. With no nal_hrd part at all
  // both flags are false, a third state that the rate control treats differently from none.
  return {hrd && !none, none};
}

std::vector<bool> matroskaVideoLacksExplicitBitRate(const std::vector<Stream>& streams) {
  std::vector<bool> out;
  out.reserve(streams.size());
  for (const Stream& s : streams) {
    // Other kinds of stream get false instead of being skipped, which keeps the result aligned
    // with the stream indexes.
    out.push_back(s.Kind == "Video" && textValue(s, "Bit rate").empty() &&
                  matroskaStreamScalar("BitRate", s).empty());
  }
  return out;
}

void applyMatroskaX264RateControl(std::vector<Stream>* streams, const std::vector<bool>& lacks_bit_rate) {
  if (streams == nullptr) return;
  for (size_t i = 0; i < streams->size(); ++i) {
    Stream& s = (*streams)[i];
    if (s.Kind != "Video") continue;
    const std::string settings = textValue(s, "Encoding settings");
    if (settings.empty() || !matroskaVideoHasX264Settings(s)) continue;
    // A stream beyond the end of the snapshot counts as having had its own bit rate.
    const bool lacks = i < lacks_bit_rate.size() && lacks_bit_rate[i];
    const bool is_x264 = matroskaWritingLibraryIsX264(textValue(s, "Writing library"));
    const x264BitrateResult target = findX264Bitrate(settings);
    if (target.Found && target.BitsPerSecond > 0) {
      const double n = target.BitsPerSecond;
      // The bit rate of such a stream can only be a derived one, so the target is kept beside it
      // in JSON without a text line.
      if (lacks) fillMatroskaRetainedJSON(&s, "BitRate_Nominal", roundedText(n));
      const int64_t b = parseDecimalInt(matroskaStreamScalar("BitRate", s)).value_or(0);
      if (b > 0) {
        // With a target of 2000000, a measured 2030000 is off by 0.015 and is replaced by the
        // target. 2080000 is off by 0.04 and is replaced only under 2pass or cbr. 2200000 is off
        // by 0.1 and stays, with the target added as nominal under those two modes.
        const double d = std::fabs(static_cast<double>(b) - n) / n;
        const bool two_pass =
            settings.find("rc=2pass") != std::string::npos || settings.find("rc=cbr") != std::string::npos;
        if (d < kTargetTolerance || (two_pass && d < kTwoPassTolerance)) {
          replaceCanonicalSeedFill(&s, "BitRate", roundedText(n), "Bit rate", formatBitrate(n));
          // BitRate now holds the target itself, so a separate nominal value would only repeat it.
          if (!lacks) clearCanonicalSeedField(&s, "BitRate_Nominal", "Nominal bit rate");
        } else if (two_pass) {
          replaceCanonicalSeedFill(&s, "BitRate_Nominal", roundedText(n), "Nominal bit rate", formatBitrate(n));
        }
      }
      // With no bit rate in either output, the target is still worth showing, but as nominal and
      // not as measured.
      if (textValue(s, "Nominal bit rate").empty() && textValue(s, "Bit rate").empty() &&
          matroskaStreamScalar("BitRate", s).empty()) {
        replaceCanonicalSeedFill(&s, "BitRate_Nominal", roundedText(n), "Nominal bit rate", formatBitrate(n));
      }
    }

    // This part does not depend on a target bit rate, so settings without one still yield their
    // VBV limits.
    const x264HRDState state = matroskaX264HRDState(settings);
    const std::optional<double> maxrate = findX264VbvMaxrate(settings);
    const std::optional<double> bufsize = findX264VbvBufsize(settings);
    // A library text naming x264 is enough unless nal_hrd=none is set; a stream known only by its
    // options needs nal_hrd=cbr or vbr. A maxrate of 5000 is stored as "5000000".
    if (state.hrd || (is_x264 && !state.none)) {
      if (maxrate && *maxrate > 0) fillMatroskaRetainedJSON(&s, "BitRate_Maximum", roundedText(*maxrate * kKilo));
      if (bufsize && *bufsize > 0) fillMatroskaRetainedJSON(&s, "BufferSize", roundedText(*bufsize * kKilo));
    }
    if (state.hrd) {
      if (maxrate && *maxrate > 0 && textValue(s, "Maximum bit rate").empty() &&
          matroskaStreamScalar("BitRate_Maximum", s).empty()) {
        replaceCanonicalSeedFill(&s, "BitRate_Maximum", roundedText(*maxrate * kKilo), "Maximum bit rate",
                                 formatBitrate(*maxrate * kKilo));
      }
      if (bufsize && *bufsize > 0 && matroskaStreamScalar("BufferSize", s).empty()) {
        replaceCanonicalSeedFill(&s, "BufferSize", roundedText(*bufsize * kKilo), "", "");
      }
    }
  }
}

std::optional<double> streamCanonicalBitRate(const Stream& stream) {
  for (std::string_view key : {std::string_view("BitRate_Encoded"), std::string_view("BitRate")}) {
    const std::optional<double> v = parseDecimalFloat(matroskaStreamScalar(key, stream));
    // A zero or unreadable BitRate_Encoded falls through to BitRate instead of ending the search.
    if (v && *v > 0) return v;
  }
  return std::nullopt;
}

std::optional<uint64_t> parsePixels(std::string_view text) { return parseDecimalUint(extractLeadingNumber(text)); }

// Prefers an exact fraction in parentheses to the rounded number before it: "23.976 (24000/1001)
// FPS" gives 24000/1001, about 23.976024. The first token must be a number even when a fraction
// follows.
std::optional<double> parseFPS(std::string_view text) {
  const std::vector<std::string> tokens = strings::Fields(text);
  if (tokens.empty()) return std::nullopt;
  const std::optional<double> first = parseDecimalFloat(tokens[0]);
  if (!first) return std::nullopt;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // The fraction has to be a single token; "(24000 / 1001)" is split at its blanks and the
    // leading number is used.
    if (t.size() < 2 || t.front() != '(' || t.back() != ')') continue;
    const std::vector<std::string> parts = strings::Split(std::string_view(t).substr(1, t.size() - 2), "/");
    if (parts.size() != 2) continue;
    const std::optional<double> num = parseDecimalFloat(parts[0]);
    const std::optional<double> den = parseDecimalFloat(parts[1]);
    // A zero denominator is passed over, so the division is always defined and the leading number
    // remains as the fallback.
    if (num && den && *den > 0) return *num / *den;
  }
  return first;
}

}  // namespace pomex::darodirar::analyser
