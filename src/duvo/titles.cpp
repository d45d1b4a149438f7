// The title stage: cuts Title, Subtitle, Alt and Artist out of the text tags.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "duvo/builder.h"
#include "duvo/reutil/reutil.h"

namespace pomex::duvo {

namespace {

using T = TagType;

bool InSet(const Tag& t, std::initializer_list<TagType> types) {
  return std::find(types.begin(), types.end(), t.TagType()) != types.end();
}

std::string_view TrimLeftBy(std::string_view s, bool (*f)(char32_t)) { return strings::TrimLeftFunc(s, f); }
std::string_view TrimRightBy(std::string_view s, bool (*f)(char32_t)) { return strings::TrimRightFunc(s, f); }

bool IsWhite(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Each run of white space becomes one blank.
void CollapseWhite(std::string& s) {
  // Rewrites the string in place. The write position cannot pass the read position, because each
  // character read writes at most one.
  size_t out = 0;
  bool white = false;
  for (const char c : s) {
    if (IsWhite(c)) {
      if (!white) s[out++] = ' ';
      white = true;
    } else {
      s[out++] = c;
      white = false;
    }
  }
  s.resize(out);
}

// True for exactly one uppercase letter, and for an empty text: delim passes an empty text for a
// neighbour that is not part of the title, and such a side should not veto an abbreviation's dot.
bool isUpperLetter(std::string_view s) {
  if (s.empty()) return true;
  const auto d = strings::DecodeRune(s);
  if (static_cast<size_t>(d.size) != s.size() || d.rune == strings::kRuneError) return false;
  return u_charType(static_cast<UChar32>(d.rune)) == U_UPPERCASE_LETTER;
}

// True for exactly one digit. Unlike isUpperLetter it refuses an empty text, so a dot between
// digits needs a digit on both sides.
bool isDigit(std::string_view s) {
  if (s.empty()) return false;
  const auto d = strings::DecodeRune(s);
  if (static_cast<size_t>(d.size) != s.size() || d.rune == strings::kRuneError) return false;
  return u_isdigit(static_cast<UChar32>(d.rune));
}

bool Capital(char c) { return c >= 'A' && c <= 'Z'; }

// A capital letter, a dot or blank, and a capital letter: what the abbreviation pass needs.
bool HasCapitalPair(std::string_view s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (Capital(s[i]) && (s[i + 1] == '.' || s[i + 1] == ' ') && Capital(s[i + 2])) return true;
  }
  return false;
}

bool HasCapitalDot(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (Capital(s[i]) && s[i + 1] == '.') return true;
  }
  return false;
}

// White space other than single blanks.
bool NeedsSpaceCollapse(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    if (c == ' ' && i + 1 < s.size() && IsWhite(s[i + 1])) return true;
  }
  return false;
}

// Order is priority: " - " comes before the bare dash, so "A-B - C" is cut into "A-B" and "C". The
// bare dash is tried for music alone, as it often belongs to a word.
constexpr std::array<std::string_view, 4> kMusicArtistSeps = {" - ", "--", "~", "-"};
constexpr std::array<std::string_view, 3> kSeps = {" - ", "--", "~"};

// The first separator of the list that occurs in s, at its first or last occurrence.
template <size_t N>
bool CutAt(std::string_view s, const std::array<std::string_view, N>& seps, bool last, std::string_view& before,
           std::string_view& after) {
  // The separator's place in the list decides, not its place in the text. The results are views
  // into s, so callers have to copy them before they change the string they cut.
  for (auto sep : seps) {
    const size_t at = last ? s.rfind(sep) : s.find(sep);
    if (at == std::string_view::npos) continue;
    before = s.substr(0, at);
    after = s.substr(at + sep.size());
    return true;
  }
  return false;
}

}  // namespace

