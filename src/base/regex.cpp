/*
 * Compiles patterns with RE2 and runs searches whose results, error texts and replacement
 * templates follow Go's regexp package. Compile rewrites the named-group syntax, builds the RE2
 * object and stores it with the source and group names in an Impl that copies of a Regexp share.
 * Each search wraps its text in a Subject and goes through MatchAt, which hands back byte offsets
 * into the caller's text. The find-all methods and Split drive it through AllMatches, the
 * replacing methods through ReplaceAll, and both loops must move forward after an empty match.
 */
#include "base/regex.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

#include "base/format.h"
#include "base/strings.h"

namespace pomex {

struct Regexp::Impl {
  std::string source;
  std::unique_ptr<re2::RE2> re;
  std::vector<std::string> names;
};

namespace {

// Go's regexp accepts "(?<name>" as well as "(?P<name>"; this RE2 knows only the latter.
std::string TranslateNamedGroups(std::string_view pattern) {
  // The scan tracks quoted text and character classes, because there "(?<" is literal text and an
  // inserted P would change what the pattern matches.
  std::string out;
  out.reserve(pattern.size() + 8);
  bool in_class = false;
  bool in_quote = false;  // \Q...\E
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (in_quote) {
      if (c == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'E') {
        in_quote = false;
        out += "\\E";
        ++i;
      } else {
        out += c;
      }
      continue;
    }
    // An escape is copied as a pair, so that in "\(?<a" or "\[" the second character is not taken
    // for the start of a group or class.
    if (c == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'Q') in_quote = true;
      out += c;
      out += pattern[++i];
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      // A ']' first in the class (after an optional '^') is a literal.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    // Only a group name is rewritten: "(?<y>a)" becomes "(?P<y>a)", while "(?<=" and "(?<!" pass
    // through for RE2 to reject. Skipping two characters here and one in the loop header moves
    // past "(?<".
    if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() &&
        pattern[i + 3] != '=' && pattern[i + 3] != '!') {
      out += "(?P<";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

std::string GoErrorCode(re2::RE2::ErrorCode code, const std::string& fallback) {
  switch (code) {
    case re2::RE2::ErrorBadEscape: return "invalid escape sequence";
    case re2::RE2::ErrorBadCharClass: return "invalid character class";
    case re2::RE2::ErrorBadCharRange: return "invalid character class range";
    case re2::RE2::ErrorMissingBracket: return "missing closing ]";
    case re2::RE2::ErrorMissingParen: return "missing closing )";
    case re2::RE2::ErrorUnexpectedParen: return "unexpected )";
    case re2::RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case re2::RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case re2::RE2::ErrorRepeatSize: return "invalid repeat count";
    case re2::RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case re2::RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case re2::RE2::ErrorBadUTF8: return "invalid UTF-8";
    case re2::RE2::ErrorBadNamedCapture: return "invalid named capture";
    case re2::RE2::ErrorPatternTooLarge: return "expression too large";
    default: return fallback;
  }
}

// Go's regexp quoting of a pattern in panic texts: backquoted when that is possible.
std::string QuotePattern(std::string_view s) {
  // A backquoted Go string cannot hold a backquote, and control characters other than tab would be
  // hard to see in one, so such patterns and invalid UTF-8 go to Quote.
  bool backquote = strings::ValidUTF8(s);
  for (unsigned char c : s) {
    if (c == '`' || (c < 0x20 && c != '\t') || c == 0x7F) backquote = false;
  }
  if (s.find("\xef\xbb\xbf") != std::string_view::npos) backquote = false;
  if (backquote) return "`" + std::string(s) + "`";
  return Quote(s);
}

// The byte width of the rune at pos, 0 at the end (as Go's input step).
size_t RuneWidth(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  return static_cast<size_t>(strings::DecodeRune(s.substr(pos)).size);
}

// Go's template reference parser: a name of letters, digits and "_", or one in braces.
bool ExtractReference(std::string_view str, std::string_view& name, int& num,
                      std::string_view& rest) {
  // str starts just after the dollar. On success name and rest are slices of str, and num is the
  // group number, or -1 for a name. On false the outputs must not be used, since name may already
  // be set.
  if (str.empty()) return false;
  bool brace = false;
  if (str[0] == '{') {
    brace = true;
    str.remove_prefix(1);
  }
  size_t i = 0;
  while (i < str.size()) {
    const auto r = strings::DecodeRune(str.substr(i));
    if (!strings::IsLetter(r.rune) && !strings::IsDigit(r.rune) && r.rune != U'_') break;
    i += static_cast<size_t>(r.size);
  }
  if (i == 0) return false;
  name = str.substr(0, i);
  if (brace) {
    if (i >= str.size() || str[i] != '}') return false;
    ++i;
  }
  num = 0;
  for (char c : name) {
    // The limit is tested before multiplying, so num never exceeds 99999999 * 10 + 9 = 999999999,
    // which fits an int; a tenth digit turns the reference into a name.
    if (c < '0' || c > '9' || num >= 100000000) {
      num = -1;
      break;
    }
    num = num * 10 + (c - '0');
  }
  if (name[0] == '0' && name.size() > 1) num = -1;  // no leading zeros
  rest = str.substr(i);
  return true;
}

}  // namespace

Result<Regexp> Regexp::Compile(std::string_view pattern) {
  auto impl = std::make_shared<Impl>();
  impl->source = std::string(pattern);
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_longest_match(false);
  const std::string translated = TranslateNamedGroups(pattern);
  impl->re = std::make_unique<re2::RE2>(translated, options);
  if (!impl->re->ok()) {
    const std::string code = GoErrorCode(impl->re->error_code(), impl->re->error());
    const std::string& arg = impl->re->error_arg();
    return std::unexpected(errors::New("error parsing regexp: " + code + ": `" + arg + "`"));
  }
  // Slot 0 stands for the whole match and stays "", as do the slots of unnamed groups;
  // CapturingGroupNames lists named groups only.
  impl->names.assign(static_cast<size_t>(impl->re->NumberOfCapturingGroups()) + 1, "");
  for (const auto& [index, name] : impl->re->CapturingGroupNames()) {
    impl->names[static_cast<size_t>(index)] = name;
  }
  return Regexp(std::move(impl));
}

Regexp Regexp::MustCompile(std::string_view pattern) {
  auto re = Compile(pattern);
  if (!re) {
    std::fprintf(stderr, "panic: regexp: Compile(%s): %s\n", QuotePattern(pattern).c_str(),
                 re.error().Message().c_str());
    std::abort();
  }
  return std::move(*re);
}

const std::string& Regexp::String() const { return impl_->source; }
int Regexp::NumSubexp() const { return impl_->re->NumberOfCapturingGroups(); }
const std::vector<std::string>& Regexp::SubexpNames() const { return impl_->names; }
const re2::RE2& Regexp::re2() const { return *impl_->re; }

int Regexp::SubexpIndex(std::string_view name) const {
  // Unnamed groups are stored as "", so without this test an empty name would find the first of
  // them.
  if (name.empty()) return -1;
  for (size_t i = 1; i < impl_->names.size(); ++i) {
    if (impl_->names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// RE2 does not match invalid UTF-8 bytes at all, while Go reads each one as U+FFFD. Text
// with such bytes is matched in a copy where they are U+FFFD, with offsets mapped back.
struct Regexp::Subject {
  explicit Subject(std::string_view original) : text(original) {
    static constexpr char kEmpty[] = "";
    // MatchAt takes a null group pointer to mean that the group took no part. Pointing a null text
    // at a real address keeps an empty match at offset 0 from looking like that.
    if (text.data() == nullptr) text = std::string_view(kEmpty, 0);
    if (strings::ValidUTF8(text)) return;
    // Both tables have an entry for the end offset, as a match can start or stop there. For the
    // bytes 'a', 0xFF, 'b' the copy is 5 bytes long, to_copy is {0, 1, 4, 5} and to_original is
    // {0, 1, 1, 1, 2, 3}.
    to_copy.resize(text.size() + 1);
    for (size_t i = 0; i < text.size();) {
      const auto r = strings::DecodeRune(text.substr(i));
      const size_t width = static_cast<size_t>(r.size);
      // A real U+FFFD in the text decodes to the same rune but is three bytes wide, so the width
      // tells the two apart.
      const bool invalid = r.rune == strings::kRuneError && width == 1;
      for (size_t k = 0; k < width; ++k) to_copy[i + k] = copy.size();
      if (invalid) {
        copy += "\xef\xbf\xbd";
      } else {
        copy.append(text.substr(i, width));
      }
      to_original.resize(copy.size(), static_cast<int64_t>(i));
      i += width;
    }
    to_copy[text.size()] = copy.size();
    to_original.push_back(static_cast<int64_t>(text.size()));
    mapped = true;
  }
  std::string_view Searched() const { return mapped ? std::string_view(copy) : text; }

  std::string_view text;
  bool mapped = false;
  std::string copy;
  std::vector<size_t> to_copy;        // original offset -> copy offset
  std::vector<int64_t> to_original;   // copy offset -> original offset
};

bool Regexp::MatchAt(const Subject& subject, size_t pos, int ngroups,
                     std::vector<int64_t>& out) const {
  const std::string_view s = subject.Searched();
  // pos counts bytes of the original text and must not exceed its size, since to_copy ends there.
  if (subject.mapped) pos = subject.to_copy[pos];
  std::vector<re2::StringPiece> groups(static_cast<size_t>(ngroups));
  const re2::StringPiece text(s.data(), s.size());
  // The whole text is passed with pos as the start, not a cut-off tail, so ^ and \b are judged by
  // what comes before pos. With ngroups 0 RE2 only has to answer yes or no.
  if (!impl_->re->Match(text, pos, s.size(), re2::RE2::UNANCHORED, groups.data(), ngroups)) {
    return false;
  }
  // Groups skipped below keep -1, -1.
  out.assign(static_cast<size_t>(ngroups) * 2, -1);
  for (int i = 0; i < ngroups; ++i) {
    const auto& g = groups[static_cast<size_t>(i)];
    if (g.data() == nullptr) continue;
    int64_t start = g.data() - s.data();
    int64_t end = start + static_cast<int64_t>(g.size());
    if (subject.mapped) {
      start = subject.to_original[static_cast<size_t>(start)];
      end = subject.to_original[static_cast<size_t>(end)];
    }
    out[2 * static_cast<size_t>(i)] = start;
    out[2 * static_cast<size_t>(i) + 1] = end;
  }
  return true;
}

bool Regexp::MatchString(std::string_view s) const {
  std::vector<int64_t> m;
  return MatchAt(Subject(s), 0, 0, m);
}

std::string Regexp::FindString(std::string_view s) const {
  std::vector<int64_t> m;
  if (!MatchAt(Subject(s), 0, 1, m)) return {};
  // The offsets refer to s itself, so the returned text keeps invalid bytes as they were.
  return std::string(s.substr(static_cast<size_t>(m[0]), static_cast<size_t>(m[1] - m[0])));
}

std::vector<int64_t> Regexp::FindStringIndex(std::string_view s) const {
  std::vector<int64_t> m;
  if (!MatchAt(Subject(s), 0, 1, m)) return {};
  return m;
}

namespace {
std::vector<std::string> Texts(std::string_view s, const std::vector<int64_t>& m) {
  std::vector<std::string> out(m.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    if (m[2 * i] >= 0) {
      out[i] = std::string(s.substr(static_cast<size_t>(m[2 * i]),
                                    static_cast<size_t>(m[2 * i + 1] - m[2 * i])));
    }
  }
  return out;
}
}  // namespace

std::vector<std::string> Regexp::FindStringSubmatch(std::string_view s) const {
  std::vector<int64_t> m;
  if (!MatchAt(Subject(s), 0, NumSubexp() + 1, m)) return {};
  return Texts(s, m);
}

std::vector<int64_t> Regexp::FindStringSubmatchIndex(std::string_view s) const {
  std::vector<int64_t> m;
  if (!MatchAt(Subject(s), 0, NumSubexp() + 1, m)) return {};
  return m;
}

// Calls deliver with the offsets of each accepted match, at most n times. For "a*" on "baaac" it
// accepts {0, 0} and {1, 4}, rejects {4, 4} because it touches the previous match, and accepts {5,
// 5}.
template <class F>
void Regexp::AllMatches(std::string_view s, int64_t n, int ngroups, F&& deliver) const {
  // Each search moves pos forward by at least one byte, so size + 1 is enough to mean no limit.
  if (n < 0) n = static_cast<int64_t>(s.size()) + 1;
  const size_t end = s.size();
  size_t pos = 0;
  int64_t prev_end = -1;
  std::vector<int64_t> m;
  const Subject subject(s);
  for (int64_t i = 0; i < n && pos <= end;) {
    if (!MatchAt(subject, pos, ngroups, m)) break;
    bool accept = true;
    if (m[1] == static_cast<int64_t>(pos)) {
      // An empty match: not right after the previous match, and step over one character.
      if (m[0] == prev_end) accept = false;
      const size_t width = RuneWidth(s, pos);
      // At the end of the text there is no character to step over, and end + 1 ends the loop.
      pos = width > 0 ? pos + width : end + 1;
    } else {
      pos = static_cast<size_t>(m[1]);
    }
    prev_end = m[1];
    if (accept) {
      deliver(m);
      ++i;
    }
  }
}

std::vector<std::string> Regexp::FindAllString(std::string_view s, int64_t n) const {
  std::vector<std::string> out;
  AllMatches(s, n, 1, [&](const std::vector<int64_t>& m) {
    out.emplace_back(s.substr(static_cast<size_t>(m[0]), static_cast<size_t>(m[1] - m[0])));
  });
  return out;
}

std::vector<std::vector<int64_t>> Regexp::FindAllStringIndex(std::string_view s, int64_t n) const {
  std::vector<std::vector<int64_t>> out;
  AllMatches(s, n, 1, [&](const std::vector<int64_t>& m) { out.push_back(m); });
  return out;
}

std::vector<std::vector<std::string>> Regexp::FindAllStringSubmatch(std::string_view s,
                                                                    int64_t n) const {
  std::vector<std::vector<std::string>> out;
  AllMatches(s, n, NumSubexp() + 1,
             [&](const std::vector<int64_t>& m) { out.push_back(Texts(s, m)); });
  return out;
}

std::vector<std::vector<int64_t>> Regexp::FindAllStringSubmatchIndex(std::string_view s,
                                                                     int64_t n) const {
  std::vector<std::vector<int64_t>> out;
  AllMatches(s, n, NumSubexp() + 1, [&](const std::vector<int64_t>& m) { out.push_back(m); });
  return out;
}

std::string Regexp::ReplaceAll(
    std::string_view src, int ngroups,
    const std::function<void(std::string&, const std::vector<int64_t>&)>& repl) const {
  // The result is the text between matches plus whatever repl appends. With "a*" replaced by X in
  // "baaac", the matches {0, 0}, {1, 4}, {4, 4} and {5, 5} add "X", "bX", nothing and "cX", which
  // makes "XbXcX".
  std::string out;
  size_t last_end = 0;
  size_t search = 0;
  const size_t end = src.size();
  std::vector<int64_t> m;
  const Subject subject(src);
  while (search <= end) {
    if (!MatchAt(subject, search, ngroups, m)) break;
    const size_t a0 = static_cast<size_t>(m[0]);
    const size_t a1 = static_cast<size_t>(m[1]);
    out.append(src.substr(last_end, a0 - last_end));
    // No replacement for an empty match right after another match.
    if (a1 > last_end || a0 == 0) repl(out, m);
    last_end = a1;
    // Always advance by at least one character.
    const size_t width = RuneWidth(src, search);
    // The first branch handles a match that ends before the character at search does, the second
    // the end of the text, where width is 0, and the last resumes at the end of a longer match.
    if (search + width > a1) {
      search += width;
    } else if (search + 1 > a1) {
      ++search;
    } else {
      search = a1;
    }
  }
  out.append(src.substr(last_end));
  return out;
}

std::string Regexp::ReplaceAllString(std::string_view src, std::string_view repl) const {
  // Only "$" can refer to a group, so without one RE2 is asked for the whole match alone, which
  // costs it less.
  const int ngroups = repl.find('$') != std::string_view::npos ? NumSubexp() + 1 : 1;
  return ReplaceAll(src, ngroups, [&](std::string& out, const std::vector<int64_t>& m) {
    ExpandString(out, repl, src, m);
  });
}

std::string Regexp::ReplaceAllLiteralString(std::string_view src, std::string_view repl) const {
  return ReplaceAll(src, 1, [&](std::string& out, const std::vector<int64_t>&) { out.append(repl); });
}

std::string Regexp::ReplaceAllStringFunc(
    std::string_view src, const std::function<std::string(std::string_view)>& repl) const {
  return ReplaceAll(src, 1, [&](std::string& out, const std::vector<int64_t>& m) {
    out += repl(src.substr(static_cast<size_t>(m[0]), static_cast<size_t>(m[1] - m[0])));
  });
}

void Regexp::ExpandString(std::string& dst, std::string_view tmpl, std::string_view src,
                          const std::vector<int64_t>& match) const {
  auto append_group = [&](size_t i) {
    if (2 * i + 1 < match.size() && match[2 * i] >= 0) {
      dst.append(src.substr(static_cast<size_t>(match[2 * i]),
                            static_cast<size_t>(match[2 * i + 1] - match[2 * i])));
    }
  };
  while (!tmpl.empty()) {
    const size_t dollar = tmpl.find('$');
    if (dollar == std::string_view::npos) break;
    dst.append(tmpl.substr(0, dollar));
    tmpl.remove_prefix(dollar + 1);
    if (!tmpl.empty() && tmpl[0] == '$') {
      dst += '$';
      tmpl.remove_prefix(1);
      continue;
    }
    std::string_view name;
    std::string_view rest;
    int num = 0;
    // tmpl has lost its dollar already, so after a failure the rest is copied as ordinary text:
    // "${1" comes out as "${1".
    if (!ExtractReference(tmpl, name, num, rest)) {
      dst += '$';  // malformed: the dollar stays as text
      continue;
    }
    tmpl = rest;
    if (num >= 0) {
      append_group(static_cast<size_t>(num));
    } else {
      for (size_t i = 0; i < impl_->names.size(); ++i) {
        if (impl_->names[i] == name && 2 * i + 1 < match.size() && match[2 * i] >= 0) {
          append_group(i);
          break;
        }
      }
    }
  }
  dst.append(tmpl);
}

std::vector<std::string> Regexp::Split(std::string_view s, int64_t n) const {
  if (n == 0) return {};
  // With no match and no text the code below would return no pieces, so the single empty piece is
  // made here; an empty pattern on empty text does give none.
  if (!impl_->source.empty() && s.empty()) return {""};
  const auto matches = FindAllStringIndex(s, n);
  std::vector<std::string> out;
  size_t beg = 0;
  size_t end = 0;
  for (const auto& m : matches) {
    // The last of the n pieces is the unsplit remainder: "papaya" split at "a" with n = 2 gives
    // "p" and "paya".
    if (n > 0 && static_cast<int64_t>(out.size()) == n - 1) break;
    end = static_cast<size_t>(m[0]);
    // A match ending at 0 is an empty one at the start and must not produce an empty first piece.
    if (m[1] != 0) out.emplace_back(s.substr(beg, end - beg));
    beg = static_cast<size_t>(m[1]);
  }
  // end is where the last used match began. "," on "a,b," leaves it at 3 of 4, so the trailing ""
  // is added; "" on "abc" leaves it at 3 of 3, where "c" was already the last piece.
  if (end != s.size()) out.emplace_back(s.substr(beg));
  return out;
}

std::string QuoteMeta(std::string_view s) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$";
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) {
    // Bytes of multi-byte characters are not in the list and pass through unchanged.
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace pomex
