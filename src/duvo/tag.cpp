/*
 * Implements the typed tokens of a release name and the normaliser used to compare titles. A Tag
 * keeps its texts, a lookup function and two table rows that resolve() finds from them; the rows
 * are cached, so a change of kind or lookup must end in another resolve(). Normalize() picks the
 * canonical form by kind, and Format() and MatchFormatted() build on it. Retyping remembers one
 * earlier kind, which also steers how a text tag reads. The normaliser runs a Collapser between
 * two ICU passes.
 */
#include "duvo/tag.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"

namespace pomex::duvo {

namespace {

// Indexed by the value of TagType, so the order must follow the enum: Date is 8 and finds "Date"
// here. A name left out at the end would leave a null pointer that String() cannot turn into a
// string.
constexpr const char* kTagTypeNames[kTagTypeCount] = {
    "Whitespace", "Delim",   "Text",     "Platform", "Arch",     "Source",  "Resolution", "Collection",
    "Date",       "Series",  "Version",  "Disc",     "Codec",    "HDR",     "BitDepth",   "Audio",
    "Channels",   "Other",   "Cut",      "Edition",  "Language", "Size",    "Region",     "Container",
    "Genre",      "ID",      "Group",    "Meta",     "Ext"};

constexpr const char* kTypeNames[kTypeCount] = {"",      "app",      "audiobook", "book",  "comic", "education",
                                                "episode", "game",   "magazine",  "movie", "music", "series"};

// Fills $1 from v[2], $2 from v[3] and so on: "$1bit" with the texts {"x", "x", "10"} becomes
// "10bit". A placeholder without a captured text stays as it is.
std::string Placeholders(std::string text, std::span<const std::string> v) {
  if (v.size() <= 2 || text.find('$') == std::string::npos) return text;
  for (size_t k = 2; k < v.size(); ++k) {
    const std::string key = "$" + std::to_string(k - 1);
    if (text.find(key) == std::string::npos) continue;
    text = strings::ReplaceAll(text, key, v[k]);
  }
  return text;
}

[[noreturn]] void TagPanic(const std::string& msg) {
  std::fprintf(stderr, "panic: %s\n", msg.c_str());
  std::abort();
}

// The table's release-kind names are entered when the package starts, before any table loads.
[[maybe_unused]] const bool kTypeNamesEntered = [] {
  // The names are constexpr and so already in place when this runs during static initialisation.
  for (int t = 0; t < kTypeCount; ++t) taginfo::SetTypeName(kTypeNames[t], t);
  return true;
}();

}  // namespace

std::string String(TagType t) {
  const int i = static_cast<int>(t);
  if (i >= 0 && i < kTagTypeCount) return kTagTypeNames[i];
  return "TagType(" + std::to_string(i) + ")";
}

std::string String(Type t) {
  const int i = static_cast<int>(t);
  if (i >= 0 && i < kTypeCount) return kTypeNames[i];
  return "";
}

// A result of 0 means either zero or unreadable, and callers such as Episodes() and Normalize()
// treat it as absent.
int64_t Atoi(std::string_view s) {
  if (s.empty()) return 0;
  size_t start = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    start = 1;
  }
  if (start >= s.size()) return 0;
  int64_t value = 0;
  // from_chars accepts no leading plus, which is why the sign was taken off above.
  auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  // "12a" stops before the end and a number too large for 64 bits sets ec; both give 0.
  if (ec != std::errc() || ptr != s.data() + s.size()) return 0;
  return neg ? -value : value;
}

TagTexts::TagTexts(std::vector<std::string> v) {
  // A filled heap_ is what tells the accessors to ignore pair_ and count_, so the texts are never
  // split between the two stores.
  if (v.size() > pair_.size()) {
    heap_ = std::move(v);
    return;
  }
  count_ = v.size();
  for (size_t k = 0; k < count_; ++k) pair_[k] = std::move(v[k]);
}

TagTexts::TagTexts(std::string_view a, std::string_view b) : pair_{std::string(a), std::string(b)}, count_(2) {}

Tag::Tag(duvo::TagType typ, FindFunc f, std::vector<std::string> v)
    : typ_(typ), v_(std::move(v)), f_(std::move(f)) {
  // resolve() and the accessors read v_[1] unchecked and rely on this. The test uses v_ because v
  // has been moved from.
  if (v_.size() < 2) TagPanic("must provide at least 2 values to NewTag");
  resolve();
}

Tag::Tag(duvo::TagType typ, FindFunc f, std::string_view v0, std::string_view v1)
    : typ_(typ), v_(v0, v1), f_(std::move(f)) {
  resolve();
}