// Joins the tags from "from" up to "to" into one title and returns it with the number of tags
// used. The tag that ends the run is not counted, so "from" plus the count is where a caller goes
// on. An empty range gives an empty title and 0.
std::pair<std::string, int> TagBuilder::title(const Release& r, int from, int to,
                                              std::initializer_list<TagType> types) const {
  const auto& tags = r.tags;
  to = std::min(to, static_cast<int>(tags.size()));
  std::string s;
  int count = 0;
  for (int p = from; p < to; ++p, ++count) {
    const Tag& t = tags[static_cast<size_t>(p)];
    if (InSet(t, types)) {
      // As TextReplace(".", " ", -1), which leaves a former channel count as it reads.
      const size_t at = s.size();
      s += t.Text();
      if (!t.Was(T::Channels)) std::replace(s.begin() + static_cast<std::ptrdiff_t>(at), s.end(), '.', ' ');
    } else if (t.Is(T::Delim)) {
      const std::string d = t.Text();
      // A bracket, a slash or a double underscore ends the title; musicTitles looks at that same
      // delimiter to decide what follows.
      if (d.find_first_of("()[]{}\\/") != std::string::npos || d == "__") break;
      s += delim(r, d, from, to, p - from, types);
    } else {
      break;
    }
  }
  const Patterns& re = *re_;
  // Each pass runs only where its pattern can match at all; most titles need none of them.
  if (HasCapitalPair(s)) {
    s = re.missing.ReplaceAllStringFunc(s, [](std::string_view m) {
      // Blanks inside the match become dots and one ". " closes it: a match of " J R " becomes
      // "J.R. ".
      std::string x = strings::ReplaceAll(strings::TrimSpace(m), " ", ".");
      return std::string(strings::TrimLeft(x, ". ")) + ". ";
    });
  }
  // The ending just added can run into a dot that was already there. Double blanks left by this
  // are handled by the white space pass below, so the order matters.
  if (s.find(". .") != std::string::npos) s = strings::ReplaceAll(s, ". .", ". ");
  if (HasCapitalDot(s)) {
    s = re.bad.ReplaceAllStringFunc(s, [&re](std::string_view m) { return re.fix.ReplaceAllString(m, "$1"); });
  }
  if (NeedsSpaceCollapse(s)) s = re.spaces.ReplaceAllLiteralString(s, " ");
  if (s.find("...") != std::string::npos) s = re.ellips.ReplaceAllLiteralString(s, "...");
  if (s.find('&') != std::string::npos) s = UnescapeHTML(s);
  // One plus is kept as part of the name, two or more are taken as word separators: "A+B" stays,
  // "A+B+C" becomes "A B C".
  if (strings::Count(s, "+") > 1) s = strings::ReplaceAll(s, "+", " ");
  // Trimming shortens the text only; the count still covers the tags whose characters are cut off
  // here. The view points into s, so it is copied into a new string before s is replaced.
  const std::string_view trimmed = strings::TrimFunc(s, isTitleTrimDelim);
  if (trimmed.size() != s.size()) s = std::string(trimmed);
  return {std::move(s), count};
}

// Gives the text that stands for a delimiter inside a title. The index i is relative to "from", as
// are the neighbours looked up below.
std::string TagBuilder::delim(const Release& r, const std::string& d, int from, int to, int i,
                              std::initializer_list<TagType> types) const {
  if (d.empty()) return " ";
  if (d == ". " || d == "..") return ". ";
  if (d == "...") return "...";
  std::string x;
  x.reserve(d.size());
  for (char c : d) {
    // White space and underscores become blanks, the listed marks stay, and other characters are
    // dropped: "_-_" turns into " - ".
    if (IsWhite(c) || c == '_') x += ' ';
    else if (c == '+' || c == ',' || c == '-' || c == '.' || c == '~') x += c;
  }
  CollapseWhite(x);
  const int last = to - from - 1;
  // Only a lone dot with a tag after it can belong to an abbreviation or a number. In anything
  // else dots become blanks, so "-." gives "- ".
  if (x != "." || i == last) {
    std::replace(x.begin(), x.end(), '.', ' ');
    CollapseWhite(x);
    return x;
  }
  const auto& tags = r.tags;
  auto at = [&](int k) -> const Tag& { return tags[static_cast<size_t>(from + k)]; };
  std::string before, left, right;
  // This is the delimiter on the far side of the left neighbour. If it holds a dash or a tilde,
  // the left neighbour starts a new part and the dot is not kept.
  if (i >= 3 && at(i - 2).Is(T::Delim)) before = at(i - 2).Text();
  if (i >= 1 && InSet(at(i - 1), types)) left = at(i - 1).Text();
  if (i + 1 <= last && InSet(at(i + 1), types)) right = at(i + 1).Text();
  const bool plain = before.find_first_of("-~") == std::string::npos;
  // The dots of "S.W.A.T" stay because single capitals stand on both sides, and so does the dot
  // between "5" and "1"; "Foo.Bar" gets a blank.
  if (plain && ((isUpperLetter(left) && isUpperLetter(right)) || (isDigit(left) && isDigit(right)))) return ".";
  return " ";
}

