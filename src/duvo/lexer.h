// Lexers: each looks at the current position of a release name and takes a piece of it as typed
// tags, or declines. The parser runs the once-lexers over the whole name first, then tries the
// others at every position.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/regex.h"
#include "duvo/tag.h"
#include "duvo/taginfo/taginfo.h"

namespace pomex::duvo {

using taginfo::Infos;
// Upper-case words of fewer than five bytes from the table's tags.
using ShortTags = std::set<std::string, std::less<>>;

// src is the name, buf the work copy of equal length with "_", "," and "+" as blanks; start holds
// the tags found from the front, end those from the back (last tag of the name first); the part
// still to lex is [i, n). A lexer that takes text appends its tags, moves i or n and returns true.
// A main-loop lexer that declines leaves every argument unchanged.
using LexFunc = std::function<bool(std::string_view src, std::string_view buf, std::vector<Tag>& start,
                                   std::vector<Tag>& end, size_t& i, size_t& n)>;

// A pattern that must match at the current position (in buf or in src) for a lexer to take
// anything there; the parser tests all of them in one pass and skips the lexers that cannot.
struct Prefilter {
  std::string pattern;
  bool onBuf = true;
};

struct LexInit {
  LexFunc lex;
  bool once = false;
  bool notFirst = false;
  // Empty: the lexer is always tried.
  std::vector<Prefilter> needs;
};

class Lexer {
 public:
  virtual ~Lexer() = default;
  virtual LexInit Initialize(const Infos& infos, const Regexp& delim, const ShortTags& shortTags) = 0;
};

class TagLexer : public Lexer {
 public:
  std::function<void(const Infos&, const Regexp&, const ShortTags&)> Init;
  LexFunc Lex;
  bool NotFirst = false;
  bool Once = false;
  // After Init: the lexer takes nothing where none of these match (may be absent).
  std::function<std::vector<Prefilter>()> Needs;

  LexInit Initialize(const Infos& infos, const Regexp& delim, const ShortTags& shortTags) override;
};

using LexerPtr = std::shared_ptr<Lexer>;

// The 29 default lexers in their order, newly built.
std::vector<LexerPtr> DefaultLexers();

// Table-driven lexers: one pattern over every row of the tag type.
LexerPtr NewRegexpLexer(TagType typ, bool caseInsensitive);
LexerPtr NewRegexpSourceLexer(TagType typ, bool caseInsensitive);
LexerPtr NewAudioLexer();
LexerPtr NewGenreLexer();
LexerPtr NewIDLexer();

// Number lexers, each over its list of named-group patterns.
LexerPtr NewSeriesLexer(const std::vector<std::string>& patterns);
LexerPtr NewDiscSourceYearLexer(const std::vector<std::string>& patterns);
LexerPtr NewDiscLexer(const std::vector<std::string>& patterns);
LexerPtr NewDateLexer(const std::vector<std::string>& patterns);
LexerPtr NewVersionLexer(const std::vector<std::string>& patterns);
LexerPtr NewEpisodeLexer();

// Once-lexers.
LexerPtr NewTrimWhitespaceLexer();
LexerPtr NewExtLexer();
// rows: name, open mark, close mark, value pattern, repeated.
Result<LexerPtr> NewMetaLexer(const std::vector<std::string>& rows);
LexerPtr NewGroupLexer();

// The default pattern lists of the number lexers and the meta lexer's rows.
const std::vector<std::string>& DefaultSeriesPatterns();
const std::vector<std::string>& DefaultDiscSourceYearPatterns();
const std::vector<std::string>& DefaultDiscPatterns();
const std::vector<std::string>& DefaultDatePatterns();
const std::vector<std::string>& DefaultVersionPatterns();
const std::vector<std::string>& DefaultMetaRows();

// Tries patterns in order; the first one that matches with a non-empty named group wins.
class NamedCaptureLexer {
 public:
  explicit NamedCaptureLexer(const std::vector<std::string>& patterns);

  struct Match {
    std::string_view text;                    // from src
    std::vector<std::pair<std::string, std::string>> pairs;  // (name, capture), non-empty
    size_t i = 0;
  };
  bool operator()(std::string_view src, std::string_view buf, size_t i, size_t n, Match& m) const;
  // The patterns, every one matched against buf.
  std::vector<Prefilter> Needs() const;

 private:
  struct Pattern {
    Regexp re;
    std::vector<std::pair<int, std::string>> names;
  };
  std::vector<Pattern> patterns_;
};

// The key of a tag type in the table: its name in lower case.
std::string TableKey(TagType t);
// The rows under key, or an empty list.
const taginfo::Rows& RowsOf(const Infos& infos, std::string_view key);

}  // namespace pomex::duvo
