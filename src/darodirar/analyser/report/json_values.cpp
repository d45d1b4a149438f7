/*
 * Turns the display text of media properties, such as durations, bit rates, sizes and frame rates,
 * into numbers or pairs of strings, and formats numbers back into text. The functions share no
 * state and can be called in any order. The number parsers split the text into words, convert the
 * numeric part and scale it by the unit; text they cannot use gives an empty optional, so callers
 * can tell a missing value from a number. The splitters return a pair whose second half is empty
 * when there is nothing to split off. Only the file size lookup at the end touches the file
 * system.
 */
#include "darodirar/analyser/report/json_values.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/disc_image.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr double kMillisPerSecond = 1000;
// How close a measured rate must be to a listed rate to take its fraction.
constexpr double kFrameRateTolerance = 0.0005;

struct KnownRate {
  int64_t num;
  int64_t den;
};
// The listed rates lie much further apart than the tolerance, so a measured rate can match one at
// most. The closest, 24 and 24000/1001, differ by about 0.024.
constexpr KnownRate kKnownRates[] = {{24, 1},        {25, 1},        {30, 1},        {50, 1},
                                     {60, 1},        {24000, 1001},  {30000, 1001},  {60000, 1001}};

std::string Trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Rejoins digits grouped with spaces: the words of "1 234 kb/s" give "1234", with the unit left
// off. An empty list gives an empty string.
std::string JoinAllButLast(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i + 1 < words.size(); ++i) out += words[i];
  return out;
}

int64_t Truncate(double v) {
  // Converting a double that does not fit int64_t is undefined, so values outside the range go to
  // the nearest limit. The negated test also catches NaN, which ends up as INT64_MIN.
  if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18)) return v > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

// Skips spaces between digits, so "1 920 pixels" gives "1920". A minus counts only as the first
// character, and the first other character ends the scan. Dots are not counted: "1.2.3" comes back
// whole, so the result need not be a valid number.
std::string extractLeadingNumber(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if ((c >= '0' && c <= '9') || c == '.') {
      out += c;
    } else if (c == ' ') {
      continue;
    } else if (c == '-' && i == 0) {
      out += c;
    } else {
      break;
    }
  }
  return out;
}

std::string extractVersionNumber(std::string_view text) {
  std::vector<std::string> words = strings::Fields(text);
  // Searches from the last word backwards, since the number tends to follow its label: "Version 2"
  // gives "2". A word that starts with a letter yields nothing and is passed over.
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    std::string n = extractLeadingNumber(*it);
    if (!n.empty()) return n;
  }
  return extractLeadingNumber(text);
}

std::optional<double> parseDurationSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double sign = 1;
  // The sign is taken off first and applied to the total, so it covers all parts of a duration
  // such as "-1 s 500 ms", which gives -1.5.
  if (text[0] == '-') {
    sign = -1;
    text.remove_prefix(1);
  }
  std::vector<std::string> words = strings::Fields(text);
  // A lone number is a count of milliseconds: "1500" gives 1.5.
  if (words.size() == 1) {
    if (auto v = parseDecimalFloat(words[0])) return (*v * sign) / kMillisPerSecond;
  }
  double sum = 0;
  // Reads the words as pairs of number and unit and adds them up in milliseconds. "1 h 2 min" is
  // 3600000 + 120000, or 3720 seconds. A pair with an unreadable number or an unknown unit adds
  // nothing, and an odd word at the end is ignored.
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    auto v = parseDecimalFloat(words[i]);
    if (!v) continue;
    const std::string& unit = words[i + 1];
    if (unit == "h") sum += *v * 60 * 60 * 1000;
    else if (unit == "min") sum += *v * 60 * 1000;
    else if (unit == "s") sum += *v * 1000;
    else if (unit == "ms") sum += *v;
  }
  // A total of zero also arises when no pair was understood, so it counts as no value. A lone "0"
  // has already been answered above.
  if (sum == 0) return std::nullopt;
  return (sum * sign) / kMillisPerSecond;
}