// Must run after typ_, prev_, f_ and the texts are set, since Normalize() depends on them all. A
// tag without a lookup has no rows.
void Tag::resolve() {
  canon_ = nullptr;
  info_ = nullptr;
  if (!f_) return;
  // canon_ comes first because canonical() and Channels() read it inside Normalize(). If the row
  // for "h264" had the tag "H.264", info_ would then be the row found for "H.264".
  canon_ = f_(v_[1]);
  const std::string norm = Normalize();
  info_ = norm == v_[1] ? canon_ : f_(norm);
}

Tag NewTag(TagType typ, FindFunc f, std::vector<std::string> v) { return Tag(typ, std::move(f), std::move(v)); }

// The history is one step deep: a second retype overwrites the kind and lookup saved by the first.
void Tag::retype(duvo::TagType typ, FindFunc f) {
  prev_ = typ_;
  prevf_ = std::move(f_);
  typ_ = typ;
  f_ = std::move(f);
  resolve();
}

// Clears the history as well, so reverting twice, or reverting a tag that was never retyped,
// leaves a Whitespace tag without a lookup.
void Tag::revert() {
  typ_ = prev_;
  f_ = std::move(prevf_);
  prev_ = duvo::TagType::Whitespace;
  prevf_ = FindFunc();
  resolve();
}

Tag Tag::As(duvo::TagType typ, FindFunc f) const& {
  Tag t = *this;
  t.retype(typ, std::move(f));
  return t;
}

// A temporary is changed in place and moved out, which spares the copy of its texts that the const
// overload makes.
Tag Tag::As(duvo::TagType typ, FindFunc f) && {
  retype(typ, std::move(f));
  return std::move(*this);
}

Tag Tag::Revert() const& {
  Tag t = *this;
  t.revert();
  return t;
}

Tag Tag::Revert() && {
  revert();
  return std::move(*this);
}

// Guards the texts beyond the two that the constructors ensure; Date() on a tag of two texts
// aborts here instead of reading past the array.
const std::string& Tag::at(size_t i) const {
  if (i >= v_.size()) TagPanic("duvo: tag " + String(typ_) + " has no text " + std::to_string(i));
  return v_[i];
}

const taginfo::Taginfo* Tag::Info() const { return info_; }

duvo::Type Tag::InfoType() const {
  const auto* info = Info();
  // The row's number is cast directly, so it has to be the number that SetTypeName was given for
  // that kind.
  return info ? static_cast<duvo::Type>(info->Type()) : duvo::Type::Unknown;
}

bool Tag::InfoExcl() const {
  const auto* info = Info();
  return info && info->Excl();
}

std::string Tag::InfoTitle() const {
  const auto* info = Info();
  if (!info) return "";
  return Placeholders(info->Title(), v_.span());
}

// Without a lookup v[1] is returned untouched; with a lookup but no row, v[1] itself serves as the
// text whose placeholders are filled.
std::string Tag::canonical() const {
  const std::string& text = v_[1];
  if (!f_) return text;
  return Placeholders(canon_ ? canon_->Tag() : text, v_.span());
}

std::string Tag::Other() const {
  std::string s = canonical();
  const std::string up = strings::ToUpper(s);
  if (up == "19XX" || up == "20XX") return up;
  return s;
}

std::string Tag::Size() const {
  std::string s = strings::ToUpper(canonical());
  // Puts the binary unit back to its usual case: "1.5gib" becomes "1.5GIB" and then "1.5GiB".
  for (char& c : s) {
    if (c == 'I') c = 'i';
  }
  return s;
}

// Rebuilds the dotted form from the digits alone, so "51" and "5.1" both give "5.1". Text without
// digits gives an empty string.
std::string Tag::Channels() const {
  const std::string& s = canon_ ? canon_->Tag() : v_[1];
  std::string digits;
  for (char c : s) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.empty()) return "";
  return digits.substr(0, 1) + "." + digits.substr(1);
}

Tag::YMD Tag::Date() const { return {Atoi(at(1)), Atoi(at(2)), Atoi(at(3))}; }

std::pair<int64_t, int64_t> Tag::Series() const { return {Atoi(at(1)), Atoi(at(2))}; }

std::vector<int64_t> Tag::Episodes() const {
  at(1);
  std::vector<int64_t> out;
  for (size_t i = 2; i < v_.size(); ++i) {
    // Drops episode 0 along with unreadable texts: {"S01E02E03", "1", "2", "3"} gives 2 and 3.
    if (int64_t n = Atoi(v_[i]); n != 0) out.push_back(n);
  }
  return out;
}

// For number 2 the kinds give "2DiSCS" for S, "2x" for X, "CD2" or "DVD2", and "D02" for the rest.
std::string Tag::Disc() const {
  const int64_t n = Atoi(at(2));
  const std::string& kind = v_[1];
  if (kind == "S") return Sprintf("%dDiSCS", n);
  if (kind == "X") return Sprintf("%dx", n);
  if (kind == "CD" || kind == "DVD") return Sprintf("%s%d", kind, n);
  return Sprintf("D%02d", n);
}

