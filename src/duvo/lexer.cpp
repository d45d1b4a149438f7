/*
 * Builds the lexers that turn table rows, genres and bracketed IDs into tags, provides the matcher
 * that the number lexers share, and assembles the default set. Each factory allocates one state
 * object that its closures share: Init, where there is one, compiles the patterns from the rows,
 * Lex reads them, and Needs hands them out as prefilters, so Initialize has to run before lexing.
 * A lexer matches at i, appends tags to start and advances i by the length of the match. Patterns
 * run on buf or on src; both have equal length, so offsets carry over.
 */
#include "duvo/lexer.h"

#include <cstdio>
#include <cstdlib>

#include "base/format.h"
#include "base/strings.h"
#include "duvo/lexer_internal.h"

namespace pomex::duvo {

namespace internal {
// Ends the process through abort, so callers need no path for its return.
void Panic(const std::string& msg) {
  std::fprintf(stderr, "panic: %s\n", msg.c_str());
  std::abort();
}
}  // namespace internal

using namespace internal;

LexInit TagLexer::Initialize(const Infos& infos, const Regexp& delim, const ShortTags& shortTags) {
  if (Init) Init(infos, delim, shortTags);
  // Needs comes after Init because it reads patterns that Init has just stored. The returned
  // function shares its state with this object, so a second Initialize also changes what functions
  // handed out earlier will match.
  return {Lex, Once, NotFirst, Needs ? Needs() : std::vector<Prefilter>{}};
}

std::string TableKey(TagType t) { return strings::ToLower(String(t)); }

// The result refers into infos or to one static empty list; nothing is copied, so infos must
// outlive the use of the reference.
const taginfo::Rows& RowsOf(const Infos& infos, std::string_view key) {
  static const taginfo::Rows kNone;
  auto it = infos.find(key);
  return it == infos.end() ? kNone : it->second;
}

namespace {

struct TableState {
  TagType typ;
  bool ci = true;
  reutil::Alternation re;
  FindFunc f;
};

}  // namespace

// Matches on buf but takes the tag's text from src at the same offset, so a "_" that is a blank in
// buf still appears in the text. The captured groups come from buf.
LexerPtr NewRegexpLexer(TagType typ, bool caseInsensitive) {
  auto st = std::make_shared<TableState>();
  st->typ = typ;
  st->ci = caseInsensitive;
  return MakeFilteredLexer(
      st,
      [](TableState& s, const Infos& infos, const Regexp&, const ShortTags&) {
        const auto& rows = RowsOf(infos, TableKey(s.typ));
        s.re = reutil::Alternation(s.ci ? "^ib" : "^b", reutil::Patterns(rows));
        s.f = taginfo::Find(rows);
      },
      [](const TableState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        // One per thread and overwritten by each search, so nothing may rely on its content across
        // calls.
        thread_local Groups g;
        // The view ends at n, so text already taken from the back of the name cannot match.
        if (!s.re.Search(buf.substr(i, n - i), g)) return false;
        const size_t w = g[0].size();
        EmplaceMatch(start, s.typ, s.f, src.substr(i, w), g);
        i += w;
        return true;
      },
      [](const TableState& s) { return std::vector<Prefilter>{{s.re.Whole().String(), true}}; });
}

// Works on src, where "_" is a word character and leaves no \b after a letter or digit. The
// pattern may therefore end by consuming one separator: with a row matching "x264", the text
// "x264_" gives w = 5 and c = 4, and the "_" becomes a Delim tag of its own. Before "-" the \b
// already holds, so w equals c and the separator is left in place.
LexerPtr NewRegexpSourceLexer(TagType typ, bool caseInsensitive) {
  auto st = std::make_shared<TableState>();
  st->typ = typ;
  st->ci = caseInsensitive;
  return MakeFilteredLexer(
      st,
      [](TableState& s, const Infos& infos, const Regexp&, const ShortTags&) {
        const auto& rows = RowsOf(infos, TableKey(s.typ));
        s.re = reutil::Alternation(s.ci ? "^i" : "^", reutil::Patterns(rows), "(?:\\b|[\\-\\._ ])");
        s.f = taginfo::Find(rows);
      },
      [](const TableState& s, std::string_view src, std::string_view, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        thread_local Groups g;
        if (!s.re.Search(src.substr(i, n - i), g)) return false;
        const size_t w = g[0].size();
        const size_t c = g[1].size();
        if (w == c) {
          EmplaceMatch(start, s.typ, s.f, src.substr(i, w), g);
        } else {
          // Only group 1 becomes a value here; further groups of the row are not passed on, unlike
          // in the branch above.
          const std::string text(src.substr(i, c));
          start.emplace_back(s.typ, s.f, text, text);
          const std::string d(src.substr(i + c, w - c));
          start.emplace_back(TagType::Delim, FindFunc(), d, d);
        }
        i += w;
        return true;
      },
      [](const TableState& s) { return std::vector<Prefilter>{{s.re.Whole().String(), false}}; });
}

namespace {

struct AudioState {
  reutil::Alternation re;
  // Index of the channel group. It is the last group of the pattern, because audio rows can bring
  // groups of their own before it.
  int chanGroup = 0;
  FindFunc audio;
  FindFunc channels;
};

}  // namespace

LexerPtr NewAudioLexer() {
  auto st = std::make_shared<AudioState>();
  return MakeFilteredLexer(
      st,
      [](AudioState& s, const Infos& infos, const Regexp&, const ShortTags&) {
        const auto& audio = RowsOf(infos, "audio");
        const auto& chans = RowsOf(infos, "channels");
        std::vector<std::string> alts;
        // A "." in a channel tag turns into an optional separator: "5.1" becomes "5[\._ ]?1",
        // which matches "5.1", "5 1" and "51".
        for (const auto& row : chans) alts.push_back(strings::ReplaceAll(row->Tag(), ".", "[\\._ ]?"));
        s.re = reutil::Alternation("^i", reutil::Patterns(audio),
                                   "(?:[\\-\\._ ]?(" + reutil::Join(false, alts) + "))?(?:\\b|[\\-\\._ ])");
        s.chanGroup = s.re.Whole().NumSubexp();
        s.audio = taginfo::Find(audio);
        s.channels = taginfo::Find(chans);
      },
      [](const AudioState& s, std::string_view src, std::string_view, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        thread_local Groups g;
        if (!s.re.Search(src.substr(i, n - i), g)) return false;
        const std::string_view whole = g[0];
        const std::string_view chan = g[static_cast<size_t>(s.chanGroup)];
        // For a name ending in "AAC.5.1", with a row that matches "AAC", the audio tag gets the
        // text "AAC." and the value "AAC", and the channels tag gets "5.1". The separator stays
        // with the audio text, so the two texts together rebuild the match.
        std::string_view text = whole;
        if (!chan.empty() && strings::HasSuffix(text, chan)) text.remove_suffix(chan.size());
        start.emplace_back(TagType::Audio, s.audio, text, g[1]);
        if (!chan.empty()) {
          start.emplace_back(TagType::Channels, s.channels, chan, chan);
        }
        i += whole.size();
        return true;
      },
      [](const AudioState& s) { return std::vector<Prefilter>{{s.re.Whole().String(), false}}; });
}

namespace {

// The "^$" patterns are placeholders until Init compiles the real ones.
struct GenreState {
  Regexp front = Regexp::MustCompile("^$");
  Regexp closing = Regexp::MustCompile("^$");
  Regexp keyword = Regexp::MustCompile("^$");
  bool haveKeyword = false;
  FindFunc f;
};

}  // namespace

LexerPtr NewGenreLexer() {
  auto st = std::make_shared<GenreState>();
  return MakeFilteredLexer(
      st,
      [](GenreState& s, const Infos& infos, const Regexp&, const ShortTags&) {
        const auto& rows = RowsOf(infos, "genre");
        std::vector<std::string> genres;
        std::vector<std::string> keywords;
        for (const auto& row : rows) {
          genres.push_back(row->RE());
          if (!row->Other().empty()) keywords.push_back(row->Other());
        }
        // The opening bracket is optional, so a match can start on the bracket or just behind it.
        const std::string g = "\\(?(" + reutil::Join(false, genres) + ")\\s*\\)";
        s.front = Regexp::MustCompile("(?i)^" + g);
        s.closing = Regexp::MustCompile("(?i)\\(\\s*" + g + "$");
        s.keyword = Regexp::MustCompile("(?i)^(" + reutil::Join(false, keywords) + ")\\b");
        s.haveKeyword = !keywords.empty();
        s.f = taginfo::Find(rows);
      },
      [](const GenreState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        thread_local Groups g;
        thread_local Groups c;
        if (reutil::Search(s.front, src.substr(i, n - i), g)) {
          const size_t w = g[0].size();
          // The front match shows a genre and ")" at i; this second search, over the name up to
          // the end of that match, demands the "(" as well, even if it was consumed earlier. With
          // i on the "H" of "(House)", front takes "House)" and closing then finds "(House)". The
          // result goes to c because g is still needed for the tag.
          if (reutil::Search(s.closing, src.substr(0, i + w), c)) {
            EmplaceMatch(start, TagType::Genre, s.f, g[0], g);
            i += w;
            return true;
          }
        }
        // Keywords count without brackets but must end at a word boundary. They are tried on buf,
        // where "_" is a blank and so ends a word.
        if (!s.haveKeyword || !reutil::Search(s.keyword, buf.substr(i, n - i), g)) return false;
        EmplaceMatch(start, TagType::Genre, s.f, g[0], g);
        i += g[0].size();
        return true;
      },
      [](const GenreState& s) {
        // One prefilter for each way in: without the second, places where only a keyword matches
        // could be skipped.
        std::vector<Prefilter> needs{{s.front.String(), false}};
        if (s.haveKeyword) needs.push_back({s.keyword.String(), true});
        return needs;
      });
}

namespace {

struct IDState {
  // Looks backwards: "(" with at most two separators after it must stand directly before i. The
  // prefilter cannot test this, so Lex does.
  Regexp opening = Regexp::MustCompile(R"(\([\._ ]{0,2}$)");
  Regexp id = Regexp::MustCompile(R"(^([A-Z\d\-\_\. ]{2,24})\))");
};

}  // namespace

LexerPtr NewIDLexer() {
  auto st = std::make_shared<IDState>();
  return MakeFilteredLexer(
      st, nullptr,
      [](const IDState& s, std::string_view src, std::string_view buf, std::vector<Tag>& start,
         std::vector<Tag>&, size_t& i, size_t& n) {
        if (!reutil::Matches(s.opening, src.substr(0, i))) return false;
        thread_local Groups g;
        if (!reutil::Search(s.id, buf.substr(i, n - i), g)) return false;
        int letters = 0, digits = 0, seps = 0;
        for (char ch : g[1]) {
          if (ch >= 'A' && ch <= 'Z') ++letters;
          else if (ch >= '0' && ch <= '9') ++digits;
          else if (ch == '-' || ch == '.' || ch == '_' || ch == ' ') ++seps;
        }
        // Digits alone need at least five; mixed text needs two letters, two digits and five of
        // both together. "SLUS-12345" passes, while "2019" fails with four digits and "AB12" with
        // four characters. Four or more separators rule a text out.
        const bool ok = seps < 4 && ((letters == 0 && digits > 4) || (letters > 1 && digits > 1 && letters + digits > 4));
        if (!ok) return false;
        const size_t w = g[0].size();
        // The tag's text includes the closing bracket, its value does not.
        start.emplace_back(TagType::ID, FindFunc(), src.substr(i, w), g[1]);
        i += w;
        return true;
      },
      [](const IDState& s) { return std::vector<Prefilter>{{s.id.String(), true}}; });
}

// Patterns without a named group are dropped, since they could not yield a pair. Group 0 is the
// whole match, so names are read from index 1.
NamedCaptureLexer::NamedCaptureLexer(const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) {
    Pattern pat{Regexp::MustCompile(p), {}};
    const auto& names = pat.re.SubexpNames();
    for (size_t k = 1; k < names.size(); ++k) {
      if (!names[k].empty()) pat.names.emplace_back(static_cast<int>(k), names[k]);
    }
    if (!pat.names.empty()) patterns_.push_back(std::move(pat));
  }
}

