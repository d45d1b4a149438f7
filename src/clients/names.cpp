// A torrent in a client recognised as the release by its name, and the proxy search's terms.
#include "base/strings.h"
#include "clients/internal.h"
#include "pathutil/pathutil.h"

#include <unicode/uchar.h>

namespace pomex::clients::internal {

namespace {

// Goes by Unicode category, so "+", "$", "^" and "|" are symbols, while ".", "-" and "&" are
// punctuation and are not.
bool isSymbolRune(char32_t r) {
  int8_t t = u_charType(static_cast<UChar32>(r));
  return t == U_MATH_SYMBOL || t == U_CURRENCY_SYMBOL || t == U_MODIFIER_SYMBOL || t == U_OTHER_SYMBOL;
}

// The last element, "\" and "/" both separating (names may come from a Windows client).
std::string baseName(std::string_view p) { return pathutil::Base(strings::ReplaceAll(strings::TrimSpace(p), "\\", "/")); }

// The parts of a release that decide how names are compared. fileBase is filled only when there is
// exactly one file and is empty otherwise.
struct releaseShape {
  std::string releaseBase;
  std::string fileBase;
  bool disc = false;
  size_t files = 0;
};

releaseShape shapeOf(const api::PreparedMetadata& meta) {
  releaseShape s;
  s.releaseBase = baseName(meta.SourcePath);
  s.disc = !meta.DiscType.empty();
  s.files = meta.FileList.size();
  if (s.files == 1) s.fileBase = baseName(meta.FileList[0]);
  return s;
}

void addSearchTerm(std::vector<std::string>& terms, std::set<std::string>& seen, std::string_view text) {
  std::string n = normalizeSearchBase(text);
  if (n.empty()) return;
  // Duplicates are found without regard to case, but the term is stored as written, so the first
  // spelling wins and the order of adding is kept.
  if (!seen.insert(strings::ToLower(n)).second) return;
  terms.push_back(n);
}

}  // namespace

// Wants 2 to 8 bytes after an optional dot, a letter first and then letters or digits. ".mkv" and
// ".m2ts" pass, ".2020" and ".7z" do not; ".x264" passes as well, so callers have to decide when
// to strip.
bool looksLikeFileExtension(std::string_view text) {
  std::string s = strings::ToLower(strings::TrimSpace(text));
  if (strings::HasPrefix(s, ".")) s.erase(0, 1);
  if (s.size() < 2 || s.size() > 8) return false;
  bool first = true;
  for (std::string_view rest = s; !rest.empty();) {
    strings::DecodedRune d = strings::DecodeRune(rest);
    rest.remove_prefix(static_cast<size_t>(d.size));
    if (first ? !strings::IsLetter(d.rune) : !(strings::IsLetter(d.rune) || strings::IsDigit(d.rune))) return false;
    first = false;
  }
  return true;
}

// Only the last dot counts: "Movie.2020.mkv" gives "Movie.2020", and "Movie.2020" gives "" because
// "2020" starts with a digit. An empty result means there was no extension to take off.
std::string extensionlessSearchBase(std::string_view text) {
  std::string t(strings::TrimSpace(text));
  for (size_t i = t.size(); i-- > 0;) {
    // A separator met before any dot means the last path element has no extension; a dot further
    // left belongs to a folder.
    if (t[i] == '/' || t[i] == '\\') return "";
    if (t[i] != '.') continue;
    if (!looksLikeFileExtension(std::string_view(t).substr(i))) return "";
    std::string rest(strings::TrimSpace(std::string_view(t).substr(0, i)));
    if (rest.empty() || rest == t) return "";
    return rest;
  }
  return "";
}

// Only the ends are trimmed, so "A + B" keeps both spaces around the removed sign.
std::string sanitizeSearchTerm(std::string_view text) {
  std::string out;
  for (std::string_view rest = text; !rest.empty();) {
    strings::DecodedRune d = strings::DecodeRune(rest);
    std::string_view piece = rest.substr(0, static_cast<size_t>(d.size));
    rest.remove_prefix(static_cast<size_t>(d.size));
    if (!isSymbolRune(d.rune)) out += piece;
  }
  return std::string(strings::TrimSpace(out));
}

// Brackets turn into dots before symbols are dropped: "[Grp] Name" becomes ".Grp. Name". A bare
// "." or "/" names no release and gives no term.
std::string normalizeSearchBase(std::string_view text) {
  if (text == "." || text == "/") return "";
  std::string s = strings::ReplaceAll(strings::ReplaceAll(text, "[", "."), "]", ".");
  return sanitizeSearchTerm(s);
}

std::vector<std::string> buildSearchTerms(const api::PreparedMetadata& meta) {
  releaseShape s = shapeOf(meta);
  bool single = !s.disc && s.files == 1;
  // A lone file in a folder of another name keeps the folder name whole, since the end of a folder
  // name can look like an extension. It is stripped when the source is the file itself or when
  // there is not exactly one file.
  bool allowExt = !s.disc && (!single || strings::EqualFold(s.releaseBase, s.fileBase));
  std::vector<std::string> terms;
  std::set<std::string> seen;
  addSearchTerm(terms, seen, s.releaseBase);
  if (allowExt) {
    if (std::string e = extensionlessSearchBase(s.releaseBase); !e.empty()) addSearchTerm(terms, seen, e);
  }
  // For folder "Rel" holding "Rel.mkv" the terms are "Rel" and "Rel.mkv"; the stripped file name
  // is "Rel" again and is dropped as seen.
  if (single && !strings::EqualFold(s.fileBase, s.releaseBase)) {
    addSearchTerm(terms, seen, s.fileBase);
    if (std::string e = extensionlessSearchBase(s.fileBase); !e.empty()) addSearchTerm(terms, seen, e);
  }
  return terms;
}

// Leaves lower-case letters and digits only, so "Movie.2020-GRP" and "movie 2020 grp" both become
// "movie2020grp".
std::string canonicalTorrentName(std::string_view text) {
  std::string lower = strings::ToLower(strings::TrimSpace(text));
  std::string out;
  for (std::string_view rest = lower; !rest.empty();) {
    strings::DecodedRune d = strings::DecodeRune(rest);
    std::string_view piece = rest.substr(0, static_cast<size_t>(d.size));
    rest.remove_prefix(static_cast<size_t>(d.size));
    if (strings::IsLetter(d.rune) || strings::IsDigit(d.rune)) out += piece;
  }
  return out;
}

bool torrentNameEquals(std::string_view a, std::string_view b) {
  if (strings::EqualFold(strings::TrimSpace(a), strings::TrimSpace(b))) return true;
  std::string ca = canonicalTorrentName(a);
  // Names made of punctuation alone all reduce to "", and without the first test any two of them
  // would be equal.
  return !ca.empty() && ca == canonicalTorrentName(b);
}

bool torrentNameEqualsExtensionless(std::string_view name, std::string_view other) {
  std::string e = extensionlessSearchBase(other);
  if (e.empty()) return false;
  return torrentNameEquals(name, e);
}

// The shape decides how loose the match may be. Discs and releases of several files compare the
// source's name as it is, a single file may match by file or source name with or without
// extension, and an empty file list tries the source name both ways.
bool torrentNameMatches(std::string_view name, const api::PreparedMetadata& meta) {
  if (strings::TrimSpace(name).empty()) return false;
  releaseShape s = shapeOf(meta);
  if (s.disc) return torrentNameEquals(name, s.releaseBase);
  if (s.files == 1) {
    return torrentNameEquals(name, s.fileBase) || torrentNameEquals(name, s.releaseBase) ||
           torrentNameEqualsExtensionless(name, s.fileBase) || torrentNameEqualsExtensionless(name, s.releaseBase);
  }
  if (s.files >= 2) return torrentNameEquals(name, s.releaseBase);
  return torrentNameEquals(name, s.releaseBase) || torrentNameEqualsExtensionless(name, s.releaseBase);
}

// The last part of the content path is a second chance for a torrent whose shown name differs from
// its name on disk.
bool torrentMatchesMeta(const qbittorrent::Torrent& t, const api::PreparedMetadata& meta) {
  if (torrentNameMatches(t.Name, meta)) return true;
  std::string b = baseName(t.ContentPath);
  return !b.empty() && torrentNameMatches(b, meta);
}

}  // namespace pomex::clients::internal