std::pair<std::string, std::string> Tag::Meta() const { return {at(1), at(2)}; }

std::string Tag::Ext() const { return strings::ToLower(at(1)); }

// resolve() calls this during construction when a lookup is set, so a Date, Series, Disc or Meta
// tag with too few texts aborts right there; without a lookup it aborts at the first call that
// needs the missing text.
std::string Tag::Normalize() const {
  using T = duvo::TagType;
  switch (typ_) {
    case T::Whitespace: case T::Delim: case T::Version: case T::Group:
      return v_[1];
    case T::Text:
      return Text();
    case T::Platform: case T::Arch: case T::Source: case T::Resolution: case T::Collection:
    case T::Codec: case T::HDR: case T::BitDepth: case T::Audio: case T::Cut: case T::Edition:
    case T::Language: case T::Region: case T::Container: case T::Genre: case T::ID:
      return canonical();
    case T::Date: {
      const auto d = Date();
      // A date lacking month or day shrinks to its year: 2019, 5, 0 gives "2019", while 2019, 5, 1
      // gives "2019-05-01".
      if (d.month == 0 || d.day == 0) return std::to_string(d.year);
      return Sprintf("%d-%02d-%02d", d.year, d.month, d.day);
    }
    case T::Series: {
      const auto [s, e] = Series();
      // Episode 0 counts as none, so season 1 alone gives "S01"; season 0 is still written, as in
      // "S00E05".
      if (e != 0) return Sprintf("S%02dE%02d", s, e);
      return Sprintf("S%02d", s);
    }
    case T::Disc: return Disc();
    case T::Channels: return Channels();
    case T::Other: return Other();
    case T::Size: return Size();
    case T::Meta: {
      const auto [k, val] = Meta();
      if (k == "req") return "[REQ]";
      if (k == "sum") return "[" + val + "]";
      if (k == "pass") return "{{" + val + "}}";
      if (k == "site") return "[" + val + "]";
      return "[[" + k + ":" + val + "]]";
    }
    case T::Ext: return Ext();
  }
  return "";
}

std::string Tag::Text() const {
  // For these former kinds v[1] is just one part, such as the year, so the text as written is
  // returned: "2019.05.01" rather than "2019".
  if (prev_ == duvo::TagType::Date || prev_ == duvo::TagType::Series) return v_[0];
  if (prev_ == duvo::TagType::Channels) return Channels();
  return v_[1];
}

std::string Tag::TextReplace(std::string_view old_s, std::string_view new_s, int64_t count) const {
  // Skips the replacement, so that turning dots into spaces cannot break "5.1" apart.
  if (prev_ == duvo::TagType::Channels) return Channels();
  return strings::Replace(Text(), old_s, new_s, count);
}

bool Tag::SingleEp() const {
  // The size test has to precede Series(), which aborts without a third text.
  if (typ_ != duvo::TagType::Series || v_.size() < 3) return false;
  const auto [s, e] = Series();
  // True for a bare number: {"05", "", "05"} passes, while "E05" written for the same episode
  // differs from v[2] and fails.
  return s == 0 && e != 0 && v_[1].empty() && v_[0] == v_[2];
}

namespace {
std::string QuoteAll(std::span<const std::string> v, size_t from) {
  std::string out = "[";
  for (size_t i = from; i < v.size(); ++i) {
    if (i > from) out += ' ';
    out += Quote(v[i]);
  }
  return out + "]";
}
}  // namespace

std::string Tag::Format(char verb) const {
  switch (verb) {
    case 'o': return v_[0];
    case 's': case 'r': return Normalize();
    case 'e': {
      const std::string q = Quote(Normalize());
      // Cuts the outer quotes that Quote adds but keeps its escapes.
      return "<" + String(typ_) + ":" + q.substr(1, q.size() - 2) + ">";
    }
    case 'q': return QuoteAll(v_.span(), 0);
    case 'v': return String(typ_) + ":" + QuoteAll(v_.span(), 1);
    default: return "";
  }
}

bool Tag::MatchFormatted(std::string_view query, char verb) const {
  const std::string s = Format(verb);
  // An empty query matches whatever the tag holds; Match() has already checked the kind.
  if (query.empty()) return true;
  std::string q(query);
  // Translates the query through the tag's own lookup, so an alternative spelling is compared by
  // its canonical text.
  if (verb == 's' && f_) {
    if (const auto* row = f_(q)) q = row->Tag();
  }
  if (verb == 'r') {
    auto re = Regexp::Compile(q);
    // A query that does not compile as a pattern counts as no match.
    return re && re->MatchString(s);
  }
  return s == q;
}