// Each pattern has to start with "^", because text and end position are computed as if the match
// began at i. A pattern whose named groups are all empty is passed over and the next one tried.
// Captures come from buf and text from src; after a false result m may hold leftovers.
bool NamedCaptureLexer::operator()(std::string_view src, std::string_view buf, size_t i, size_t n,
                                   Match& m) const {
  thread_local Groups g;
  const std::string_view region = buf.substr(i, n - i);
  for (const auto& p : patterns_) {
    if (!reutil::Search(p.re, region, g)) continue;
    m.pairs.clear();
    for (const auto& [k, name] : p.names) {
      const std::string_view cap = g[static_cast<size_t>(k)];
      if (!cap.empty()) m.pairs.emplace_back(name, Str(cap));
    }
    if (m.pairs.empty()) continue;
    m.text = src.substr(i, g[0].size());
    m.i = i + g[0].size();
    return true;
  }
  return false;
}

std::vector<Prefilter> NamedCaptureLexer::Needs() const {
  std::vector<Prefilter> out;
  for (const auto& p : patterns_) out.push_back({p.re.String(), true});
  return out;
}

// The meta lexer is the one default whose factory can report an error, so it is built and checked
// before the list. Language is the one entry that asks for case-sensitive matching through its
// flag.
std::vector<LexerPtr> DefaultLexers() {
  auto meta = NewMetaLexer(DefaultMetaRows());
  if (!meta) Panic(meta.error().Message());
  return {
      NewTrimWhitespaceLexer(),
      NewExtLexer(),
      *meta,
      NewGroupLexer(),
      NewRegexpLexer(TagType::Size, true),
      NewRegexpLexer(TagType::Platform, true),
      NewRegexpLexer(TagType::Arch, true),
      NewRegexpLexer(TagType::Source, true),
      NewRegexpLexer(TagType::Resolution, true),
      NewRegexpSourceLexer(TagType::Collection, true),
      NewSeriesLexer(DefaultSeriesPatterns()),
      NewDiscSourceYearLexer(DefaultDiscSourceYearPatterns()),
      NewDiscLexer(DefaultDiscPatterns()),
      NewDateLexer(DefaultDatePatterns()),
      NewVersionLexer(DefaultVersionPatterns()),
      NewRegexpSourceLexer(TagType::Codec, true),
      NewRegexpSourceLexer(TagType::HDR, true),
      NewRegexpLexer(TagType::BitDepth, true),
      NewAudioLexer(),
      NewRegexpLexer(TagType::Channels, true),
      NewRegexpLexer(TagType::Other, true),
      NewRegexpLexer(TagType::Cut, true),
      NewRegexpLexer(TagType::Edition, true),
      NewRegexpLexer(TagType::Language, false),
      NewRegexpLexer(TagType::Region, true),
      NewRegexpLexer(TagType::Container, true),
      NewGenreLexer(),
      NewIDLexer(),
      NewEpisodeLexer(),
  };
}

}  // namespace pomex::duvo