// The last word must be the unit, spelled exactly as below; the words before it form one number.
// "5 000 kb/s" gives 5000000. The steps are of 1000, unlike the 1024 used for sizes.
std::optional<int64_t> parseBitrateBps(std::string_view text) {
  std::vector<std::string> words = strings::Fields(text);
  if (words.size() < 2) return std::nullopt;
  auto v = parseDecimalFloat(JoinAllButLast(words));
  if (!v) return std::nullopt;
  const std::string& unit = words.back();
  if (unit == "Mb/s") return Truncate((*v * 1000) * 1000);
  if (unit == "kb/s") return Truncate(*v * 1000);
  return std::nullopt;
}

std::optional<int64_t> parseSizeBytes(std::string_view text) {
  std::vector<std::string> words = strings::Fields(text);
  if (words.size() < 2) return std::nullopt;
  size_t end = words.size();
  for (size_t i = 0; i < words.size(); ++i) {
    // Drops a remark in brackets at the end, so that the unit is the last word left. "1.50 MiB
    // (3%)" is read as "1.50 MiB" and gives 1572864.
    if (strings::HasPrefix(words[i], "(")) {
      end = i;
      break;
    }
  }
  // Needs at least a number and a unit before the bracket.
  if (end < 2) return std::nullopt;
  std::vector<std::string> size_part(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(end));
  auto v = parseDecimalFloat(JoinAllButLast(size_part));
  if (!v) return std::nullopt;
  const std::string& unit = size_part.back();
  if (unit == "B") return Truncate(*v);
  if (unit == "KiB") return Truncate(*v * 1024);
  if (unit == "MiB") return Truncate((*v * 1024) * 1024);
  if (unit == "GiB") return Truncate(((*v * 1024) * 1024) * 1024);
  return std::nullopt;
}

// Reads just the first two words, the number and its unit, and ignores what follows. "48.0 kHz"
// gives 48000.
std::optional<int64_t> parseSampleRate(std::string_view text) {
  std::vector<std::string> words = strings::Fields(text);
  if (words.size() < 2) return std::nullopt;
  auto v = parseDecimalFloat(words[0]);
  if (!v) return std::nullopt;
  if (words[1] == "Hz") return Truncate(*v);
  if (words[1] == "kHz") return Truncate(*v * 1000);
  return std::nullopt;
}

std::optional<double> parseFloatValue(std::string_view text) {
  std::vector<std::string> words = strings::Fields(text);
  if (words.empty()) return std::nullopt;
  return parseDecimalFloat(words[0]);
}

// Accepts a plain number or two numbers around a colon: "16:9" gives about 1.778. A plain number
// must be above zero, a test that also turns NaN away, and a zero divisor is refused before the
// division.
std::optional<double> parseRatioFloat(std::string_view text) {
  std::vector<std::string> parts = strings::Split(text, ":");
  if (parts.size() == 1) {
    auto v = parseDecimalFloat(strings::TrimSpace(parts[0]));
    if (!v || !(*v > 0)) return std::nullopt;
    return v;
  }
  if (parts.size() == 2) {
    auto a = parseDecimalFloat(parts[0]);
    auto b = parseDecimalFloat(parts[1]);
    if (!a || !b || *b == 0) return std::nullopt;
    return *a / *b;
  }
  return std::nullopt;
}

// Takes the exact fraction from the first pair of brackets: "23.976 (24000/1001) FPS" gives 24000
// over 1001. Both numbers must be positive, so a returned ratio can be divided without a zero
// check.
std::optional<frameRateRatio> parseFrameRateRatio(std::string_view text) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = strings::TrimSpace(text.substr(open + 1, close - open - 1));
  std::vector<std::string> parts = strings::SplitN(inner, "/", 2);
  if (parts.size() != 2) return std::nullopt;
  auto num = parseDecimalInt(strings::TrimSpace(parts[0]));
  auto den = parseDecimalInt(strings::TrimSpace(parts[1]));
  if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
  return frameRateRatio{*num, *den};
}

frameRateRatio rationalizeFrameRate(double rate) {
  // Zero, negative and NaN rates give 0 over 0, which callers must test for before they divide.
  if (!(rate > 0)) return {0, 0};
  for (const auto& known : kKnownRates) {
    const double value = static_cast<double>(known.num) / static_cast<double>(known.den);
    // 23.976 is about 0.00002 away from 24000/1001 and so becomes that fraction. A rate near none
    // of the listed ones becomes a whole number over 1.
    if (std::fabs(rate - value) < kFrameRateTolerance) return {known.num, known.den};
  }
  return {roundHalfAway(rate), 1};
}