bool isAnyDelim(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ': case '(': case ')': case '+': case ',':
    case '-': case '.': case '/': case '[': case '\\': case ']': case '_': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

bool isBreakDelim(char32_t c) { return c != '-' && isAnyDelim(c); }

bool isTitleTrimDelim(char32_t c) { return c != '+' && c != '.' && isAnyDelim(c); }

std::string Collapser::Transform(std::string_view src) const {
  auto in = [](const std::u32string& set, char32_t c) { return set.find(c) != std::u32string::npos; };
  std::string out;
  out.reserve(src.size());
  size_t i = 0;
  auto decode = [&](size_t at, strings::DecodedRune& d) {
    d = strings::DecodeRune(src.substr(at));
    // A real U+FFFD is refused just like an undecodable byte.
    return !(d.rune == strings::kRuneError);
  };
  strings::DecodedRune d;
  if (Trim) {
    while (i < src.size()) {
      decode(i, d);
      if (!in(Remove, d.rune) && !in(Space, d.rune)) break;
      i += static_cast<size_t>(d.size);
    }
  }
  char32_t prev = 0;
  bool have_prev = false;
  size_t keep = 0;  // output length up to the last character that is not Spc
  while (i < src.size()) {
    const bool valid = decode(i, d);
    const size_t width = static_cast<size_t>(d.size);
    char32_t c = d.rune;
    i += width;
    if (!valid) continue;
    char32_t next = 0;
    if (i < src.size()) {
      strings::DecodedRune nd;
      if (decode(i, nd)) next = nd.rune;
    }
    // The space test looks at the last character written, not the last one read. In "a - b" the
    // dash is dropped by CurrencyDash, prev stays a space, and the second space goes too, giving
    // "a b". Dropping non-spacing marks is what strips accents, provided the text was decomposed
    // beforehand.
    if ((in(Space, c) && have_prev && prev == Spc) || in(Remove, c) ||
        u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) {
      continue;
    }
    if (in(Space, c)) c = Spc;
    if (Transformer) {
      // Sees spaces already mapped to Spc, but next is the raw following character, which may
      // itself be removed later.
      const char32_t t = Transformer(c, have_prev ? prev : 0, next);
      if (t == static_cast<char32_t>(-1)) continue;
      c = t;
    }
    // Lowering comes after the transformer so that its capital S and L are lowered as well.
    if (Lower) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    strings::AppendRune(out, c);
    prev = c;
    have_prev = true;
    if (c != Spc) keep = out.size();
  }
  // Trailing spaces are cut at a length recorded after a whole character, so no UTF-8 sequence is
  // split.
  if (Trim) out.resize(keep);
  return out;
}

namespace {

// A currency sign touching a letter reads as that letter's lookalike, so "ca$h" becomes "cash",
// while in "$100" it is dropped.
char32_t CurrencyDash(char32_t c, char32_t prev, char32_t next) {
  auto letter = [](char32_t r) { return r != 0 && u_isalpha(static_cast<UChar32>(r)); };
  if (c == U'-' && prev != 0 && u_isUWhiteSpace(static_cast<UChar32>(prev))) return static_cast<char32_t>(-1);
  if (c == U'$' || c == U'\u00a3') {
    if (letter(prev) || letter(next)) return c == U'$' ? U'S' : U'L';
    return static_cast<char32_t>(-1);
  }
  return c;
}

// If ICU reports an error, the text comes back unchanged. The normaliser object belongs to ICU and
// must not be deleted.
std::string Normalize2(std::string_view s, bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || norm == nullptr) return std::string(s);
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = norm->normalize(in, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string result;
  out.toUTF8String(result);
  return result;
}

}  // namespace

Collapser NewNormalizerCollapser() {
  Collapser c;
  c.Spc = U' ';
  c.Lower = true;
  c.Trim = true;
  // The hyphen and currency signs are absent on purpose of CurrencyDash, which would otherwise
  // never see them; "x-men" keeps its hyphen. Removed characters leave no space behind: "don't"
  // becomes "dont".
  c.Remove = U"`':;~!@#%^*=+()[]{}<>/?|\\\",";
  c.Space = U" \t\r\n\f._";
  c.Transformer = CurrencyDash;
  return c;
}

// Decomposing first splits "é" into "e" and a mark that the collapser can drop; the final
// composition rejoins what remains split, such as Hangul syllables.
std::string MustNormalize(std::string_view s) {
  static const Collapser collapser = NewNormalizerCollapser();
  // Invalid bytes become U+FFFD on the way into ICU; the collapser drops them.
  return Normalize2(collapser.Transform(Normalize2(s, false)), true);
}

}  // namespace pomex::duvo
