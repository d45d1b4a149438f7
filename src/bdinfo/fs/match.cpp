/*
 * Matches file names against wildcard patterns, compares names without regard to case and brings
 * image paths to one form. MatchPattern runs match, which walks pattern and name together, calls
 * itself for whatever follows a star and hands bracket classes to matchClass. Wildcards, classes
 * and the case-blind comparison step through names with nextRune, so they consume whole UTF-8
 * characters rather than bytes. GetFilesPattern applies the matcher to the files of one directory.
 */
#include <cstdint>
#include <string>

#include "bdinfo/fs/fs.h"

namespace pomex::bdinfo {

const Error ErrBadPattern = errors::New("syntax error in pattern");

namespace {

// One UTF-8 code point at s[i], advancing i; a bad byte is taken alone.
uint32_t nextRune(std::string_view s, size_t& i) {
  const uint8_t c = static_cast<uint8_t>(s[i]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A sequence that would run past the end of the string falls back to its lead byte alone, which
  // keeps i within s.
  if (extra > 0 && i + static_cast<size_t>(extra) >= s.size()) extra = 0;
  // The lead byte keeps 5, 4 or 3 payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  ++i;
  for (int k = 0; k < extra; ++k) cp = cp << 6 | (static_cast<uint8_t>(s[i++]) & 0x3F);
  return cp;
}

uint32_t fold(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign, not a letter, so it has no lower case 32 places up.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130) return c + 1;
  return c;
}

// Matches one class at p (after '['); sets matched, returns the position after ']' or npos.
size_t matchClass(std::string_view p, size_t i, uint32_t r, bool& matched) {
  bool negate = false;
  if (i < p.size() && (p[i] == '^' || p[i] == '!')) {
    negate = true;
    ++i;
  }
  bool any = false;
  bool first = true;
  while (true) {
    if (i >= p.size()) return std::string_view::npos;
    // A ']' in first place is a literal member, so "[]a]" takes ']' or 'a'.
    if (p[i] == ']' && !first) {
      ++i;
      break;
    }
    first = false;
    auto one = [&](uint32_t& out) {
      if (i >= p.size()) return false;
      if (p[i] == '\\') {
        ++i;
        if (i >= p.size()) return false;
      }
      out = nextRune(p, i);
      return true;
    };
    uint32_t lo = 0, hi = 0;
    if (!one(lo)) return std::string_view::npos;
    hi = lo;
    // A '-' right before the closing ']' is a plain member: "[a-]" takes 'a' or '-'.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      ++i;
      if (!one(hi)) return std::string_view::npos;
    }
    // The scan goes on after a hit, because the caller needs the position after ']' and an
    // unclosed class must still be reported.
    if (lo <= r && r <= hi) any = true;
  }
  matched = any != negate;
  return i;
}

Result<bool> match(std::string_view p, size_t pi, std::string_view s, size_t si) {
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return s.find('/', si) == std::string_view::npos;
      // Tries the rest of the pattern at each character up to the next '/' or the end: for
      // "*.mpls" on "1.mpls", k = 0 fails and k = 1 matches.
      for (size_t k = si;;) {
        POMEX_ASSIGN_OR_RETURN(bool m, match(p, pi, s, k));
        if (m) return true;
        if (k >= s.size() || s[k] == '/') break;
        nextRune(s, k);
      }
      // A malformed rest of the pattern is still an error.
      POMEX_RETURN_IF_ERROR(match(p, pi, "", 0));
      return false;
    }
    if (si >= s.size()) {
      // Validate the rest of the pattern before giving up.
      if (c == '[') {
        bool m = false;
        if (matchClass(p, pi + 1, 0, m) == std::string_view::npos) return Unexpected(ErrBadPattern);
      }
      return false;
    }
    if (c == '?') {
      if (s[si] == '/') return false;
      nextRune(s, si);
      ++pi;
      continue;
    }
    if (c == '[') {
      size_t sj = si;
      const uint32_t r = nextRune(s, sj);
      bool m = false;
      const size_t next = matchClass(p, pi + 1, r, m);
      if (next == std::string_view::npos) return Unexpected(ErrBadPattern);
      // A '/' is refused even where a negated class such as "[^a]" would take it.
      if (!m || r == '/') return false;
      pi = next;
      si = sj;
      continue;
    }
    if (c == '\\') {
      ++pi;
      if (pi >= p.size()) return Unexpected(ErrBadPattern);
    }
    if (p[pi] != s[si]) return false;
    ++pi;
    ++si;
  }
  return si == s.size();
}

}  // namespace

Result<bool> MatchPattern(std::string_view pattern, std::string_view name) { return match(pattern, 0, name, 0); }

bool EqualFoldName(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (fold(nextRune(a, i)) != fold(nextRune(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string NormalizeImagePath(std::string_view path) {
  std::string p(path);
  if (p.size() >= 2 && p.starts_with("./")) p.erase(0, 2);
  if (!p.empty() && p[0] == '/') p.erase(0, 1);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return "/" + p;
}

Result<std::vector<FileInfoPtr>> DirectoryInfo::GetFilesPattern(std::string_view pattern) {
  POMEX_ASSIGN_OR_RETURN(auto files, GetFiles());
  std::vector<FileInfoPtr> out;
  for (auto& f : files) {
    // One malformed pattern error ends the whole call, and files already collected are dropped.
    POMEX_ASSIGN_OR_RETURN(bool m, MatchPattern(pattern, f->Name()));
    if (m) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace pomex::bdinfo
