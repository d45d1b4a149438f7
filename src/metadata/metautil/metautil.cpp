/*
 * Turns loosely written text such as release names, IMDb ids, titles and dimensions into plain
 * values, answering unusable input with an empty text or zero instead of an error. Both IMDb
 * functions trim first and then rely on the strict Atoi. SimilarityRatio decodes its texts to code
 * points, and MatchCount splits them recursively around the run that LongestCommonSubstring finds.
 * ParseRelease sends the parser's type word through ReleaseCategoryFromDuvo, so both share one
 * category vocabulary.
 */
#include "metadata/metautil/metautil.h"

#include <charconv>
#include <span>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "duvo/parser.h"
#include "duvo/release.h"
#include "duvo/tag.h"
#include "metadata/metautil/internal.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata::metautil {

namespace internal {

std::optional<int64_t> Atoi(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  // Checked by hand because from_chars takes a minus sign itself: without this loop "+-5" would
  // lose its plus and be read as -5.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the signed text whole so that the most negative value still fits.
  std::string text = negative ? "-" + std::string(digits) : std::string(digits);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number outside 64 bits sets ec, so "9223372036854775808" gives no value instead of a wrapped
  // one.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace internal

ParsedRelease ParseRelease(std::string_view nameOrPath) {
  std::string_view trimmed = strings::TrimSpace(nameOrPath);
  if (trimmed.empty()) return {};
  std::string base = pathutil::Base(trimmed);
  duvo::Release r = duvo::DefaultParser().ParseRelease(base);
  ParsedRelease out;
  out.Title = r.Title;
  out.Alt = r.Alt;
  out.Subtitle = r.Subtitle;
  out.Year = r.Year;
  out.Category = ReleaseCategoryFromDuvo(strings::ToLower(duvo::String(r.Type)));
  return out;
}

std::string NormalizeIMDbID(std::string_view id) {
  std::string_view trimmed = strings::TrimSpace(id);
  if (trimmed.empty() || trimmed == "0") return "";
  if (!strings::HasPrefix(trimmed, "tt")) {
    // Seven is a minimum width: 42 becomes "tt0000042", while 12345678 keeps its eight digits.
    if (auto n = internal::Atoi(trimmed)) return Sprintf("tt%07d", *n);
  }
  return std::string(trimmed);
}

int64_t ParseIMDbNumeric(std::string_view id) {
  std::string_view s = strings::TrimSpace(id);
  if (s.size() > 1 && strings::HasPrefix(s, "tt")) s.remove_prefix(2);
  // The prefix goes before the slashes, so "tt123/" gives 123 but "/tt123/" still holds its "tt"
  // here and gives 0.
  s = strings::Trim(s, "/");
  return internal::Atoi(s).value_or(0);
}

std::string ReduceTitle(std::string_view title, int64_t n) {
  if (n < 0) n = 0;
  std::vector<std::string> words = strings::Fields(title);
  if (static_cast<int64_t>(words.size()) <= n) return "";
  static constexpr std::string_view kContainerWords[] = {"mp4", "mkv", "avi", "webm", "mov", "wmv"};
  std::vector<std::string> kept;
  for (auto& w : words) {
    std::string lower = strings::ToLower(w);
    bool drop = false;
    for (std::string_view c : kContainerWords) drop = drop || lower == c;
    if (!drop) kept.push_back(std::move(w));
  }
  // Checked again because dropped container words may leave too few: "Movie Title mkv" with n = 2
  // passes the first check with three words and stops here with two. It also keeps the subtraction
  // below from wrapping.
  if (static_cast<int64_t>(kept.size()) <= n) return "";
  kept.resize(kept.size() - static_cast<size_t>(n));
  return strings::Join(kept, " ");
}

namespace {

using Runes = std::vector<char32_t>;

Runes ToRunes(std::string_view s) {
  Runes out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    strings::DecodedRune d = strings::DecodeRune(s.substr(i));
    out.push_back(d.rune);
    i += static_cast<size_t>(d.size);
  }
  return out;
}

struct CommonRun {
  size_t a = 0;
  size_t b = 0;
  size_t length = 0;
};

// The first longest run common to both, in row-by-row order (earliest end in a, then in b).
CommonRun LongestCommonSubstring(std::span<const char32_t> a, std::span<const char32_t> b) {
  CommonRun best;
  // cur[j + 1] is the length of the run ending at a[i] and b[j], which extends prev[j], the run
  // ending one place earlier in both. Two rows are enough, and the extra column 0 stays zero for
  // runs that start at b[0].
  std::vector<size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    cur[0] = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      if (a[i] == b[j]) {
        cur[j + 1] = prev[j] + 1;
        // Strictly greater, so the first of equally long runs wins. The choice decides where
        // MatchCount splits, and so can change the ratio.
        if (cur[j + 1] > best.length) {
          best.length = cur[j + 1];
          best.a = i + 1 - best.length;
          best.b = j + 1 - best.length;
        }
      } else {
        cur[j + 1] = 0;
      }
    }
    std::swap(prev, cur);
  }
  return best;
}

// Counts the longest run, then only left with left and right with right, so matches keep their
// order. For "abXcd" and "abYcd" it takes "ab", then finds "cd" in "Xcd" and "Ycd": 2 + 2 = 4.
size_t MatchCount(std::span<const char32_t> a, std::span<const char32_t> b) {
  if (a.empty() || b.empty()) return 0;
  CommonRun run = LongestCommonSubstring(a, b);
  if (run.length == 0) return 0;
  return run.length + MatchCount(a.subspan(0, run.a), b.subspan(0, run.b)) +
         MatchCount(a.subspan(run.a + run.length), b.subspan(run.b + run.length));
}

}  // namespace

double SimilarityRatio(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 0;
  Runes ra = ToRunes(a);
  Runes rb = ToRunes(b);
  size_t m = MatchCount(ra, rb);
  if (m == 0) return 0;
  // "abcd" and "bcde" share "bcd", so the ratio is 2 * 3 / (4 + 4) = 0.75.
  return 2.0 * static_cast<double>(m) / static_cast<double>(ra.size() + rb.size());
}

std::string ReleaseCategoryFromDuvo(std::string_view word) {
  std::string w = strings::ToUpper(strings::TrimSpace(word));
  if (w == "MOVIE") return "MOVIE";
  static constexpr std::string_view kTVWords[] = {"EP",      "EPS",    "EPISODE",    "TV",    "TVSHOW",
                                                  "TV-SHOW", "SEASON", "SEASONPACK", "SERIES"};
  for (std::string_view tv : kTVWords) {
    if (w == tv) return "TV";
  }
  return "";
}

std::string ParseDimensionStr(const DimensionValue& value) {
  std::string text;
  if (std::holds_alternative<std::monostate>(value)) return "";
  if (const auto* i = std::get_if<int64_t>(&value)) text = Sprintf("%d", *i);
  if (const auto* d = std::get_if<double>(&value)) text = Sprintf("%v", *d);
  if (const auto* s = std::get_if<std::string>(&value)) text = *s;
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}


}  // namespace pomex::metadata::metautil
