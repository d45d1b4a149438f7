/*
 * Decides which walked entries are left out of a torrent. shouldIgnoreEntry checks the fixed names
 * first and then the caller's lists, whose entries are split at commas, normalized and matched one
 * by one through matchPattern. Both sides are lower-cased before comparison, and a malformed
 * pattern comes back as an error, not as "no match".
 */
#include "halyn/torrent/patterns.h"

#include "base/strings.h"
#include "halyn/torrent/glob.h"

namespace pomex::halyn::torrent {

namespace {

bool IsIgnoredDirName(std::string_view lower_name) {
  for (std::string_view n : kIgnoredDirNames) {
    if (lower_name == n) return true;
  }
  return false;
}

// Searches the pattern lists in order; the first match ends the search.
Result<bool> AnyMatches(const std::vector<std::string>& lists, std::string_view path, bool is_dir) {
  // An entry may itself hold several patterns, as in "*.mkv,*.nfo". Because a match ends the
  // search, a malformed pattern after it goes unreported.
  for (const std::string& entry : lists) {
    for (const std::string& pattern : splitPatterns(entry)) {
      if (pattern.empty()) continue;
      POMEX_ASSIGN_OR_RETURN(bool m, matchPattern(pattern, path, is_dir));
      if (m) return true;
    }
  }
  return false;
}

}  // namespace

std::string normalizePattern(std::string_view pattern) {
  std::string p(strings::TrimSpace(pattern));
  if (p.empty()) return p;
  // A backslash is an ordinary file-name character on Linux, so it stays literal here.
  if (p.find('/') == std::string::npos && !strings::HasPrefix(p, "**")) p = "**/" + p;
  return p;
}

std::vector<std::string> splitPatterns(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  // Commas inside braces separate alternatives and must stay: "a,{c,d}" gives "a" and "{c,d}".
  int depth = 0;
  auto finish = [&] {
    std::string_view t = strings::TrimSpace(current);
    if (!t.empty()) out.emplace_back(t);
    current.clear();
  };
  for (char c : text) {
    if (c == '{') {
      ++depth;
      current += c;
    } else if (c == '}') {
      --depth;
      current += c;
    } else if (c == ',' && depth <= 0) {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  return out;
}

Result<bool> matchPattern(std::string_view pattern, std::string_view path, bool is_dir) {
  if (pattern.empty() || path.empty()) return false;
  std::string pat = strings::ToLower(normalizePattern(pattern));
  // On Linux "/" is the only separator, so the path is only lower-cased.
  std::string p = strings::ToLower(path);
  POMEX_ASSIGN_OR_RETURN(bool m, GlobMatch(pat, p));
  if (m) return true;
  if (!is_dir) return false;
  // Gives patterns that expect something after the folder's slash a chance to match the folder
  // itself.
  POMEX_ASSIGN_OR_RETURN(bool with_slash, GlobMatch(pat, p + "/"));
  if (with_slash) return true;
  if (strings::HasPrefix(pat, "**/") && strings::HasSuffix(pat, "/**")) {
    std::string_view middle = std::string_view(pat).substr(3);
    if (strings::HasSuffix(middle, "/**")) middle.remove_suffix(3);
    // The name is compared by plain equality below, so it must hold no wildcards.
    if (!strings::ContainsAny(middle, "*?[{")) {
      for (const std::string& elem : strings::Split(p, "/")) {
        if (elem == middle) return true;
      }
    }
  }
  return false;
}

Result<bool> shouldIgnoreEntry(std::string_view rel_path, bool is_dir, const std::vector<std::string>& exclude,
                               const std::vector<std::string>& include) {
  if (rel_path.empty() || rel_path == ".") return false;
  std::string p(rel_path);
  std::string lower = strings::ToLower(p);
  for (const std::string& elem : strings::Split(lower, "/")) {
    if (IsIgnoredDirName(elem)) return true;
  }
  if (!is_dir) {
    for (std::string_view ending : kIgnoredFileEndings) {
      if (strings::HasSuffix(lower, ending)) return true;
    }
  }
  if (!include.empty()) {
    // Folders are kept in include mode, since "*.mkv" does not match "deep" although "deep/a.mkv"
    // is wanted. The exclude list is not consulted once there are include patterns.
    if (is_dir) return false;
    POMEX_ASSIGN_OR_RETURN(bool kept, AnyMatches(include, p, false));
    return !kept;
  }
  if (!exclude.empty()) return AnyMatches(exclude, p, is_dir);
  return false;
}

bool shouldIgnoreDir(std::string_view path) {
  std::string lower = strings::ToLower(path);
  // An ignored name anywhere in the path counts; "/" is the only separator on Linux.
  for (const std::string& piece : strings::FieldsFunc(lower, [](char32_t r) { return r == '/'; })) {
    if (IsIgnoredDirName(piece)) return true;
  }
  return false;
}

}  // namespace pomex::halyn::torrent