// Picks the title rules by release kind, so r.Type has to be settled before the call. Returns the
// position where the title stage stopped.
int TagBuilder::titles(Release& r) const {
  int pos = 0;
  bool aka = false;
  switch (r.Type) {
    case Type::App: case Type::Game: pos = appTitle(r); break;
    case Type::Audiobook: case Type::Book: pos = bookTitles(r); break;
    case Type::Episode: case Type::Series: pos = episodeTitles(r); aka = true; break;
    case Type::Movie: pos = movieTitles(r); aka = true; break;
    case Type::Music: pos = musicTitles(r); break;
    default: pos = defaultTitle(r); break;
  }
  if (aka && r.Alt.empty()) {
    // Splits "A AKA B" into Title "A" and Alt "B". With two AKAs, or with nothing on one side, the
    // title is left whole.
    const auto parts = strings::Split(r.Title, " AKA ");
    if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty()) {
      r.Title = parts[0];
      r.Alt = parts[1];
    }
  }
  return pos;
}

namespace {
// Returns the number of tags when none fits, which title then treats as an empty range.
int FirstOf(const std::vector<Tag>& tags, std::initializer_list<TagType> types) {
  for (size_t p = 0; p < tags.size(); ++p) {
    if (InSet(tags[p], types)) return static_cast<int>(p);
  }
  return static_cast<int>(tags.size());
}
}  // namespace

int TagBuilder::defaultTitle(Release& r) const {
  const int i = FirstOf(r.tags, {T::Text});
  auto [s, n] = title(r, i, static_cast<int>(r.tags.size()), {T::Text});
  r.Title = std::move(s);
  return i + n;
}

int TagBuilder::appTitle(Release& r) const {
  // Dates count as title text here, so a year in a program's name stays in the title.
  const int i = FirstOf(r.tags, {T::Text, T::Date});
  auto [s, n] = title(r, i, static_cast<int>(r.tags.size()), {T::Text, T::Date});
  r.Title = std::move(s);
  return i + n;
}

// Takes the first run of text as the title, then looks for a subtitle between the date and the
// resolution. Without room for one there, boxTitle gets its turn. episodeTitles builds on this
// method too.
int TagBuilder::movieTitles(Release& r) const {
  const auto& tags = r.tags;
  const int size = static_cast<int>(tags.size());
  const int j = FirstOf(tags, {T::Text});
  auto [s, n] = title(r, j, size, {T::Text});
  r.Title = std::move(s);
  int k = FirstOf(tags, {T::Date});
  int q = FirstOf(tags, {T::Resolution});
  // At least two tags must lie between date and resolution. With the date at 2 and the resolution
  // at 4 there is just a delimiter between them, and 3 > 3 fails.
  if (k >= size || q >= size || !(q - 1 > k + 1)) return boxTitle(r, j, n);
  bool between = true;
  for (int p = k + 1; p < q; ++p) {
    // One tag of another kind in between rules the subtitle out.
    if (!tags[static_cast<size_t>(p)].Is(T::Delim, T::Text, T::Cut, T::Edition)) between = false;
  }
  if (between) {
    int f = k + 1;
    while (f < q && !tags[static_cast<size_t>(f)].Is(T::Text, T::Cut, T::Edition)) ++f;
    // The tag right before the resolution is left out of the run. With the date at 2, text at 4
    // and the resolution at 6, the subtitle is made from tag 4 alone.
    if (f < q - 1) r.Subtitle = title(r, f, q - 1, {T::Text, T::Cut, T::Edition}).first;
  }
  // Otherwise the last tilde of the title splits it: "Foo ~ Bar" becomes "Foo" and "Bar". Both
  // halves are copied before r.Title changes.
  if (r.Subtitle.empty()) {
    const size_t at = r.Title.rfind('~');
    if (at != std::string::npos) {
      const std::string before(TrimRightBy(std::string_view(r.Title).substr(0, at), isTitleTrimDelim));
      const std::string after(TrimLeftBy(std::string_view(r.Title).substr(at + 1), isTitleTrimDelim));
      r.Title = before;
      r.Subtitle = after;
    }
  }
  // The result does not go past the resolution, even if the title run did.
  return std::min(j + n, q);
}

