/*
 * Finds a title in a release name by comparing runs of letters and digits, then cuts it out by
 * byte position. Both texts are split into lower-case words that remember where they stood, so the
 * match ignores punctuation while the cut works on the untouched name. The cut widens over the
 * separators on both sides and puts one back, chosen from those removed.
 */
#include "episodetitle/episode_title.h"

#include <vector>

#include "base/strings.h"

namespace pomex::episodetitle {

namespace {

// A lower-case word with its byte range [start, end) in the source text. Lowering may change a
// letter's byte length, so the range is never derived from value.
struct NameToken {
  std::string value;
  size_t start = 0;
  size_t end = 0;
};

std::vector<NameToken> ReleaseNameTokens(std::string_view s) {
  std::vector<NameToken> tokens;
  bool in = false;
  for (size_t i = 0; i < s.size();) {
    strings::DecodedRune d = strings::DecodeRune(s.substr(i));
    bool word = strings::IsLetter(d.rune) || strings::IsDigit(d.rune);
    if (word) {
      if (!in) tokens.push_back({"", i, i});
      in = true;
      strings::AppendRune(tokens.back().value, strings::ToLowerRune(d.rune));
      tokens.back().end = i + static_cast<size_t>(d.size);
    } else {
      in = false;
    }
    i += static_cast<size_t>(d.size);
  }
  return tokens;
}

bool IsReleaseNameSeparator(char32_t r) { return strings::IsSpace(r) || r == '.' || r == '_' || r == '-'; }

// The character right before the suffix decides first: in "Show.S01E02.Title-GRP" the suffix "GRP"
// has no further separators, so its "-" stays and the result is "Show.S01E02-GRP". Otherwise ".",
// "_" and "-" win in that order, and a blank is the last resort.
char ReleaseNameJoinSeparator(std::string_view left, std::string_view right, std::string_view suffix) {
  auto has = [](std::string_view s, char c) { return s.find(c) != std::string_view::npos; };
  if (has(right, '-') && !strings::ContainsAny(suffix, ". _")) return '-';
  if (has(left, '.') || has(right, '.')) return '.';
  if (has(left, '_') || has(right, '_')) return '_';
  if (has(left, '-') || has(right, '-')) return '-';
  return ' ';
}

}  // namespace

// Whole words must match in sequence, and the first match wins. "the title" in
// "Show.S01E02.The.Title.1080p" gives {12, 21}. A title without letters or digits matches nothing.
std::optional<std::pair<size_t, size_t>> EpisodeTitleSpan(std::string_view name, std::string_view title) {
  std::vector<NameToken> nameTokens = ReleaseNameTokens(name);
  std::vector<NameToken> titleTokens = ReleaseNameTokens(title);
  if (titleTokens.empty() || nameTokens.size() < titleTokens.size()) return std::nullopt;
  for (size_t pos = 0; pos + titleTokens.size() <= nameTokens.size(); ++pos) {
    bool all = true;
    for (size_t k = 0; k < titleTokens.size() && all; ++k) all = nameTokens[pos + k].value == titleTokens[k].value;
    if (all) return std::make_pair(nameTokens[pos].start, nameTokens[pos + titleTokens.size() - 1].end);
  }
  return std::nullopt;
}

std::string RemoveEpisodeTitleFromReleaseName(std::string_view name, std::string_view title) {
  auto span = EpisodeTitleSpan(name, title);
  if (!span) return std::string(name);
  const auto [spanStart, spanEnd] = *span;

  size_t left = spanStart;
  while (left > 0) {
    strings::DecodedRune d = strings::DecodeLastRune(name.substr(0, left));
    if (!IsReleaseNameSeparator(d.rune)) break;
    left -= static_cast<size_t>(d.size);
  }
  size_t right = spanEnd;
  while (right < name.size()) {
    strings::DecodedRune d = strings::DecodeRune(name.substr(right));
    if (!IsReleaseNameSeparator(d.rune)) break;
    right += static_cast<size_t>(d.size);
  }
  std::string_view prefix = name.substr(0, left);
  std::string_view suffix = name.substr(right);
  std::string_view leftRun = name.substr(left, spanStart - left);
  std::string_view rightRun = name.substr(spanEnd, right - spanEnd);

  // A title at either end needs no joining separator: "The.Title.1080p" becomes "1080p". A name
  // that is nothing but the title becomes empty.
  if (strings::TrimSpace(prefix).empty()) return std::string(strings::TrimLeftFunc(suffix, IsReleaseNameSeparator));
  if (strings::TrimSpace(suffix).empty()) return std::string(strings::TrimRightFunc(prefix, IsReleaseNameSeparator));
  std::string out(prefix);
  out.push_back(ReleaseNameJoinSeparator(leftRun, rightRun, suffix));
  out.append(suffix);
  return out;
}

}  // namespace pomex::episodetitle
