// The once-lexers: white space at both ends, the file extension, bracketed annotations and the
// release group.
#include "base/format.h"
#include "base/strings.h"
#include "duvo/lexer.h"
#include "duvo/lexer_internal.h"

namespace pomex::duvo {

using namespace internal;

// Four texts make a row: name, open mark, close mark, pattern. Order matters, because TryRows
// takes the first accepted row: [ABCD1234] fits both "sum" and "site" and becomes a sum, and a
// broader row placed earlier would win instead. The row with the empty name has two captures, so
// its key comes from the matched text. The three "req" rows share one key and therefore one use
// per name.
const std::vector<std::string>& DefaultMetaRows() {
  static const std::vector<std::string> rows = {
      "",     "[[",  "]]",  R"(([a-zA-Z][a-zA-Z0-9_]{0,15}):\s*([^ \t\]]{1,32}))",
      "req",  "[",   "]",   R"((REQ(?:UEST)?))",
      "req",  "(",   ")",   R"((REQ(?:UEST)?))",
      "req",  "{",   "}",   R"((REQ(?:UEST)?))",
      "sum",  "[",   "]",   R"(([0-9A-F]{8}))",
      "site", "[",   "]",   R"(([^ \t\]]{1,32}))",
      "site", "-={", "}=-", R"(([^ \t\}]{1,32}))",
      "pass", "{{",  "}}",  R"(([^ \t\}]{1,32}))",
  };
  return rows;
}

namespace {

struct TrimState {
  // The group sits inside the repeat, so g[1] keeps just the last character matched while g[0]
  // keeps the whole run: four spaces give a text of four spaces and a value of one.
  Regexp front = Regexp::MustCompile("^(\t|\n|\f|\r| |\u2B50|\uFE0F)+");
  Regexp back = Regexp::MustCompile("(\t|\n|\f|\r| |\u2B50|\uFE0F)+$");
};

bool TrimBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// The first and last bytes of U+2B50 and U+FE0F: a name that starts or ends with neither these
// nor a blank has nothing to trim there.
bool TrimFirstByte(char c) { return TrimBlank(c) || c == '\xE2' || c == '\xEF'; }
bool TrimLastByte(char c) { return TrimBlank(c) || c == '\x90' || c == '\x8F'; }

}  // namespace

// i and n bound the part of src still to be read, n being one past its end; the lexers here move
// them inward past what they tag.
LexerPtr NewTrimWhitespaceLexer() {
  auto st = std::make_shared<TrimState>();
  return MakeLexer(
      st, nullptr,
      [](const TrimState& s, std::string_view src, std::string_view, std::vector<Tag>& start,
         std::vector<Tag>& end, size_t& i, size_t& n) {
        thread_local Groups g;
        // The byte test only spares a regexp run. 0xE2 and 0xEF also begin other characters, so
        // the pattern still decides.
        if (i < n && TrimFirstByte(src[i]) && reutil::Search(s.front, src.substr(i, n - i), g)) {
          start.emplace_back(TagType::Whitespace, FindFunc(), g[0], g[1]);
          i += g[0].size();
        }
        // Runs after the front has moved i, so a name made only of blanks yields one start tag: i
        // has reached n and the test stops there. The same check keeps src[n - 1] from being read
        // when the name is empty.
        if (i < n && TrimLastByte(src[n - 1]) && reutil::Search(s.back, src.substr(i, n - i), g)) {
          end.emplace_back(TagType::Whitespace, FindFunc(), g[0], g[1]);
          n -= g[0].size();
        }
        return true;
      },
      true);
}

namespace {

struct ExtState {
  Regexp re = Regexp::MustCompile("^$");
  // The rows keep the shape "\.(rows)$", so the group is the match less its dot.
  bool plain = false;
  FindFunc f;
};

// One pattern that is not self-contained sends the whole table down the capturing path in
// NewExtLexer; an empty list counts as self-contained.
bool AllSelfContained(const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) {
    if (!reutil::SelfContained(p)) return false;
  }
  return true;
}

}  // namespace