// Moves a trailing "The ..." of the title into the subtitle when a cut or edition follows directly
// and a disc is set. For the tags Foo, The, Complete and then an edition, the title becomes "Foo"
// and the subtitle "The Complete" plus the edition's text. Here j and n are the start and tag
// count of the title run.
int TagBuilder::boxTitle(Release& r, int j, int n) const {
  const auto& tags = r.tags;
  const int size = static_cast<int>(tags.size());
  const int b = j + n;
  if (b >= size || b <= 0 || r.Disc.empty() || !tags[static_cast<size_t>(b)].Is(T::Cut, T::Edition)) return b;
  // Looks back over at most seven tags for the nearest "the" and stops before j, so the title's
  // first tag is not taken away.
  for (int p = b - 2; p > j && p >= b - 8; --p) {
    if (MustNormalize(tags[static_cast<size_t>(p)].Text()) != "the") continue;
    const std::string box = title(r, p, b, {T::Text}).first;
    auto [rest, m] = title(r, b, size, {T::Text, T::Cut, T::Edition});
    std::string_view t = r.Title;
    // The shorter run is cleaned on its own and may read differently from the end of the title; in
    // that case nothing is cut off.
    if (strings::HasSuffix(t, box)) t.remove_suffix(box.size());
    r.Title = std::string(TrimRightBy(t, isTitleTrimDelim));
    r.Subtitle = box + " " + std::string(TrimRightBy(rest, isBreakDelim));
    return b + m;
  }
  return b;
}

int TagBuilder::episodeTitles(Release& r) const {
  const int j = movieTitles(r);
  const auto& tags = r.tags;
  const int size = static_cast<int>(tags.size());
  // A release with both month and day set is dated by day, so the episode title is looked for
  // after the date instead of the series tag.
  const T marker = (r.Month != 0 && r.Day != 0) ? T::Date : T::Series;
  int p = j;
  while (p < size && !tags[static_cast<size_t>(p)].Is(marker)) {
    // Text between the title and the marker goes into neither title, so its position is recorded
    // as unused.
    if (tags[static_cast<size_t>(p)].Is(T::Text)) r.unused.push_back(p);
    ++p;
  }
  if (p >= size) return size;
  ++p;
  // Steps over tags that may stand between the marker and the episode title. A kind not listed
  // here ends the search without a subtitle.
  while (p < size && tags[static_cast<size_t>(p)].Is(T::Delim, T::Source, T::Resolution, T::Collection, T::Date,
                                                     T::Series, T::Version, T::Disc, T::Other, T::Cut, T::Edition,
                                                     T::Language, T::Container)) {
    ++p;
  }
  if (p >= size || !tags[static_cast<size_t>(p)].Is(T::Text)) return p;
  auto [s, c] = title(r, p, size, {T::Text});
  // Replaces a subtitle that movieTitles may have set.
  r.Subtitle = std::move(s);
  return p + c;
}