// Splits at the first opening bracket, so "A (B)" gives "A" and "B". Without a bracket the trimmed
// text is the first half.
textPair splitCodecID(std::string_view text) {
  strings::CutResult cut = strings::Cut(text, "(");
  textPair out{Trimmed(cut.before), ""};
  if (!cut.found) return out;
  out.Second = std::string(strings::TrimSuffix(strings::TrimSpace(cut.after), ")"));
  return out;
}

textPair splitProfileLevel(std::string_view text) {
  // A list of several profiles is kept whole. Cutting "A@L1 / B@L2" at its first @ would put the
  // second profile into the level.
  if (strings::Contains(text, " / ")) return {Trimmed(text), ""};
  strings::CutResult cut = strings::Cut(text, "@");
  textPair out{Trimmed(cut.before), ""};
  if (!cut.found) return out;
  // "L4.1" is level 4.1, but MPEG-2's level names ("Low", "Main", "High") are kept whole.
  std::string_view level = strings::TrimSpace(cut.after);
  // The length is tested first because the digit check reads the second character.
  if (level.size() > 1 && level[0] == 'L' && level[1] >= '0' && level[1] <= '9') level.remove_prefix(1);
  out.Second = std::string(level);
  return out;
}

// The space is part of the prefix: "AAC LC" is split into "AAC" and "LC", while text without that
// prefix is returned unchanged as the first half.
textPair splitAACFormat(std::string_view text) {
  if (strings::HasPrefix(text, "AAC ")) return {"AAC", Trimmed(text.substr(4))};
  return {std::string(text), ""};
}

textPair splitEncodedLibrary(std::string_view text) {
  if (text == "Zencoder Video Encoding System") return {std::string(text), ""};
  if (strings::HasPrefix(text, "x264")) {
    // The longer prefix has to go first. Taking "x264 " off "x264 - core" would leave the dash at
    // the front of the version.
    std::string_view rest = strings::TrimPrefix(text, "x264 - ");
    rest = strings::TrimPrefix(rest, "x264 ");
    return {"x264", Trimmed(rest)};
  }
  if (strings::HasPrefix(text, "x265")) {
    // The offsets 7 and 5 are the lengths of the prefixes just tested and must change with them.
    if (strings::HasPrefix(text, "x265 - ")) return {"x265", Trimmed(text.substr(7))};
    if (strings::HasPrefix(text, "x265 ")) return {"x265", Trimmed(text.substr(5))};
    return {"x265", ""};
  }
  return {"", ""};
}

// Compares without regard to case, but returns an unknown mode in its original spelling.
std::string mapBitrateMode(std::string_view text) {
  const std::string lower = strings::ToLower(text);
  if (lower == "constant") return "CBR";
  if (lower == "variable") return "VBR";
  return std::string(text);
}

// Compares the count as text, so it must be the bare digit. Counts outside the list, 4 and 8 among
// them, give an empty string.
std::string channelPositionsFromCount(std::string_view count) {
  if (count == "1") return "Front: C";
  if (count == "2") return "Front: L R";
  if (count == "3") return "Front: L C R";
  if (count == "5") return "Front: L C R, Side: L R";
  if (count == "6") return "Front: L C R, Side: L R, LFE";
  return "";
}

std::string formatJSONSeconds(double seconds) { return Sprintf("%.3f", seconds); }

std::string formatJSONFloat(double value) { return Sprintf("%.3f", value); }

// Whole values lose their decimals and others keep exactly three: 25 gives "25" and 1.5 gives
// "1.500".
std::string trimFloat(double value) {
  if (value == std::trunc(value)) return Sprintf("%.0f", value);
  return Sprintf("%.3f", value);
}

int64_t fileSizeBytes(std::string_view path) {
  struct stat st {};
  // A string_view need not end in a NUL byte, which stat requires, so the path is copied first.
  const std::string p(path);
  if (::stat(p.c_str(), &st) == 0) return static_cast<int64_t>(st.st_size);
  // A file inside a disc image: the size the image records.
  if (errno != ENOTDIR) return 0;
  std::optional<Result<dvdvideo::videots::File>> member = openDiscImageFile(p);
  // Two layers are tested in turn, the optional and then the result inside it, before the size is
  // read.
  return member && *member ? (*member)->Size() : 0;
}

}  // namespace pomex::darodirar::analyser