LexerPtr NewExtLexer() {
  auto st = std::make_shared<ExtState>();
  return MakeLexer(
      st,
      [](ExtState& s, const Infos& infos, const Regexp&, const ShortTags&) {
        const auto& rows = RowsOf(infos, "ext");
        s.re = Regexp::MustCompile("(?i:\\." + reutil::Taginfo("$", rows) + ")");
        s.plain = AllSelfContained(reutil::Patterns(rows));
        s.f = taginfo::Find(rows);
      },
      [](const ExtState& s, std::string_view src, std::string_view, std::vector<Tag>&, std::vector<Tag>& end,
         size_t& i, size_t& n) {
        std::string_view whole;
        if (s.plain) {
          // The short path asks for the bounds of the match and no captures; dropping the first
          // byte turns ".mkv" into "mkv".
          if (!reutil::Find(s.re, src.substr(i, n - i), whole)) return false;
          end.emplace_back(TagType::Ext, s.f, whole, whole.substr(1));
        } else {
          thread_local Groups g;
          if (!reutil::Search(s.re, src.substr(i, n - i), g)) return false;
          whole = g[0];
          end.emplace_back(TagType::Ext, s.f, g[0], g[1]);
        }
        // The pattern is tied to the end of the region, so the match is its tail and its length is
        // exactly what n must lose.
        n -= whole.size();
        return true;
      },
      true);
}

namespace {

struct MetaRow {
  std::string name;
  std::string open;
  Regexp front;
  Regexp back;
  // Two captures: the first is the key and the second the value. With one capture the key is name
  // and the capture is the value.
  bool pair = false;
  // The marks a match must start or end with, past the blanks; empty when not known for sure.
  std::string mustOpen;
  std::string mustClose;
};

// The characters of RE2's \s.
bool MetaBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// A mark that can be tested on the raw bytes: ASCII without a backslash (which could end the
// quote), with no blank on the side next to "\s*".
std::string PlainMark(const std::string& mark, bool front) {
  // MetaMayMatch skips blanks before it compares, so the blank of an open mark like " <" would be
  // skipped too and the mark never found. An empty result leaves such a row to its pattern alone.
  if (mark.empty() || MetaBlank(front ? mark.front() : mark.back())) return "";
  for (unsigned char c : mark) {
    // RE2 reads an invalid byte as U+FFFD, so comparing raw bytes could refuse a region that the
    // pattern accepts.
    if (c >= 0x80 || c == '\\') return "";
  }
  return mark;
}

// Whether row's pattern can match region at all: the open mark after the leading blanks (front)
// or the close mark before the trailing blanks (back).
bool MetaMayMatch(const MetaRow& row, std::string_view region, bool front) {
  // True means only "not ruled out"; the pattern must still be run. False has to be certain, since
  // TryRows then skips the row.
  if (front) {
    if (row.mustOpen.empty()) return true;
    size_t k = 0;
    while (k < region.size() && MetaBlank(region[k])) ++k;
    return region.substr(k).starts_with(row.mustOpen);
  }
  if (row.mustClose.empty()) return true;
  size_t k = region.size();
  while (k > 0 && MetaBlank(region[k - 1])) --k;
  return region.substr(0, k).ends_with(row.mustClose);
}

struct MetaState {
  std::vector<MetaRow> rows;
  ShortTagSet shortTags;
};

// The first accepted row at the front (or the back) of region; every row that matched marks its
// key as seen.
bool TryRows(const MetaState& s, std::string_view region, bool front, std::set<std::string>& seen, Groups& g,
             std::string& key, std::string& value) {
  for (const auto& row : s.rows) {
    if (!MetaMayMatch(row, region, front)) continue;
    if (!reutil::Search(front ? row.front : row.back, region, g)) continue;
    // g, key and value are overwritten by each row that matches, even a rejected one, so they mean
    // something to the caller only when the result is true.
    key = row.pair ? std::string(g[1]) : row.name;
    value = std::string(row.pair ? g[2] : g[1]);
    bool rejected = seen.contains(key);
    // Inside a one-byte mark, a value that is also a short tag is not taken as an annotation,
    // whatever its case. Longer marks such as "{{" skip this check, as does a single non-ASCII
    // character, because size() counts bytes.
    if (row.open.size() == 1 && s.shortTags.contains(strings::ToUpper(value))) rejected = true;
    if (value.find_first_of("\t\r\n\f +") != std::string::npos) rejected = true;
    // The key is used up even on rejection. With the default rows "[a+b]" matches "site", is
    // refused for its plus sign, and still keeps a later "[abcd]" from becoming a site.
    seen.insert(key);
    if (!rejected) return true;
  }
  return false;
}

}  // namespace

