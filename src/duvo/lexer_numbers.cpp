// Series, episode, date, disc and version lexers.
#include <array>

#include "base/format.h"
#include "base/strings.h"
#include "duvo/lexer.h"
#include "duvo/lexer_internal.h"

namespace pomex::duvo {

using namespace internal;

// The first match wins, so order matters. "S01E02" ends with the first pattern; "S01E02E03" fails
// there for lack of a word boundary after "02" and reaches the second, whose m group holds
// "E02E03". The first can also end on a separator: in "S01.720p" it takes "S01.". Two-digit
// seasons stop at 89, and the last pattern accepts a year as the season, as in "S2019E05".
const std::vector<std::string>& DefaultSeriesPatterns() {
  static const std::vector<std::string> p = {
      R"((?i)^s(?P<s>[0-8]?\d)[\-\._ ]?(?:e(?P<e>\d{1,5}))?\b)",
      R"((?i)^s(?P<s>[0-8]?\d)(?P<m>(?:[\-\._ ]?e\d{1,5}){1,5})\b)",
      R"((?i)^(?P<S>(?:s[0-8]?\d){2,4})\b)",
      R"((?i)^(?P<s>[0-8]?\d)x(?P<e>\d{1,3})\b)",
      R"((?i)^(?:series|season|s)[\-\._ ]?(?P<s>[0-8]?\d)(?:[\-\._ ]?(?:episode|ep)(?P<e>\d{1,5}))?\b)",
      R"((?i)^vol(?:ume)?[\-\._ ]?(?P<s>\d{1,3})(?:[\-\._ ]?(?:number|no)[\-\._ ]?(?P<e>\d{1,5}))\b)",
      R"((?i)^e(?:p(?:isode)?[\-\._ ]{1,3})?(?P<e>\d{1,5})(?:[\-\._ ]{1,3}\d{1,3})?\b)",
      R"((?i)^(?P<e>\d{1,5})(?P<v>v[\-\._ ]?\d+(?:\.\d){0,2})\b)",
      R"((?i)^(?:series|season|s)[\-\._ ]?(?P<s>[0-8]?\d)[\-\._ ]?(?P<d>(?:disc|disk|dvd|d)[\-\._ ]?(?:\d{1,3}))\b)",
      R"((?i)^s(?P<s>(?:19|20)\d\d)e(?P<e>\d{2,4})\b)",
  };
  return p;
}

// No pattern allows separators between count, source and year, so the captures side by side make
// up the whole match.
const std::vector<std::string>& DefaultDiscSourceYearPatterns() {
  static const std::vector<std::string> p = {
      R"((?i)^(?P<d>[2-9])?(?P<s>cd|ep|lp|dvd|vls|vinyl)(?P<y>(?:19|20)\d\d)\b)",
      R"((?i)^(?P<s>web)(?P<y>20\d\d)\b)",
  };
  return p;
}

// The group name selects the handling in NewDiscLexer: c is the count, t a type, x a source word
// and z a size word. "DVD5" and "DVD9" are not read as disc numbers, since the single digits
// allowed after "dvd" leave out 5 and 9.
const std::vector<std::string>& DefaultDiscPatterns() {
  static const std::vector<std::string> p = {
      R"((?i)^(?P<t>d)(?:is[ck][\-\._ ])?(?P<c>\d{1,3})\b)",
      R"((?i)^(?P<c>\d{1,3})[\-\._ ]?di(?P<t>s)[ck]s?\b)",
      R"((?i)^(?P<t>cd)[\-\._ ]?(?P<c>\d{1,2})\b)",
      R"((?i)^(?P<t>dvd)[\-\._ ]?(?P<c>[1-46-8]|[12]\d)\b)",
      R"((?i)^(?P<c>\d{1,2})(?P<t>x(?:dvd9))\b)",
      R"((?i)^(?P<c>[2-9])(?P<z>dvd9)\b)",
      R"((?i)^(?P<c>\d{1,2})(?P<t>x(?:cd|ep|lp|dvda|dvd|vls|vinyl)s?)\b)",
      R"((?i)^(?P<c>\d{1,2})(?P<x>(?:cd|ep|lp|dvda|dvd|vls|vinyl)s?)\b)",
      R"((?i)^(?:(?P<x>cd)s)(?P<c>\d{1,2})\b)",
  };
  return p;
}

// Group names decide how strictly NewDateLexer checks a value: month and day need two digits,
// dayShort takes one or two, and YY is a two-digit year. The all-numeric form with the year last
// reads the month first, so "05.17.2019" is 17 May.
const std::vector<std::string>& DefaultDatePatterns() {
  static const std::vector<std::string> p = {
      R"((?i)^(?P<year>(?:19|20)\d{2})(?:[\-\._ ](?P<month>\d{2})[\-\._ ](?P<day>\d{2}))?\b)",
      R"((?i)^(?P<year>(?:19|20)\d{2})?:[\-\._ ](?P<month>\d{2})\b)",
      R"((?i)^(?P<month>\d{2})[\-\._ ](?P<day>\d{2})[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?:(?P<dayShort>\d{1,2})(?:th|st|nd|rd)?[\-\._ ])?(?P<monthAbbr>Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?P<dayShort>\d{1,2})[\-\._ ](?P<monthName>January|February|March|April|May|June|July|August|September|October|November|December)[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?P<monthAbbr>Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[\-\._ ](?P<dayShort>\d{1,2})[\-\._ ](?P<year>(?:19|20)\d{2})\b)",
      R"((?i)^(?P<YY>[12]\d)[\-\._ ](?P<month>\d\d?)[\-\._ ](?P<day>\d\d?)\b)",
  };
  return p;
}

// "v2019" fails the first pattern, which needs a boundary after at most two digits, and is taken
// by the second. The leading "version" group has no name, so NamedCaptureLexer ignores it and it
// shows only in the matched text.
const std::vector<std::string>& DefaultVersionPatterns() {
  static const std::vector<std::string> p = {
      R"((?i)^(version[\-\._ ])?(?P<v>v[\-\._ ]?\d{1,2}(?:[\._ ]\d{1,2}[a-z]?\d*){0,3})\b)",
      R"((?i)^(version[\-\._ ])?(?P<v>v[\-\._ ]?(?:19|20)\d\d(?:[\-\._ ]?\d\d?){0,2})\b)",
      R"((?i)^(version[\-\._ ])?(?P<v>v[\-\._ ]?\d{4,10})\b)",
      R"((?i)^version[\-\._ ](?P<V>\d{2,}|\d{2}[a-z]{1,2}\d{1,2})\b)",
      R"((?i)^(?P<u>\d{1,3}\.\d{1,3}\.\d{1,16}(\.\d{1,16})?)\b)",
  };
  return p;
}

namespace {

// Reached when a pattern names a group its lexer has no branch for. A new group name therefore
// needs a branch in the lexer too, or the first non-empty capture of it ends the process.
[[noreturn]] void UnknownGroup(const std::string& name) { Panic(Sprintf("unknown capture group %q", name)); }

// State of the lexers built on named patterns. The patterns are compiled at construction; source
// and size stay empty unless the lexer's Init sets them.
struct NumberState {
  explicit NumberState(const std::vector<std::string>& patterns) : match(patterns) {}
  NamedCaptureLexer match;
  FindFunc source;
  FindFunc size;
};

// Init for the lexers that emit Source tags but no Size tags.
void InitSource(NumberState& s, const Infos& infos, const Regexp&, const ShortTags&) {
  s.source = taginfo::Find(RowsOf(infos, "source"));
}

const Regexp& EpisodePart() {
  static const Regexp re = Regexp::MustCompile(R"((?i)[\-\._ ]?e(\d{1,5}))");
  return re;
}
const Regexp& SeasonPart() {
  static const Regexp re = Regexp::MustCompile(R"((?i)s(\d?\d))");
  return re;
}
const Regexp& DiscWord() {
  static const Regexp re = Regexp::MustCompile(R"((?i)^disc|disk|dvd|d)");
  return re;
}
const Regexp& TypeCut() {
  static const Regexp re = Regexp::MustCompile(R"((?i)^dvd|cd|d|s|x)");
  return re;
}

}  // namespace

LexerPtr NewSeriesLexer(const std::vector<std::string>& patterns) {
  auto st = std::make_shared<NumberState>(patterns);
  return MakeFilteredLexer(
      st, InitSource,
      [](const NumberState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        // Kept per thread and refilled by each successful match; text is a view of src, so it
        // holds only as long as the name does.
        thread_local NamedCaptureLexer::Match m;
        if (!s.match(src, buf, i, n, m)) return false;
        std::string ss, e, mm, S, v, d;
        for (const auto& [name, val] : m.pairs) {
          if (name == "s") ss = val;
          else if (name == "e") e = val;
          else if (name == "m") mm = val;
          else if (name == "S") S = val;
          else if (name == "v") v = val;
          else if (name == "d") d = val;
          else UnknownGroup(name);
        }
        std::vector<Tag> tags;
        if (!ss.empty() || !e.empty()) {
          std::string_view text = m.text;
          // A version or disc part gets a tag of its own, so it is cut from the series text:
          // "12v2" leaves "12" here and "v2" for the Version tag.
          if (!v.empty() && strings::HasSuffix(text, v)) text.remove_suffix(v.size());
          if (!d.empty() && strings::HasSuffix(text, d)) text.remove_suffix(d.size());
          std::vector<std::string> vals{std::string(text), ss};
          if (!mm.empty()) {
            // The m group holds all episodes in one capture. "S01E02E03" gives the values
            // "S01E02E03", "01", "02", "03", so a Series tag can have more than three values.
            for (const auto& g : EpisodePart().FindAllStringSubmatch(mm, -1)) vals.push_back(g[1]);
          } else {
            // Without a list there is exactly one episode slot, left empty for a season alone such
            // as "S01".
            vals.push_back(e);
          }
          tags.emplace_back(TagType::Series, FindFunc(), std::move(vals));
        }
        if (!v.empty()) tags.emplace_back(TagType::Version, FindFunc(), v, v);
        if (!d.empty()) {
          // Splits the disc part into word and number: "D02" gives "D" and "02", and "disc 2"
          // gives "DISC", the rest " 2" and the count "2".
          const auto loc = DiscWord().FindStringIndex(d);
          const size_t wend = loc.empty() ? 0 : static_cast<size_t>(loc[1]);
          const std::string word = strings::ToUpper(std::string_view(d).substr(loc.empty() ? 0 : static_cast<size_t>(loc[0]), wend - (loc.empty() ? 0 : static_cast<size_t>(loc[0]))));
          const std::string rest = d.substr(wend);
          const std::string count(strings::TrimSpace(rest));
          if (word == "DVD") {
            // "DVD" names a source as well as a disc, so "S01DVD2" yields Series "S01", Source
            // "DVD" and a Disc tag with the text "2", the type "DVD" and the count "2".
            tags.emplace_back(TagType::Source, s.source, "DVD", "DVD");
            tags.emplace_back(TagType::Disc, FindFunc(), V({rest, "DVD", count}));
          } else {
            tags.emplace_back(TagType::Disc, FindFunc(), V({d, word, count}));
          }
        }
        if (!S.empty()) {
          // A run of seasons becomes one Series tag each: "S01S02" gives "S01" with season "01"
          // and "S02" with season "02", both with an empty episode.
          for (const auto& g : SeasonPart().FindAllStringSubmatch(S, -1)) {
            tags.emplace_back(TagType::Series, FindFunc(), V({g[0], g[1], ""}));
          }
        }
        // A four-digit season is also the year. The Date tag has empty text because the Series tag
        // already carries those characters; giving it the text would repeat them.
        if (ss.size() == 4 && (strings::HasPrefix(ss, "19") || strings::HasPrefix(ss, "20"))) {
          tags.emplace_back(TagType::Date, FindFunc(), V({"", ss, "", ""}));
        }
        for (auto& t : tags) start.push_back(std::move(t));
        i = m.i;
        return true;
      },
      [](const NumberState& s) { return s.match.Needs(); });
}

// "2CD2005" becomes Disc "2" with type "X", Source "CD" and Date "2005"; "WEB2020" has no count
// and yields the last two. The tags are appended in the order of the name.
LexerPtr NewDiscSourceYearLexer(const std::vector<std::string>& patterns) {
  auto st = std::make_shared<NumberState>(patterns);
  return MakeFilteredLexer(
      st, InitSource,
      [](const NumberState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        thread_local NamedCaptureLexer::Match m;
        if (!s.match(src, buf, i, n, m)) return false;
        std::string d, so, y;
        for (const auto& [name, val] : m.pairs) {
          if (name == "d") d = val;
          else if (name == "s") so = val;
          else if (name == "y") y = val;
          else UnknownGroup(name);
        }
        if (!d.empty()) start.emplace_back(TagType::Disc, FindFunc(), V({d, "X", d}));
        start.emplace_back(TagType::Source, s.source, so, so);
        start.emplace_back(TagType::Date, FindFunc(), V({y, y, "", ""}));
        i = m.i;
        return true;
      },
      [](const NumberState& s) { return s.match.Needs(); });
}

LexerPtr NewDiscLexer(const std::vector<std::string>& patterns) {
  auto st = std::make_shared<NumberState>(patterns);
  return MakeFilteredLexer(
      st,
      [](NumberState& s, const Infos& infos, const Regexp&, const ShortTags&) {
        s.source = taginfo::Find(RowsOf(infos, "source"));
        s.size = taginfo::Find(RowsOf(infos, "size"));
      },
      [](const NumberState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        thread_local NamedCaptureLexer::Match m;
        if (!s.match(src, buf, i, n, m)) return false;
        std::string c, typ, x, sizeWord;
        for (const auto& [name, val] : m.pairs) {
          if (name == "c") c = val;
          else if (name == "t") typ = strings::ToUpper(val);
          else if (name == "x") x = strings::ToUpper(val);
          else if (name == "z") {
            // The z group captures a size word, not a type, so typ gets a marker for the dispatch
            // below and the word itself is kept for the Size value.
            typ = "Z";
            sizeWord = strings::ToUpper(val);
          } else UnknownGroup(name);
        }
        const std::string_view T = m.text;
        if (!typ.empty()) {
          // The type capture can be longer than the type. "2xCD" captures "XCD"; the leftmost hit
          // in the text is the "x", of length 1, which cuts it to "X". "DVD2" hits at the start
          // with length 3 and stays "DVD".
          const auto loc = TypeCut().FindStringIndex(T);
          const size_t len = loc.empty() ? 0 : static_cast<size_t>(loc[1] - loc[0]);
          typ = strings::ToUpper(typ.substr(0, std::min(len, typ.size())));
        }
        // For the "X" form the split falls just behind the "x": with "2xDVD9" c is "2", so C is 2,
        // head is "2x" and tail is "DVD9".
        const size_t C = std::min(c.size() + 1, T.size());
        const std::string head(T.substr(0, C));
        const std::string tail(T.substr(C));
        if (typ.empty()) {
          start.emplace_back(TagType::Disc, FindFunc(), V({head, "X", c}));
          start.emplace_back(TagType::Source, s.source, tail, x);
        } else if (typ == "D" || typ == "S") {
          // "D2" and "2 discs" come here with the types "D" and "S". The whole match is one Disc
          // tag, as no source or size is named.
          start.emplace_back(TagType::Disc, FindFunc(), V({T, typ, c}));
        } else if (typ == "X") {
          start.emplace_back(TagType::Disc, FindFunc(), V({head, "X", c}));
          // "DVD9" after the "x" is a size, so "2xDVD9" ends in a Size tag where "2xDVD" ends in a
          // Source tag.
          if (strings::ToUpper(tail) == "DVD9") {
            start.emplace_back(TagType::Size, s.size, tail, tail);
          } else {
            start.emplace_back(TagType::Source, s.source, tail, tail);
          }
        } else if (typ == "Z") {
          start.emplace_back(TagType::Disc, FindFunc(), V({head, "X", c}));
          start.emplace_back(TagType::Size, s.size, tail, sizeWord);
        } else if (typ == "CD" || typ == "DVD") {
          // "CD2" splits behind the type word into a Source tag "CD" and a Disc tag with the text
          // "2", the type "CD" and the count "2".
          const size_t k = std::min(typ.size(), T.size());
          start.emplace_back(TagType::Source, s.source, V({T.substr(0, k), typ, typ}));
          start.emplace_back(TagType::Disc, FindFunc(), V({T.substr(k), typ, c}));
        } else {
          Panic(Sprintf("unknown type %q", typ));
        }
        i = m.i;
        return true;
      },
      [](const NumberState& s) { return s.match.Needs(); });
}

namespace {

constexpr std::array<std::string_view, 12> kMonthAbbr = {"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kMonthName = {"january", "february", "march",     "april",
                                                         "may",     "june",     "july",      "august",
                                                         "september", "october", "november", "december"};

// Empty text counts as no digits, so a missing value cannot pass as a number.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string Two(int64_t n) { return Sprintf("%02d", n); }

// Returns 1 to 12, or 0 when nothing matches. The tables are in lower case, so s is lowered once
// before comparing; the whole word must be equal, and "Sept" is not found.
int MonthIndex(std::string_view s, const std::array<std::string_view, 12>& names) {
  const std::string lower = strings::ToLower(s);
  for (size_t k = 0; k < names.size(); ++k) {
    if (lower == names[k]) return static_cast<int>(k) + 1;
  }
  return 0;
}

}  // namespace

int ParseMonthName(std::string_view s) { return MonthIndex(s, kMonthName); }

// Turns a date in one of several spellings into year, month and day as strings, with month and day
// padded to two digits and left empty when not given: "17th May 2019" gives "2019", "05", "17",
// and "2019" alone gives only the year.
LexerPtr NewDateLexer(const std::vector<std::string>& patterns) {
  auto st = std::make_shared<NumberState>(patterns);
  return MakeFilteredLexer(
      st, nullptr,
      [](const NumberState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        thread_local NamedCaptureLexer::Match m;
        if (!s.match(src, buf, i, n, m)) return false;
        std::string year, month, day;
        bool failed = false;
        for (const auto& [name, val] : m.pairs) {
          // Also computed for month names, but only the numeric branches read it, after their
          // digit check.
          const int64_t num = Atoi(val);
          if (name == "year") {
            if (val.size() == 4 && AllDigits(val)) year = std::to_string(num);
            else failed = true;
          } else if (name == "YY") {
            // Two digits always mean this century: "19" becomes 2019.
            if (val.size() == 2 && AllDigits(val)) year = std::to_string(2000 + num);
            else failed = true;
          } else if (name == "month") {
            // The two-digit rule is stricter than the YY pattern, which also matches one digit:
            // "19.5.17" matches there and is declined here.
            if (val.size() == 2 && AllDigits(val) && num >= 1 && num <= 12) month = Two(num);
            else failed = true;
          } else if (name == "day") {
            if (val.size() == 2 && AllDigits(val) && num >= 1 && num <= 31) day = Two(num);
            else failed = true;
          } else if (name == "dayShort") {
            // One digit is enough here, and "7" is stored as "07".
            if (!val.empty() && val.size() <= 2 && AllDigits(val) && num >= 1 && num <= 31) day = Two(num);
            else failed = true;
          } else if (name == "monthAbbr") {
            if (int k = MonthIndex(val, kMonthAbbr); k > 0) month = Two(k);
            else failed = true;
          } else if (name == "monthName") {
            if (int k = MonthIndex(val, kMonthName); k > 0) month = Two(k);
            else failed = true;
          } else {
            UnknownGroup(name);
          }
        }
        // One bad field declines the whole match, and later patterns are not tried: "2019.13.01"
        // yields no tag, not even for the year. Nothing has been appended yet, so start and i are
        // unchanged as LexFunc requires.
        if (failed) return false;
        start.emplace_back(TagType::Date, FindFunc(), V({m.text, year, month, day}));
        i = m.i;
        return true;
      },
      [](const NumberState& s) { return s.match.Needs(); });
}

// Normalizes versions to lower case with "." for blanks, while the tag's text keeps the spelling
// of the name. The last argument sets NotFirst, which no other lexer in this file does.
LexerPtr NewVersionLexer(const std::vector<std::string>& patterns) {
  auto st = std::make_shared<NumberState>(patterns);
  return MakeFilteredLexer(
      st, nullptr,
      [](const NumberState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        thread_local NamedCaptureLexer::Match m;
        if (!s.match(src, buf, i, n, m)) return false;
        std::string version;
        for (const auto& [name, val] : m.pairs) {
          if (name == "v") {
            std::string t = strings::ToLower(m.text);
            // Eight bytes are "version" and its separator: "Version.v1 2" is lowered, cut to "v1
            // 2" and stored as "v1.2". The value starts from the matched text and not from the
            // capture, hence the cut.
            if (strings::HasPrefix(t, "version")) t = t.size() > 8 ? t.substr(8) : "";
            version = strings::ReplaceAll(t, " ", ".");
          } else if (name == "V") {
            // Digits after the word "version" are stored without a "v": "version 10" gives "10".
            version = val;
          } else if (name == "u") {
            // A bare dotted number gets a "v" in front, so "1.2.3" is stored as "v1.2.3", like the
            // versions written with one.
            version.assign("v").append(val);
          } else {
            UnknownGroup(name);
          }
        }
        start.emplace_back(TagType::Version, FindFunc(), m.text, version);
        i = m.i;
        return true;
      },
      [](const NumberState& s) { return s.match.Needs(); }, true);
}

namespace {

// dash looks back from i for "-" with one to three separators behind it; number looks ahead. Only
// number can serve as the prefilter, which tests the text from i on.
struct EpisodeState {
  Regexp dash = Regexp::MustCompile(R"(-[\-\._ ]{1,3}$)");
  Regexp number = Regexp::MustCompile(R"(^(\d{1,4})(\b|[\._ ]?[\-\[\]\(\)\{\}]))");
};

}  // namespace

// Takes a bare number after a dash as an episode without a season: in "Show - 12 [720p]" the "12"
// becomes a Series tag with an empty season. "1080p" in that place is declined, since the "p"
// gives neither a word boundary nor a bracket.
LexerPtr NewEpisodeLexer() {
  auto st = std::make_shared<EpisodeState>();
  return MakeFilteredLexer(
      st, nullptr,
      [](const EpisodeState& s, std::string_view src, std::string_view, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        if (!reutil::Matches(s.dash, src.substr(0, i))) return false;
        thread_local reutil::Groups g;
        if (!reutil::Search(s.number, src.substr(i, n - i), g)) return false;
        const size_t after = i + g[1].size();
        // A comma right after the number rules it out. The test needs src, because buf shows
        // commas as blanks.
        if (after < src.size() && src[after] == ',') return false;
        const std::string num(g[1]);
        start.emplace_back(TagType::Series, FindFunc(), V({num, "", num}));
        // Group 2 is empty when a word boundary ended the number. In "12_[" the "_" prevents that
        // boundary, so the group takes "_[", which becomes a Delim tag to keep those characters in
        // the result.
        if (!g[2].empty()) start.emplace_back(TagType::Delim, FindFunc(), g[2], g[2]);
        i += g[0].size();
        return true;
      },
      [](const EpisodeState& s) { return std::vector<Prefilter>{{s.number.String(), false}}; });
}

}  // namespace pomex::duvo
