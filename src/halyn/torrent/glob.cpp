/*
 * Matches a path against a glob by turning it first into plain patterns without braces, so the
 * matcher only has to know stars, "?" and classes. GlobMatch expands the whole pattern, which also
 * finds the syntax errors, then splits the path and each alternative at "/". MatchElements walks
 * the two lists and handles "**", and MatchElement compares one pair of elements. The first
 * alternative that matches ends the search.
 */
#include "halyn/torrent/glob.h"

#include <string>
#include <vector>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::halyn::torrent {

const Error ErrBadPattern = errors::New("syntax error in pattern");

namespace {

Error BadPattern(std::string_view pattern) { return Errorf("%w: %q", ErrBadPattern, pattern); }

// The index just past the class that opens at s[i] == '[', or npos when it is not closed.
size_t ClassEnd(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && (s[j] == '!' || s[j] == '^')) ++j;
  size_t first = j;
  while (j < s.size()) {
    // A "]" in first place is a member, not the end: "[]a]" is one class of "]" and "a", and "[]"
    // counts as unclosed.
    if (s[j] == ']' && j > first) return j + 1;
    ++j;
  }
  return std::string_view::npos;
}

// Expands the braces of the pattern into the plain patterns they stand for.
Status Expand(std::string_view pattern, std::string_view whole, std::vector<std::string>& out) {
  // Find the first top-level "{".
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '[') {
      size_t end = ClassEnd(pattern, i);
      if (end == std::string_view::npos) return Unexpected(BadPattern(whole));
      // The loop's ++i then lands just past the class, so braces inside it stay literal.
      i = end - 1;
    } else if (c == '{') {
      open = i;
      break;
    } else if (c == '}') {
      return Unexpected(BadPattern(whole));
    }
  }
  if (open == std::string_view::npos) {
    if (out.size() >= kMaxBraceAlternatives) return Unexpected(BadPattern(whole));
    out.emplace_back(pattern);
    return {};
  }
  std::vector<std::string_view> alternatives;
  int depth = 0;
  size_t start = open + 1;
  size_t close = std::string_view::npos;
  // Starts on the "{" itself, which raises depth to 1; commas deeper than that belong to a nested
  // group and are left for the recursion.
  for (size_t i = open; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '[') {
      size_t end = ClassEnd(pattern, i);
      if (end == std::string_view::npos) return Unexpected(BadPattern(whole));
      i = end - 1;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) {
        alternatives.push_back(pattern.substr(start, i - start));
        close = i;
        break;
      }
    } else if (c == ',' && depth == 1) {
      alternatives.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  if (close == std::string_view::npos) return Unexpected(BadPattern(whole));
  std::string_view prefix = pattern.substr(0, open);
  std::string_view suffix = pattern.substr(close + 1);
  for (std::string_view alt : alternatives) {
    std::string next;
    next.reserve(prefix.size() + alt.size() + suffix.size());
    next.append(prefix).append(alt).append(suffix);
    // Each result is expanded again for nested groups and for those in the suffix: "{a,b{c,d}}e"
    // gives "ae" and "b{c,d}e", then "bce" and "bde". An empty alternative is kept, so "a{,b}"
    // gives "a" and "ab".
    POMEX_RETURN_IF_ERROR(Expand(next, whole, out));
  }
  return {};
}

char32_t RuneAt(std::string_view s, size_t& i) {
  strings::DecodedRune d = strings::DecodeRune(s.substr(i));
  // Moves at least one byte, so the loops that call this always advance.
  i += static_cast<size_t>(d.size > 0 ? d.size : 1);
  return d.rune;
}

// Whether rune r is in the class pattern[i..end), pattern[i] being "[".
bool ClassMatches(std::string_view cls, char32_t r) {
  size_t j = 1;
  bool negate = false;
  if (j < cls.size() && (cls[j] == '!' || cls[j] == '^')) {
    negate = true;
    ++j;
  }
  size_t stop = cls.size() - 1;  // the closing "]"
  bool matched = false;
  while (j < stop) {
    char32_t lo = RuneAt(cls, j);
    char32_t hi = lo;
    // A "-" makes a range only with a character after it before the closing "]"; in "[a-]" it is a
    // plain member.
    if (j + 1 < stop && cls[j] == '-') {
      ++j;
      hi = RuneAt(cls, j);
    }
    if (lo <= r && r <= hi) matched = true;
  }
  return matched != negate;
}

// One path element against one pattern element without "/".
bool MatchElement(std::string_view pat, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t star_p = std::string_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so a "*" in the name can't use up the wildcard. The
    // star first takes nothing, and star_p and star_n record where to resume.
    if (p < pat.size() && pat[p] == '*') {
      while (p < pat.size() && pat[p] == '*') ++p;
      star_p = p;
      star_n = n;
      continue;
    }
    if (p < pat.size()) {
      size_t n2 = n;
      if (pat[p] == '?') {
        RuneAt(name, n2);
        ++p;
        n = n2;
        continue;
      }
      if (pat[p] == '[') {
        size_t end = ClassEnd(pat, p);
        char32_t r = RuneAt(name, n2);
        if (ClassMatches(pat.substr(p, end - p), r)) {
          p = end;
          n = n2;
          continue;
        }
      } else if (pat[p] == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    // With no star to widen, a mismatch is final. Otherwise "*ab" on "aab" fails at the second
    // "a", the star takes the first one, and "ab" then matches the rest.
    if (star_p == std::string_view::npos) return false;
    // Let the last star take one more character.
    RuneAt(name, star_n);
    n = star_n;
    p = star_p;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// Recurses only after a "**", trying the rest of the pattern at each later position; other
// elements pair off one to one.
bool MatchElements(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& path, size_t ni) {
  while (pi < pat.size()) {
    if (pat[pi] == "**") {
      while (pi < pat.size() && pat[pi] == "**") ++pi;
      if (pi == pat.size()) return true;
      for (size_t k = ni; k <= path.size(); ++k) {
        if (MatchElements(pat, pi, path, k)) return true;
      }
      return false;
    }
    if (ni >= path.size()) return false;
    if (!MatchElement(pat[pi], path[ni])) return false;
    ++pi;
    ++ni;
  }
  return ni == path.size();
}

}  // namespace

Result<bool> GlobMatch(std::string_view pattern, std::string_view path) {
  std::vector<std::string> alternatives;
  // Done in full before matching, so a bad pattern is an error even if an earlier alternative
  // would match.
  POMEX_RETURN_IF_ERROR(Expand(pattern, pattern, alternatives));
  std::vector<std::string> path_elems = strings::Split(path, "/");
  for (const std::string& alt : alternatives) {
    if (MatchElements(strings::Split(alt, "/"), 0, path_elems, 0)) return true;
  }
  return false;
}

}  // namespace pomex::halyn::torrent