// Builds one MetaRow per four texts and returns an error for a wrong count, a pattern that does
// not compile, or a number of captures other than 1 or 2. TryRows reads g[1], and g[2] for pairs,
// relying on that last check.
Result<LexerPtr> NewMetaLexer(const std::vector<std::string>& rows) {
  constexpr size_t kRowTexts = 4;
  if (rows.size() % kRowTexts != 0) return Unexpected(errors::New("must be divisible by 4"));
  auto st = std::make_shared<MetaState>();
  for (size_t k = 0; k < rows.size(); k += kRowTexts) {
    // The marks are quoted and so match literally, while the fourth text is a live pattern. The
    // outer "\s*" makes a tag swallow the blanks around it, as in "[REQ] " with its trailing
    // space.
    const std::string body = "\\s*\\Q" + rows[k + 1] + "\\E\\s*" + rows[k + 3] + "\\s*\\Q" + rows[k + 2] + "\\E\\s*";
    auto front = Regexp::Compile("^" + body);
    auto back = Regexp::Compile(body + "$");
    if (!front) return Unexpected(front.error());
    if (!back) return Unexpected(back.error());
    const int groups = front->NumSubexp();
    if (groups != 1 && groups != 2) return Unexpected(errors::New("must have exactly 1 or 2 capture groups"));
    st->rows.push_back(MetaRow{rows[k], rows[k + 1], std::move(*front), std::move(*back), groups == 2,
                               PlainMark(rows[k + 1], true), PlainMark(rows[k + 2], false)});
  }
  return MakeLexer(
      st,
      [](MetaState& s, const Infos&, const Regexp&, const ShortTags& shortTags) {
        s.shortTags = ShortTagSet(shortTags);
      },
      [](const MetaState& s, std::string_view src, std::string_view, std::vector<Tag>& start, std::vector<Tag>& end,
         size_t& i, size_t& n) {
        // Local to one parse and shared by both loops, so a key used at the front is no longer
        // free at the back.
        std::set<std::string> seen;
        thread_local Groups g;
        std::string key, value;
        // Counts delimiter bytes stepped over since the last annotation. They become a Delim tag
        // only once another annotation follows them.
        size_t pending = 0;
        while (i < n) {
          if (TryRows(s, src.substr(i, n - i), true, seen, g, key, value)) {
            if (pending > 0) {
              const auto d = src.substr(i - pending, pending);
              start.emplace_back(TagType::Delim, FindFunc(), d, d);
            }
            start.emplace_back(TagType::Meta, FindFunc(), V({g[0], key, value}));
            i += g[0].size();
            pending = 0;
            continue;
          }
          if (DelimByte(src[i])) {
            ++pending;
            ++i;
            continue;
          }
          break;
        }
        // No annotation came after these delimiters, so they go back to the unread part. In "[REQ]
        // (REQ) Qwz" the "(" is stepped over, the second REQ is refused, and i returns to the "(".
        i -= pending;
        pending = 0;
        while (i < n) {
          if (TryRows(s, src.substr(i, n - i), false, seen, g, key, value)) {
            if (pending > 0) {
              // n has already moved left past the delimiters, so they start at n. Tags go into end
              // from the outermost inward, the reverse of reading order.
              const auto d = src.substr(n, pending);
              end.emplace_back(TagType::Delim, FindFunc(), d, d);
            }
            end.emplace_back(TagType::Meta, FindFunc(), V({g[0], key, value}));
            n -= g[0].size();
            pending = 0;
            continue;
          }
          if (DelimByte(src[n - 1])) {
            ++pending;
            --n;
            continue;
          }
          break;
        }
        // Unlike at the front, delimiters left over here are kept as a tag: for "Name.[abcd]" the
        // loop stops at "e" with the dot pending, and the dot is tagged.
        if (pending > 0) {
          const auto d = src.substr(n, pending);
          end.emplace_back(TagType::Delim, FindFunc(), d, d);
        }
        return true;
      },
      true);
}

namespace {

// Limit in bytes for a candidate that holds a blank, underscore, dot, bracket or plus, measured
// before trimming.
constexpr size_t kMaxSpacedGroup = 14;

struct GroupState {
  FindFunc group;
  FindFunc other;
  Regexp known = Regexp::MustCompile("^$");
  Regexp marker = Regexp::MustCompile("^$");
  Regexp name = Regexp::MustCompile(R"((?i)^[a-z_ ]{2,10}$)");
  Regexp closing = Regexp::MustCompile(R"(^[\]\)\}])");
  ShortTagSet shortTags;
};

bool WordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool DigitByte(char c) { return c >= '0' && c <= '9'; }

// The end of the first year in text, as \b(19|20)\d{2}\b finds it (RE2's \b and \d are ASCII),
// or npos.
size_t FirstYearEnd(std::string_view text) {
  // "Qwz-2019-Abc" gives 8: the year starts at 4 after a dash and is followed by one. "Qwz-12019"
  // gives npos, since the "2" at 5 follows a word character.
  for (size_t p = 0; p + 4 <= text.size(); ++p) {
    if (p > 0 && WordByte(text[p - 1])) continue;
    if (!((text[p] == '1' && text[p + 1] == '9') || (text[p] == '2' && text[p + 1] == '0'))) continue;
    if (!DigitByte(text[p + 2]) || !DigitByte(text[p + 3])) continue;
    if (p + 4 < text.size() && WordByte(text[p + 4])) continue;
    return p + 4;
  }
  return std::string_view::npos;
}

}  // namespace