// Like title, but it first skips to the next text tag, stays before r.end and accepts REMiX as
// part of the name. The number returned is a position among all tags, not a count.
std::pair<std::string, int> TagBuilder::mixTitle(const Release& r, int start) const {
  const auto& tags = r.tags;
  int i = start;
  while (i < r.end && !tags[static_cast<size_t>(i)].Is(T::Text)) ++i;
  // Callers pass a position plus one, which can already lie behind the last tag.
  i = std::min(i, static_cast<int>(tags.size()));
  int j = i;
  while (j < r.end) {
    const Tag& t = tags[static_cast<size_t>(j)];
    if (!(t.Is(T::Delim, T::Text) || (t.Is(T::Other) && t.Other() == "REMiX"))) break;
    ++j;
  }
  // Other tags can be allowed in general here, because the loop above stopped at any that is not
  // REMiX.
  auto [s, c] = title(r, i, j, {T::Text, T::Other});
  return {s, i + c};
}

namespace {
struct DateCheck {
  // The position after an optional date; "delim" tells whether a delimiter stands there before the
  // end.
  int p;
  bool date;
  bool delim;
};
DateCheck checkDate(const Release& r, const std::vector<Tag>& tags, int end, int p) {
  (void)r;
  if (p >= end || p >= static_cast<int>(tags.size())) return {p, false, false};
  DateCheck c{p, false, false};
  if (tags[static_cast<size_t>(c.p)].Is(T::Date)) {
    ++c.p;
    c.date = true;
  }
  if (c.p < end && tags[static_cast<size_t>(c.p)].Is(T::Delim)) c.delim = true;
  return c;
}
}  // namespace

// Cuts artist, title and subtitle from the first run, then uses the delimiter that ended it to
// place the text that follows. The steps depend on which fields are still empty, so their order
// decides the result.
int TagBuilder::musicTitles(Release& r) const {
  const auto& tags = r.tags;
  auto [t, n] = mixTitle(r, 0);
  r.Title = std::move(t);
  std::string_view before, after;
  // Cutting at the last separator turns "A - B - C" into artist "A - B" and title "C". The last
  // step of this method may cut the artist again.
  if (CutAt(r.Title, kMusicArtistSeps, true, before, after)) {
    std::string artist(TrimRightBy(before, isTitleTrimDelim));
    std::string title(TrimLeftBy(after, isBreakDelim));
    r.Artist = std::move(artist);
    r.Title = std::move(title);
  }
  DateCheck c = checkDate(r, tags, r.end, n);
  int p = c.p;
  if (c.delim) {
    const std::string d = tags[static_cast<size_t>(p)].Text();
    bool stop = false;
    // For "Foo (Bar) Baz" without an artist, the artist becomes "Foo" and the title "(Bar) Baz".
    // The second search starts one past m1, where the closing bracket stands. If either part is
    // empty, nothing changes.
    if (r.Artist.empty() && strings::HasSuffix(d, "(")) {
      auto [t1, m1] = mixTitle(r, p + 1);
      auto [t2, m2] = mixTitle(r, m1 + 1);
      if (!t1.empty() && !t2.empty()) {
        r.Artist = r.Title;
        r.Title = "(" + t1 + ") " + t2;
        c = checkDate(r, tags, r.end, m2);
        p = c.p;
        if (!c.delim) stop = true;
      }
    }
    if (stop) return p;
    // After a date or a closing bracket, the first run was the artist and the title follows:
    // "Foo.2019.Bar" gives artist "Foo" and title "Bar".
    if (r.Artist.empty() && (c.date || strings::HasPrefix(d, ")"))) {
      auto [mt, m] = mixTitle(r, p + 1);
      if (!mt.empty()) {
        r.Artist = r.Title;
        r.Title = std::move(mt);
        p = m;
      }
    }
    if (r.Subtitle.empty() && (strings::HasSuffix(d, "(") || d == "__" || d.find_first_of("-~") != std::string::npos)) {
      // Text has to follow directly, because mixTitle would otherwise skip other tags and take a
      // later run.
      if (p + 1 < r.end && tags[static_cast<size_t>(p + 1)].Is(T::Text)) {
        auto [st, m] = mixTitle(r, p + 1);
        r.Subtitle = std::move(st);
        p = m;
      }
    }
  }
  if (!r.Subtitle.empty() || r.Artist.empty()) return p;
  // Three parts have left two in the artist: "A - B" with title "C" becomes artist "A", title "B"
  // and subtitle "C". The old title has to be saved as the subtitle before it is replaced.
  if (CutAt(r.Artist, kSeps, true, before, after)) {
    std::string artist(TrimRightBy(before, isTitleTrimDelim));
    std::string title(TrimLeftBy(after, isBreakDelim));
    r.Subtitle = r.Title;
    r.Artist = std::move(artist);
    r.Title = std::move(title);
  }
  return p;
}