LexerPtr NewGroupLexer() {
  auto st = std::make_shared<GroupState>();
  return MakeLexer(
      st,
      [](GroupState& s, const Infos& infos, const Regexp&, const ShortTags& shortTags) {
        const auto& groups = RowsOf(infos, "group");
        const auto& others = RowsOf(infos, "other");
        s.group = taginfo::Find(groups);
        s.other = taginfo::Find(others);
        s.known = Regexp::MustCompile("(?i)[\\-\\._ ]+" + reutil::Taginfo("$", groups));
        std::vector<std::string> markers;
        for (const auto& row : others) {
          if (!row->Other().empty()) markers.push_back(row->Other());
        }
        s.marker = Regexp::MustCompile("(?i)_(" + reutil::Join(false, markers) + ")$");
        s.shortTags = ShortTagSet(shortTags);
      },
      [](const GroupState& s, std::string_view src, std::string_view buf, std::vector<Tag>&, std::vector<Tag>& end,
         size_t& i, size_t& n) {
        thread_local Groups g;
        // The marker follows a "_", a group without a name in the table the last dash.
        const bool underscore = src.substr(i, n - i).find('_') != std::string_view::npos;
        // Must come before the group search: in "-GRP_INT" the group reaches the end of the region
        // only after "_INT" is cut off.
        if (underscore && reutil::Search(s.marker, src.substr(i, n - i), g)) {
          end.emplace_back(TagType::Other, s.other, g[0], g[1]);
          n -= g[0].size();
        }
        // A group from the table needs no dash; a dot, underscore or blank before it will do. The
        // separator stays in the tag's text, as in "-CODEX" with the value "CODEX".
        if (reutil::Search(s.known, src.substr(i, n - i), g)) {
          end.emplace_back(TagType::Group, s.group, g[0], g[1]);
          n -= g[0].size();
          return true;
        }
        if (buf.substr(i, n - i).find('-') == std::string_view::npos) return false;
        size_t from = i;
        // Starting past the first year keeps a dash in the title from counting, as in
        // "Spider-Man.2002.1080p".
        if (const size_t year = FirstYearEnd(buf.substr(i, n - i)); year != std::string_view::npos) from = i + year;
        const std::string_view region = buf.substr(from, n - from);
        const size_t dash = region.rfind('-');
        if (dash == std::string_view::npos) return false;
        // Offsets found in buf are used to cut src, so the two must line up byte for byte.
        const size_t at = from + dash;
        const std::string_view cand = src.substr(at + 1, n - at - 1);
        const std::string_view trimmed = strings::Trim(cand, " \t_");
        if (trimmed.empty()) return false;
        // A candidate with separators is held to a stricter form: "Group Name" has 10 bytes and
        // only letters and a blank, so it passes, while "Some.Group.Name" has 15 and fails.
        if (cand.find_first_of(" _.()[]{}+") != std::string_view::npos) {
          if (cand.size() > kMaxSpacedGroup || !reutil::Matches(s.name, trimmed)) return false;
        }
        // Compared without changing case, unlike in TryRows: "DTS" is refused as a group, but
        // "dts" is accepted.
        if (s.shortTags.contains(trimmed)) return false;
        // The last entry in end is the tag directly to the right. If it opens with a closing
        // bracket, the candidate is text in front of that bracket and not a group.
        if (!end.empty() && reutil::Matches(s.closing, end.back().Text())) return false;
        end.emplace_back(TagType::Group, FindFunc(), cand, trimmed);
        // The dash is pushed after the group because end runs right to left; n then stops at the
        // dash, leaving it out of the unread part.
        end.emplace_back(TagType::Delim, FindFunc(), "-", "-");
        n = at;
        return true;
      },
      true);
}

}  // namespace pomex::duvo