// Collects the title from runs across all the tags instead of stopping at the first, joins them
// with blanks, and then splits the result at its separators.
int TagBuilder::bookTitles(Release& r) const {
  const auto& tags = r.tags;
  const int size = static_cast<int>(tags.size());
  int pos = 0;
  while (pos < size) {
    while (pos < size && !tags[static_cast<size_t>(pos)].Is(T::Text, T::Platform, T::Arch, T::Other, T::Region)) ++pos;
    if (pos >= size) break;
    const Tag& tag = tags[static_cast<size_t>(pos)];
    std::string piece;
    // Other tags stay out of the title unless their row suggests a book.
    if (tag.Is(T::Other) && tag.InfoType() != Type::Book) {
      ++pos;
      continue;
    }
    // The title run below does not accept Other tags, so this one is added by hand, with its dots
    // as blanks. The step of 2 also passes the delimiter behind it.
    if (tag.Is(T::Other) && tag.Other() == "Strategy.Guide") {
      piece = strings::ReplaceAll(tag.Text(), ".", " ");
      pos += 2;
    } else {
      auto [s, c] = title(r, pos, size, {T::Text, T::Platform, T::Arch, T::Region});
      piece = std::move(s);
      // A tag the run cannot take must still be passed.
      pos += std::max(c, 1);
    }
    if (!r.Title.empty() && !piece.empty()) r.Title += ' ';
    r.Title += piece;
  }
  if (const size_t at = r.Title.rfind(';'); at != std::string::npos) {
    const std::string before(TrimRightBy(std::string_view(r.Title).substr(0, at), isTitleTrimDelim));
    const std::string after(TrimLeftBy(std::string_view(r.Title).substr(at + 1), isTitleTrimDelim));
    r.Title = before;
    r.Subtitle = after;
  }
  std::string_view before, after;
  // Books are cut at the first separator, not the last: "A - B - C" gives artist "A" and leaves "B
  // - C", which the next step cuts into title "B" and subtitle "C".
  if (r.Artist.empty() && CutAt(r.Title, kSeps, false, before, after)) {
    std::string artist(TrimRightBy(before, isTitleTrimDelim));
    std::string title(TrimLeftBy(after, isBreakDelim));
    r.Artist = std::move(artist);
    r.Title = std::move(title);
  }
  if (r.Subtitle.empty() && CutAt(r.Title, kSeps, false, before, after)) {
    std::string title(TrimRightBy(before, isBreakDelim));
    std::string sub(TrimLeftBy(after, isTitleTrimDelim));
    r.Title = std::move(title);
    r.Subtitle = std::move(sub);
  }
  if (r.Artist.empty()) {
    // Last resort, for a bare dash as in "A-B". The cut is made only if neither of the two
    // patterns matches its side of the dash; otherwise the dash stays in the title.
    if (const size_t at = r.Title.rfind('-'); at != std::string::npos) {
      const std::string left(TrimRightBy(std::string_view(r.Title).substr(0, at), isTitleTrimDelim));
      const std::string right(TrimLeftBy(std::string_view(r.Title).substr(at + 1), isBreakDelim));
      if (!reutil::Matches(re_->digsuf, left) && !reutil::Matches(re_->digpre, right)) {
        r.Artist = left;
        r.Title = right;
      }
    }
  }
  return pos;
}

}  // namespace pomex::duvo
