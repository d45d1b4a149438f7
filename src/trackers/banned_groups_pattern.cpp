// Parsing, simplification and expansion of release-group patterns (see the header).
#include "trackers/banned_groups_pattern.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::trackers {

namespace {

using patternRanges = std::vector<std::pair<char32_t, char32_t>>;
using patternMutable = std::shared_ptr<patternNode>;

// Highest code point Unicode allows. It closes the last gap in negateRanges and is the largest
// value \x{...} may have.
constexpr char32_t kPatternMaxRune = 0x10FFFF;
// Largest count accepted in {n,m}. A larger one makes parseRepetition fail; it is not cut down to
// the limit.
constexpr int kPatternMaxRepeatCount = 1000;
// Far deeper than any release-group pattern; keeps patterns from the network from exhausting the
// stack of the recursive parser and expansion.
constexpr int kPatternMaxNesting = 256;
// Limits the recursion over the tree, which can be far deeper than the parser's nesting:
// simplifyPattern turns x{0,1000} into about 2000 nested optional and concatenation nodes.
constexpr int kPatternMaxExpansionDepth = 4096;
// No release-group name comes near this; it keeps nested repetitions from building huge texts.
constexpr size_t kPatternMaxTextBytes = 1024;
// Ranges wider than this are never expanded, so their case variants need not be added.
constexpr char32_t kPatternFoldRangeLimit = 0x1000;

// Flags in force at the current point of the pattern. They go by reference through
// parseAlternation and parseConcat, so (?i) also holds for later branches of the same group: in
// a(?i)b|c the c ignores case too. parseGroupBody takes a copy, so a change ends at the group's
// closing parenthesis.
struct patternFlags {
  bool fold = false;       // (?i)
  bool multiLine = false;  // (?m)
  bool dotNL = false;      // (?s)
  bool ungreedy = false;   // (?U); parsed, of no consequence for expansion
};

// Case orbits beyond the plain upper and lower pairs.
constexpr std::array<std::array<char32_t, 4>, 15> kPatternExtraOrbits = {{
    {0x4B, 0x6B, 0x212A, 0},
    {0x53, 0x73, 0x17F, 0},
    {0xC5, 0xE5, 0x212B, 0},
    {0xB5, 0x39C, 0x3BC, 0},
    {0x3A3, 0x3C3, 0x3C2, 0},
    {0x398, 0x3B8, 0x3D1, 0x3F4},
    {0x392, 0x3B2, 0x3D0, 0},
    {0x395, 0x3B5, 0x3F5, 0},
    {0x399, 0x3B9, 0x345, 0x1FBE},
    {0x39A, 0x3BA, 0x3F0, 0},
    {0x3A0, 0x3C0, 0x3D6, 0},
    {0x3A1, 0x3C1, 0x3F1, 0},
    {0x3A6, 0x3C6, 0x3D5, 0},
    {0x1E60, 0x1E61, 0x1E9B, 0},
    {0xDF, 0x1E9E, 0, 0},
}};

// Every rune equal to r without regard to case, r included, ascending.
std::vector<char32_t> foldOrbit(char32_t r) {
  // The doubled conversions reach the partners of a rune that is neither the plain upper nor the
  // plain lower form of its letter. For k the conversions give k and K, and the first row of the
  // table adds U+212A.
  std::vector<char32_t> out = {r, strings::ToLowerRune(r), strings::ToUpperRune(r),
                               strings::ToUpperRune(strings::ToLowerRune(r)),
                               strings::ToLowerRune(strings::ToUpperRune(r))};
  for (const auto& orbit : kPatternExtraOrbits) {
    if (std::find(orbit.begin(), orbit.end(), r) == orbit.end() &&
        std::find(orbit.begin(), orbit.end(), strings::ToLowerRune(r)) == orbit.end())
      continue;
    // Zero fills the unused slots of a row and is not one of its runes.
    for (char32_t c : orbit)
      if (c != 0) out.push_back(c);
  }
  // Callers rely on the ascending order: literalNode takes the front as the common form, and
  // classNode compares the whole list with the sorted runes of a class.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Returns ascending ranges that neither overlap nor touch. Adjacent ranges are joined as well, so
// a-c and d-f become a-f. negateRanges and classNode need this form.
patternRanges cleanRanges(patternRanges r) {
  std::sort(r.begin(), r.end());
  patternRanges out;
  for (const auto& [lo, hi] : r) {
    if (!out.empty() && lo <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, hi);
    } else {
      out.emplace_back(lo, hi);
    }
  }
  return out;
}

// Collects the gaps between the cleaned ranges. For 0-9 these are U+0000 to "/" and ":" to
// U+10FFFF. An empty input yields the full range, and a full input yields nothing.
patternRanges negateRanges(const patternRanges& r) {
  patternRanges out;
  char32_t next = 0;
  for (const auto& [lo, hi] : cleanRanges(r)) {
    if (lo > next) out.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  if (next <= kPatternMaxRune) out.emplace_back(next, kPatternMaxRune);
  return out;
}

// Expects lo <= hi, as the width is an unsigned difference. Case variants are appended as ranges
// of one rune, so the result is unsorted and holds duplicates until cleanRanges runs.
void addClassRange(patternRanges& r, char32_t lo, char32_t hi, bool fold) {
  r.emplace_back(lo, hi);
  if (!fold || hi - lo > kPatternFoldRangeLimit) return;
  for (char32_t c = lo; c <= hi; ++c)
    for (char32_t f : foldOrbit(c)) r.emplace_back(f, f);
}

patternMutable newNode(patternOp op) {
  auto n = std::make_shared<patternNode>();
  n->op = op;
  return n;
}

// With fold set, the node stores the smallest rune of the orbit, so a and A both become A with
// fold and compare equal when alternations are factored. A rune without variants, such as 1, gets
// fold = false and equals the same literal written outside (?i).
patternNodePtr literalNode(char32_t r, bool fold) {
  auto n = newNode(patternOp::kLiteral);
  if (fold) {
    std::vector<char32_t> orbit = foldOrbit(r);
    n->rune = orbit.front();
    n->fold = orbit.size() > 1;
  } else {
    n->rune = r;
  }
  return n;
}

// A class of one rune is a literal; a class of exactly one case pair is a case-insensitive literal.
patternNodePtr classNode(patternRanges ranges, bool unbounded) {
  ranges = cleanRanges(std::move(ranges));
  // The ranges of an unbounded class do not list all its runes, so it must not be reduced to a
  // literal.
  if (!unbounded) {
    std::vector<char32_t> runes;
    for (const auto& [lo, hi] : ranges) {
      if (hi - lo > 1 || runes.size() > 2) {
        runes.assign(3, 0);  // more than a pair: stays a class
        break;
      }
      for (char32_t c = lo; c <= hi; ++c) runes.push_back(c);
    }
    if (runes.size() == 1) return literalNode(runes[0], false);
    // The orbit must match exactly. [Aa] becomes the literal A with fold, while [Kk] stays a class
    // because the orbit of K also holds U+212A.
    if (runes.size() == 2 && foldOrbit(runes[0]) == runes) return literalNode(runes[0], true);
  }
  auto n = newNode(patternOp::kCharClass);
  n->ranges = std::move(ranges);
  n->unbounded = unbounded;
  return n;
}

// Nested concatenations are spliced in, so that leading literals sit directly in subs, where
// leadingString and removeLeadingString look for them. No items give kEmpty, and a single item is
// returned without a wrapper.
patternNodePtr concatNode(std::vector<patternNodePtr> items) {
  std::vector<patternNodePtr> flat;
  for (auto& item : items) {
    if (item->op == patternOp::kConcat) {
      flat.insert(flat.end(), item->subs.begin(), item->subs.end());
    } else {
      flat.push_back(std::move(item));
    }
  }
  if (flat.empty()) return newNode(patternOp::kEmpty);
  if (flat.size() == 1) return flat[0];
  auto n = newNode(patternOp::kConcat);
  n->subs = std::move(flat);
  return n;
}

// ---- Alternation factoring, as the parsers of RE2 and Go do it ----

struct leadingLiteral {
  // Literal runes at the start of a branch, all with the same fold setting. An empty list means
  // that the branch does not begin with a literal.
  std::vector<char32_t> runes;
  bool fold = false;
};

leadingLiteral leadingString(const patternNodePtr& node) {
  leadingLiteral out;
  if (node->op == patternOp::kLiteral) return {{node->rune}, node->fold};
  if (node->op != patternOp::kConcat) return out;
  for (const auto& sub : node->subs) {
    if (sub->op != patternOp::kLiteral) break;
    // One prefix has one fold value, so a change ends it. (?i)a1 gives just A, because 1 has no
    // case variants and is stored without fold.
    if (!out.runes.empty() && sub->fold != out.fold) break;
    out.fold = sub->fold;
    out.runes.push_back(sub->rune);
  }
  return out;
}

// n must not exceed the length that leadingString found for this node. Taking two runes from abc
// leaves c, and taking two from ab leaves kEmpty. The original node is not altered; the rest is
// built anew.
patternNodePtr removeLeadingString(const patternNodePtr& node, size_t n) {
  if (node->op == patternOp::kLiteral) return n >= 1 ? newNode(patternOp::kEmpty) : node;
  std::vector<patternNodePtr> rest(node->subs.begin() + static_cast<std::ptrdiff_t>(n), node->subs.end());
  return concatNode(std::move(rest));
}

bool isSingleCharNode(const patternNodePtr& n) {
  return n->op == patternOp::kLiteral || n->op == patternOp::kCharClass || n->op == patternOp::kAnyChar ||
         n->op == patternOp::kAnyCharNotNL;
}

// Joins a run of single-character branches into one class with sorted ranges, so c|a expands to a
// before c. A case-insensitive literal contributes its full orbit.
patternNodePtr mergeSingleChars(const std::vector<patternNodePtr>& run) {
  patternRanges ranges;
  bool unbounded = false;
  bool any = false;
  for (const auto& n : run) {
    switch (n->op) {
      case patternOp::kLiteral:
        addClassRange(ranges, n->rune, n->rune, n->fold);
        break;
      case patternOp::kCharClass:
        ranges.insert(ranges.end(), n->ranges.begin(), n->ranges.end());
        unbounded = unbounded || n->unbounded;
        break;
      default:
        // Either kind of dot absorbs the whole run: a|. becomes a lone kAnyChar. The two kinds
        // need no distinction here, since expandPatternNode gives "." for both.
        any = true;
    }
  }
  if (any) return newNode(patternOp::kAnyChar);
  auto n = newNode(patternOp::kCharClass);
  n->ranges = cleanRanges(std::move(ranges));
  n->unbounded = unbounded;
  return n;
}

patternNodePtr alternateNode(std::vector<patternNodePtr> branches);

// Rewrites the branches in three passes and keeps the order of the groups. Just neighbouring
// branches are combined, so in abc|x|abd the outer two stay apart.
std::vector<patternNodePtr> factorAlternation(std::vector<patternNodePtr> subs) {
  // Common leading literal strings: abc|abd becomes ab(?:c|d).
  std::vector<patternNodePtr> out;
  // Between rounds, the branches from start up to i share the prefix str. The loop runs one round
  // past the end with an empty prefix, which flushes the last group.
  size_t start = 0;
  leadingLiteral str;
  for (size_t i = 0; i <= subs.size(); ++i) {
    leadingLiteral istr;
    if (i < subs.size()) {
      istr = leadingString(subs[i]);
      if (istr.fold == str.fold) {
        size_t same = 0;
        while (same < str.runes.size() && same < istr.runes.size() && str.runes[same] == istr.runes[same]) ++same;
        if (same > 0) {
          // The shared prefix shrinks as branches join. For abc|abd|ax it goes from abc to ab to
          // a, and the group becomes a(?:bc|bd|x).
          str.runes.resize(same);
          continue;
        }
      }
    }
    if (i == start + 1) {
      out.push_back(subs[start]);
    } else if (i > start + 1) {
      std::vector<patternNodePtr> prefix;
      for (char32_t r : str.runes) {
        auto lit = newNode(patternOp::kLiteral);
        lit->rune = r;
        lit->fold = str.fold;
        prefix.push_back(lit);
      }
      std::vector<patternNodePtr> rest;
      for (size_t j = start; j < i; ++j) rest.push_back(removeLeadingString(subs[j], str.runes.size()));
      // The remainders are factored again, so bc|bd|x turns into b[cd]|x. The recursion ends
      // because a group of two or more branches shares at least one rune, which has been removed
      // from each.
      prefix.push_back(alternateNode(std::move(rest)));
      out.push_back(concatNode(std::move(prefix)));
    }
    start = i;
    str = istr;
  }

  // Runs of single characters and classes become one class: a|b|c becomes [a-c].
  std::vector<patternNodePtr> merged;
  // Here start marks the first node of the current run. A node that is not a single character ends
  // the run and is then added itself, so the next run begins after it. A run of one is kept
  // unchanged and not turned into a class.
  start = 0;
  for (size_t i = 0; i <= out.size(); ++i) {
    if (i < out.size() && isSingleCharNode(out[i])) continue;
    if (i == start + 1) {
      merged.push_back(out[start]);
    } else if (i > start + 1) {
      merged.push_back(mergeSingleChars(
          {out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(i)}));
    }
    if (i < out.size()) merged.push_back(out[i]);
    start = i + 1;
  }

  // Runs of empty matches become one.
  std::vector<patternNodePtr> result;
  // Equal branches end up here: ab|ab factors to ab followed by two empty remainders, which shrink
  // to one, so ab is expanded once.
  for (size_t i = 0; i < merged.size(); ++i) {
    if (i + 1 < merged.size() && merged[i]->op == patternOp::kEmpty && merged[i + 1]->op == patternOp::kEmpty) continue;
    result.push_back(merged[i]);
  }
  return result;
}

// Branches that are alternations themselves are spliced in before factoring. If one branch is
// left, it is returned without a wrapper, which is also how a pattern without "|" passes through.
// Callers pass at least one branch.
patternNodePtr alternateNode(std::vector<patternNodePtr> branches) {
  std::vector<patternNodePtr> flat;
  for (auto& b : branches) {
    if (b->op == patternOp::kAlternate) {
      flat.insert(flat.end(), b->subs.begin(), b->subs.end());
    } else {
      flat.push_back(std::move(b));
    }
  }
  flat = factorAlternation(std::move(flat));
  if (flat.size() == 1) return flat[0];
  auto n = newNode(patternOp::kAlternate);
  n->subs = std::move(flat);
  return n;
}

// ---- The parser ----

class patternParser {
 public:
  explicit patternParser(std::string_view text) : text_(text) {}

  Result<patternNodePtr> parse() {
    patternFlags flags;
    auto node = parseAlternation(flags, 0);
    if (!node) return node;
    // parseAlternation stops at a closing parenthesis without consuming it. At the top level no
    // group is open to claim it, so leftover text means an unmatched one.
    if (pos_ < text_.size()) return fail("unexpected )", text_);
    return node;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Returns NUL past the end, but also for a NUL byte within the pattern. Where the two must be
  // told apart, atEnd() has to be asked as well.
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  std::unexpected<Error> fail(std::string_view code, std::string_view arg) const {
    return Unexpected(Errorf("error parsing regexp: %s: `%s`", code, arg));
  }

  Result<char32_t> nextRune() {
    strings::DecodedRune d = strings::DecodeRune(text_.substr(pos_));
    // A correctly encoded replacement character takes more than one byte, so the error rune with a
    // size of at most one marks bytes that are not UTF-8. Callers make sure that pos_ is not at
    // the end.
    if (d.rune == strings::kRuneError && d.size <= 1 && static_cast<unsigned char>(text_[pos_]) >= 0x80)
      return fail("invalid UTF-8", text_.substr(pos_));
    pos_ += static_cast<size_t>(d.size);
    return d.rune;
  }

  // Whether a counted repetition {n}, {n,} or {n,m} starts at pos_; fills min and max.
  bool repeatAt(size_t at, int& min, int& max, size_t& end, bool& tooLarge) const {
    size_t i = at;
    if (i >= text_.size() || text_[i] != '{') return false;
    ++i;
    // Reads digits at i and returns false if there are none. The value is capped while reading so
    // that a long run of digits cannot overflow, and anything above the limit sets tooLarge and is
    // stored as the limit plus one.
    auto number = [&](int& out) {
      size_t begin = i;
      int64_t v = 0;
      while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') {
        v = std::min<int64_t>(v * 10 + (text_[i] - '0'), int64_t{1} << 40);
        ++i;
      }
      if (i == begin) return false;
      if (v > kPatternMaxRepeatCount) tooLarge = true;
      out = static_cast<int>(std::min<int64_t>(v, kPatternMaxRepeatCount + 1));
      return true;
    };
    // Without a leading number the brace starts no repetition, so {x} and {,5} are read as plain
    // characters.
    if (!number(min)) return false;
    if (i < text_.size() && text_[i] == ',') {
      ++i;
      if (i < text_.size() && text_[i] == '}') {
        // A maximum of -1 stands for no upper limit, as in {2,}.
        max = -1;
      } else if (!number(max)) {
        return false;
      }
    } else {
      max = min;
    }
    if (i >= text_.size() || text_[i] != '}') return false;
    end = i + 1;
    return true;
  }

  // A count that is too large still makes this true. The brace is then reported as an error by
  // parseRepetition and not taken for a literal.
  bool repetitionAt(size_t at) const {
    if (at >= text_.size()) return false;
    char c = text_[at];
    if (c == '*' || c == '+' || c == '?') return true;
    int min = 0, max = 0;
    size_t end = 0;
    bool tooLarge = false;
    return repeatAt(at, min, max, end, tooLarge);
  }

  Result<patternNodePtr> parseAlternation(patternFlags& flags, int depth) {
    // The depth grows by one per group in parseGroupBody, so this check bounds the mutual
    // recursion of the parse functions.
    if (depth > kPatternMaxNesting) return fail("expression nests too deeply", text_);
    std::vector<patternNodePtr> branches;
    for (;;) {
      auto concat = parseConcat(flags, depth);
      if (!concat) return concat;
      branches.push_back(*concat);
      if (peek() == '|' && !atEnd()) {
        ++pos_;
        continue;
      }
      break;
    }
    return alternateNode(std::move(branches));
  }

  // Stops before "|" or ")" and leaves it to the caller. With nothing in between, as after the bar
  // in "a|", the result is kEmpty, so an empty branch is valid.
  Result<patternNodePtr> parseConcat(patternFlags& flags, int depth) {
    std::vector<patternNodePtr> items;
    while (!atEnd() && peek() != '|' && peek() != ')') {
      // An operator is met here when no atom stands before it: at the start of a branch, or right
      // after a flag group as in (?i)*.
      if (repetitionAt(pos_)) return fail("missing argument to repetition operator", text_.substr(pos_, 1));
      auto atom = parseAtom(flags, depth);
      if (!atom) return atom;
      if (!*atom) continue;  // a flag group such as (?i)
      auto repeated = parseRepetition(*atom);
      if (!repeated) return repeated;
      items.push_back(*repeated);
    }
    return concatNode(std::move(items));
  }

  // Takes at most one operator after the atom and returns the atom unchanged if there is none.
  Result<patternNodePtr> parseRepetition(patternNodePtr atom) {
    if (!repetitionAt(pos_)) return atom;
    const size_t start = pos_;
    auto node = newNode(patternOp::kStar);
    char c = peek();
    if (c == '*' || c == '+' || c == '?') {
      node->op = c == '*' ? patternOp::kStar : c == '+' ? patternOp::kPlus : patternOp::kQuest;
      ++pos_;
    } else {
      int min = 0, max = 0;
      size_t end = 0;
      bool tooLarge = false;
      repeatAt(pos_, min, max, end, tooLarge);
      // The test for max >= 0 lets the open-ended form {3,} through, while {3,2} is refused.
      if (tooLarge || (max >= 0 && max < min)) return fail("invalid repeat count", text_.substr(pos_, end - pos_));
      node->op = patternOp::kRepeat;
      node->min = min;
      node->max = max;
      pos_ = end;
    }
    if (peek() == '?' && !atEnd()) ++pos_;  // non-greedy: the same texts
    // After the optional "?" no further operator may follow, so a*? is accepted but a** and
    // a{2}{3} are errors.
    if (repetitionAt(pos_)) return fail("invalid nested repetition operator", text_.substr(start, pos_ + 1 - start));
    node->subs.push_back(std::move(atom));
    return patternNodePtr(node);
  }

  Result<patternNodePtr> parseGroupBody(patternFlags flags, int depth, bool capture) {
    auto inner = parseAlternation(flags, depth + 1);
    if (!inner) return inner;
    if (peek() != ')' || atEnd()) return fail("missing closing )", text_);
    ++pos_;
    // A non-capturing group leaves no node of its own. Its content can therefore merge with the
    // surroundings: a|(?:b|c) becomes [a-c], while a|(b|c) stays an alternation because the
    // capture node is in the way.
    if (!capture) return inner;
    auto n = newNode(patternOp::kCapture);
    n->subs.push_back(*inner);
    return patternNodePtr(n);
  }

  // nullptr (no error) for a group that only sets flags.
  Result<patternNodePtr> parseGroup(patternFlags& flags, int depth) {
    const size_t open = pos_;
    ++pos_;  // (
    if (peek() != '?' || atEnd()) return parseGroupBody(flags, depth, true);
    ++pos_;
    // Accepts both (?P<name>...) and (?<name>...). A lookbehind such as (?<=a) also comes this way
    // and fails, because "=" cannot be part of a name.
    if (peek() == 'P' || peek() == '<') {
      if (peek() == 'P') ++pos_;
      if (peek() != '<') return fail("invalid named capture", text_.substr(open));
      ++pos_;
      size_t close = text_.find('>', pos_);
      if (close == std::string_view::npos) return fail("invalid named capture", text_.substr(open));
      std::string_view name = text_.substr(pos_, close - pos_);
      bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
      });
      if (!valid) return fail("invalid named capture", text_.substr(open, close + 1 - open));
      pos_ = close + 1;
      return parseGroupBody(flags, depth, true);
    }
    // Changes are gathered in a copy. (?i) writes it back to flags for the rest of the enclosing
    // group, while (?i:...) hands it just to its own body.
    patternFlags next = flags;
    bool negated = false;
    bool sawFlag = false;
    for (;;) {
      if (atEnd()) return fail("missing closing )", text_);
      char c = text_[pos_++];
      switch (c) {
        case 'i':
          next.fold = !negated;
          sawFlag = true;
          break;
        case 'm':
          next.multiLine = !negated;
          sawFlag = true;
          break;
        case 's':
          next.dotNL = !negated;
          sawFlag = true;
          break;
        case 'U':
          next.ungreedy = !negated;
          sawFlag = true;
          break;
        case '-':
          if (negated) return fail("invalid or unsupported Perl syntax", text_.substr(open, pos_ - open));
          negated = true;
          // Reset so that the minus sign needs a flag of its own: (?i-) is refused although a flag
          // came before it.
          sawFlag = false;
          break;
        case ')':
        case ':':
          // Refuses (?), (?-) and (?i-), but lets (?:...) through, which needs no flag.
          if ((negated && !sawFlag) || (!negated && !sawFlag && c == ')'))
            return fail("invalid or unsupported Perl syntax", text_.substr(open, pos_ - open));
          if (c == ')') {
            flags = next;
            return patternNodePtr();
          }
          return parseGroupBody(next, depth, false);
        default:
          return fail("invalid or unsupported Perl syntax", text_.substr(open, pos_ - open));
      }
    }
  }

  Result<patternNodePtr> parseAtom(patternFlags& flags, int depth) {
    char c = peek();
    switch (c) {
      case '(':
        return parseGroup(flags, depth);
      case '[':
        return parseClass(flags);
      case '.':
        ++pos_;
        return patternNodePtr(newNode(flags.dotNL ? patternOp::kAnyChar : patternOp::kAnyCharNotNL));
      case '^':
        ++pos_;
        return patternNodePtr(newNode(flags.multiLine ? patternOp::kBeginLine : patternOp::kBeginText));
      case '$':
        ++pos_;
        return patternNodePtr(newNode(flags.multiLine ? patternOp::kEndLine : patternOp::kEndText));
      case '\\':
        return parseEscapeAtom(flags);
      // Characters without a special role at this point are literals too, such as a stray "]" or a
      // "{" that begins no count.
      default: {
        auto r = nextRune();
        if (!r) return Unexpected(r.error());
        return literalNode(*r, flags.fold);
      }
    }
  }

  // Adds the class of a Perl or Unicode escape letter (d, s, w, p and their negations); false
  // when the letter names no class.
  Result<bool> perlOrUnicodeClass(char letter, patternRanges& ranges, bool& unbounded, bool fold) {
    // On entry pos_ is just past the letter, two bytes after the backslash; the error texts below
    // use begin - 2 to include the whole escape. The class is built in cls and added to ranges at
    // the end, so a negated letter inverts its own class and not what ranges already holds.
    patternRanges cls;
    switch (letter) {
      case 'd':
      case 'D':
        cls = {{'0', '9'}};
        break;
      case 's':
      case 'S':
        // Leaves out the vertical tab, which [:space:] below includes.
        cls = {{'\t', '\n'}, {'\f', '\r'}, {' ', ' '}};
        break;
      case 'w':
      case 'W':
        cls = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
        break;
      case 'p':
      case 'P': {
        const size_t begin = pos_;
        if (atEnd()) return fail("invalid character class range", text_.substr(begin - 2));
        if (peek() == '{') {
          size_t close = text_.find('}', pos_);
          if (close == std::string_view::npos || close == pos_ + 1)
            return fail("invalid character class range", text_.substr(begin - 2));
          pos_ = close + 1;
        } else {
          auto r = nextRune();
          if (!r) return Unexpected(r.error());
        }
        // The property name is skipped and not looked up. Marking the class unbounded makes
        // expandPatternNode give up on it, so its missing ranges are never taken for the full set.
        unbounded = true;
        return true;
      }
      default:
        return false;
    }
    // Folding has to come before the negation. Under (?i), \w gains U+017F and U+212A as variants
    // of s and k, and \W must then leave them out.
    if (fold) {
      patternRanges folded;
      for (const auto& [lo, hi] : cls) addClassRange(folded, lo, hi, true);
      cls = cleanRanges(std::move(folded));
    }
    if (letter >= 'A' && letter <= 'Z') cls = negateRanges(cls);
    ranges.insert(ranges.end(), cls.begin(), cls.end());
    return true;
  }

  // One rune of an escape after the backslash (pos_ at the letter).
  Result<char32_t> escapeRune() {
    const size_t begin = pos_ - 1;
    if (atEnd()) return fail("trailing backslash at end of expression", "");
    char c = text_[pos_++];
    auto isOctal = [](char ch) { return ch >= '0' && ch <= '7'; };
    auto hexValue = [](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    switch (c) {
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
        // A lone digit would be a backreference, which the syntax does not have.
        if (!isOctal(peek()) || atEnd()) break;
        [[fallthrough]];
      // Takes up to two more octal digits after the first: \101 gives 1*64 + 0*8 + 1 = 65, the
      // letter A.
      case '0': {
        char32_t v = static_cast<char32_t>(c - '0');
        for (int i = 0; i < 2 && !atEnd() && isOctal(peek()); ++i)
          v = v * 8 + static_cast<char32_t>(text_[pos_++] - '0');
        return v;
      }
      case 'x': {
        if (atEnd()) break;
        if (peek() == '{') {
          ++pos_;
          char32_t v = 0;
          int digits = 0;
          while (!atEnd() && hexValue(peek()) >= 0) {
            v = v * 16 + static_cast<char32_t>(hexValue(text_[pos_++]));
            // Checked after each digit, so v cannot overflow however many digits follow. This
            // break leaves just the inner loop; the test after it then rejects the value.
            if (v > kPatternMaxRune) break;
            ++digits;
          }
          if (digits == 0 || v > kPatternMaxRune || peek() != '}' || atEnd()) break;
          ++pos_;
          return v;
        }
        // The form without braces needs exactly two hex digits: \x41 gives 4*16 + 1 = 65.
        if (pos_ + 1 >= text_.size() || hexValue(peek()) < 0 || hexValue(peek(1)) < 0) break;
        char32_t v = static_cast<char32_t>(hexValue(peek()) * 16 + hexValue(peek(1)));
        pos_ += 2;
        return v;
      }
      case 'a':
        return 7;
      case 'f':
        return 12;
      case 'n':
        return 10;
      case 'r':
        return 13;
      case 't':
        return 9;
      case 'v':
        return 11;
      default: {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // An escaped ASCII character other than a letter or digit stands for itself, such as \. or
        // \-. Other letters, the digits 8 and 9 and non-ASCII bytes are refused.
        if (u < 0x80 && !alnum) return static_cast<char32_t>(u);
      }
    }
    // The cases above that break out of the switch end here, and the error shows the escape as far
    // as it was read.
    return fail("invalid escape sequence", text_.substr(begin, pos_ - begin));
  }

  // Anchors, word boundaries and \Q are handled here and not in escapeRune, because they have no
  // meaning inside a class. As a result [\b] is an error, while \b on its own is a word boundary.
  Result<patternNodePtr> parseEscapeAtom(const patternFlags& flags) {
    ++pos_;  // backslash
    if (atEnd()) return fail("trailing backslash at end of expression", "");
    char c = peek();
    switch (c) {
      case 'A':
        ++pos_;
        return patternNodePtr(newNode(patternOp::kBeginText));
      case 'z':
        ++pos_;
        return patternNodePtr(newNode(patternOp::kEndText));
      case 'b':
        ++pos_;
        return patternNodePtr(newNode(patternOp::kWordBoundary));
      case 'B':
        ++pos_;
        return patternNodePtr(newNode(patternOp::kNoWordBoundary));
      case 'Q': {
        ++pos_;
        // Without a closing \E, the quoted text runs to the end of the pattern.
        size_t end = text_.find("\\E", pos_);
        std::string_view quoted =
            text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
        std::vector<patternNodePtr> items;
        for (size_t i = 0; i < quoted.size();) {
          strings::DecodedRune d = strings::DecodeRune(quoted.substr(i));
          items.push_back(literalNode(d.rune, flags.fold));
          i += static_cast<size_t>(d.size);
        }
        return concatNode(std::move(items));
      }
      default:
        break;
    }
    patternRanges ranges;
    bool unbounded = false;
    ++pos_;
    auto isClass = perlOrUnicodeClass(c, ranges, unbounded, flags.fold);
    if (!isClass) return Unexpected(isClass.error());
    if (*isClass) return classNode(std::move(ranges), unbounded);
    // perlOrUnicodeClass wants pos_ after the letter, but escapeRune reads the letter itself, so
    // pos_ goes back by one.
    --pos_;
    auto r = escapeRune();
    if (!r) return Unexpected(r.error());
    return literalNode(*r, flags.fold);
  }

  // [:alpha:] inside a class.
  Result<bool> posixClass(patternRanges& ranges, bool fold) {
    // Returning false leaves pos_ where it was, and parseClass then reads the "[" as an ordinary
    // member. Once both [: and :] are found, an unknown name is an error.
    if (peek() != '[' || peek(1) != ':') return false;
    size_t close = text_.find(":]", pos_ + 2);
    if (close == std::string_view::npos) return false;
    std::string_view name = text_.substr(pos_ + 2, close - pos_ - 2);
    bool negated = name.starts_with('^');
    if (negated) name.remove_prefix(1);
    static const std::array<std::pair<std::string_view, patternRanges>, 14> kPosix = {{
        {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
        {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
        {"ascii", {{0, 0x7F}}},
        {"blank", {{'\t', '\t'}, {' ', ' '}}},
        {"cntrl", {{0, 0x1F}, {0x7F, 0x7F}}},
        {"digit", {{'0', '9'}}},
        {"graph", {{'!', '~'}}},
        {"lower", {{'a', 'z'}}},
        {"print", {{' ', '~'}}},
        {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
        {"space", {{'\t', '\r'}, {' ', ' '}}},
        {"upper", {{'A', 'Z'}}},
        {"word", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
        {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
    }};
    for (const auto& [n, cls] : kPosix) {
      if (n != name) continue;
      patternRanges add;
      for (const auto& [lo, hi] : cls) addClassRange(add, lo, hi, fold);
      // Inverts just this named class, after folding. Under (?i), [:^lower:] therefore excludes
      // the capitals as well.
      if (negated) add = negateRanges(add);
      ranges.insert(ranges.end(), add.begin(), add.end());
      pos_ = close + 2;
      return true;
    }
    return fail("invalid character class range", text_.substr(pos_, close + 2 - pos_));
  }

  // One end of a class range: a rune, or (with isClass set) a class escape added to ranges.
  Result<char32_t> classChar(patternRanges& ranges, bool& unbounded, bool& isClass, bool fold) {
    isClass = false;
    if (peek() != '\\') return nextRune();
    ++pos_;
    if (atEnd()) return fail("trailing backslash at end of expression", "");
    char c = text_[pos_++];
    auto cls = perlOrUnicodeClass(c, ranges, unbounded, fold);
    if (!cls) return Unexpected(cls.error());
    if (*cls) {
      isClass = true;
      // The value has no meaning when isClass is set; callers check isClass before using it.
      return 0;
    }
    --pos_;
    return escapeRune();
  }

  Result<patternNodePtr> parseClass(const patternFlags& flags) {
    const size_t open = pos_;
    ++pos_;  // [
    bool negated = false;
    if (peek() == '^' && !atEnd()) {
      negated = true;
      ++pos_;
    }
    patternRanges ranges;
    bool unbounded = false;
    bool first = true;
    for (;;) {
      if (atEnd()) return fail("missing closing ]", text_.substr(open));
      // A "]" directly after "[" or "[^" is a member and does not close the class, so []a] holds
      // "]" and a.
      if (peek() == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      auto posix = posixClass(ranges, flags.fold);
      if (!posix) return Unexpected(posix.error());
      if (*posix) continue;
      const size_t rangeStart = pos_;
      bool isClass = false;
      auto lo = classChar(ranges, unbounded, isClass, flags.fold);
      if (!lo) return Unexpected(lo.error());
      // A class escape cannot begin a range. In [\w-z] the "-" is read in the next round as a
      // member of its own.
      if (isClass) continue;
      char32_t hi = *lo;
      // A "-" right before the closing bracket is a plain member, so [a-] holds a and "-".
      if (peek() == '-' && peek(1) != ']' && pos_ + 1 < text_.size()) {
        ++pos_;
        bool hiIsClass = false;
        auto h = classChar(ranges, unbounded, hiIsClass, flags.fold);
        if (!h) return Unexpected(h.error());
        // Refuses a class as the upper end, as in [a-\d], and reversed ranges such as [z-a]. This
        // also keeps lo <= hi for addClassRange.
        if (hiIsClass || *h < *lo)
          return fail("invalid character class range", text_.substr(rangeStart, pos_ - rangeStart));
        hi = *h;
      }
      addClassRange(ranges, *lo, hi, flags.fold);
    }
    // Negates once all members are collected. The unbounded mark stays set, because the ranges
    // lack the property's runes before and after the negation.
    if (negated) ranges = negateRanges(ranges);
    return classNode(std::move(ranges), unbounded);
  }

  std::string_view text_;
  // Byte offset of the next unread character, shared by all the parse functions. Each leaves it
  // behind the text it has consumed.
  size_t pos_ = 0;
};

// Copies the node with its other fields and replaces the children, so a tree that others still
// point to is not changed.
patternNodePtr withSubs(const patternNodePtr& node, std::vector<patternNodePtr> subs) {
  auto n = std::make_shared<patternNode>(*node);
  n->subs = std::move(subs);
  return n;
}

// Repeating an empty match is still an empty match. Returning kEmpty keeps (?:)* expandable, where
// a star node would make the expansion give up.
patternNodePtr unaryNode(patternOp op, patternNodePtr sub) {
  if (sub->op == patternOp::kEmpty) return sub;
  auto n = newNode(op);
  n->subs.push_back(std::move(sub));
  return n;
}

// Appends to out every combination of a text of out and a text of next, within the bounds.
bool combineTexts(std::vector<std::string>& out, const std::vector<std::string>& next) {
  // The size of the product is checked before anything is built, and out stays untouched when the
  // result is false. For a, b and 1, 2 the result is a1, a2, b1, b2.
  if (out.size() * next.size() > kPatternMaxExpansions) return false;
  std::vector<std::string> combined;
  combined.reserve(out.size() * next.size());
  for (const std::string& a : out) {
    for (const std::string& b : next) {
      if (a.size() + b.size() > kPatternMaxTextBytes) return false;
      combined.push_back(a + b);
    }
  }
  out = std::move(combined);
  return true;
}

}  // namespace

// A new parser is made for each pattern, since pos_ is not reset after a parse.
Result<patternNodePtr> parsePattern(std::string_view pattern) { return patternParser(pattern).parse(); }

// Rewrites counted repetitions with copies, kQuest, kPlus and kStar. It has to run before the
// expansion, which refuses any kRepeat node. The input tree is left alone, and unchanged leaves
// are shared with the result.
patternNodePtr simplifyPattern(const patternNodePtr& node) {
  switch (node->op) {
    case patternOp::kCapture:
    case patternOp::kConcat:
    case patternOp::kAlternate: {
      std::vector<patternNodePtr> subs;
      for (const auto& s : node->subs) subs.push_back(simplifyPattern(s));
      return withSubs(node, std::move(subs));
    }
    case patternOp::kStar:
    case patternOp::kPlus:
    case patternOp::kQuest:
      return unaryNode(node->op, simplifyPattern(node->subs[0]));
    case patternOp::kRepeat: {
      patternNodePtr x = simplifyPattern(node->subs[0]);
      const int min = node->min, max = node->max;
      if (min == 0 && max == 0) return newNode(patternOp::kEmpty);
      if (max == -1) {
        if (min == 0) return unaryNode(patternOp::kStar, x);
        if (min == 1) return unaryNode(patternOp::kPlus, x);
        // Builds min - 1 copies and one x+, so x{3,} becomes xxx+. The copies are pointers to the
        // same node.
        std::vector<patternNodePtr> items(static_cast<size_t>(min - 1), x);
        items.push_back(unaryNode(patternOp::kPlus, x));
        return concatNode(std::move(items));
      }
      if (min == 1 && max == 1) return x;
      std::vector<patternNodePtr> items(static_cast<size_t>(min), x);
      if (max > min) {
        // The optional part is nested: x{2,4} becomes xx(?:xx?)?. Written flat as xxx?x?, it would
        // expand to the text with three x twice.
        patternNodePtr suffix = unaryNode(patternOp::kQuest, x);
        for (int i = min + 1; i < max; ++i) {
          auto both = newNode(patternOp::kConcat);
          both->subs = {x, suffix};
          suffix = unaryNode(patternOp::kQuest, both);
        }
        items.push_back(suffix);
      }
      return concatNode(std::move(items));
    }
    default:
      return node;
  }
}

namespace {

// Lists the texts a node can match, in pattern order and possibly with duplicates, as for a|(a).
// nullopt means that the texts cannot be listed within the limits; it passes up through all
// callers, so the result is never a partial list.
std::optional<std::vector<std::string>> expandPatternNode(const patternNode& node, int depth) {
  if (depth > kPatternMaxExpansionDepth) return std::nullopt;
  switch (node.op) {
    case patternOp::kEmpty:
    case patternOp::kBeginLine:
    case patternOp::kEndLine:
    case patternOp::kBeginText:
    case patternOp::kEndText:
    case patternOp::kWordBoundary:
    case patternOp::kNoWordBoundary:
      // Anchors and boundaries take up no characters, so they add the empty text and ^ABC$ expands
      // to ABC. Whether their condition could hold is not checked.
      return std::vector<std::string>{""};
    case patternOp::kLiteral: {
      std::string text;
      // The fold mark is ignored, and the stored rune is the smallest of its orbit, so (?i)abc
      // expands to the single text ABC.
      strings::AppendRune(text, node.rune);
      return std::vector<std::string>{text};
    }
    case patternOp::kCharClass: {
      if (node.unbounded) return std::nullopt;
      std::vector<std::string> out;
      for (const auto& [lo, hi] : node.ranges) {
        // Both limits are tested before the runes are added. A class with no ranges at all passes
        // and yields an empty list, which also empties any concatenation containing it.
        if (hi - lo > kPatternMaxClassSpan) return std::nullopt;
        if (out.size() + (hi - lo + 1) > kPatternMaxExpansions) return std::nullopt;
        for (char32_t c = lo; c <= hi; ++c) {
          std::string text;
          strings::AppendRune(text, c);
          out.push_back(std::move(text));
        }
      }
      return out;
    }
    case patternOp::kAnyChar:
    case patternOp::kAnyCharNotNL:
      // The dot is kept as a character in the text, so an unescaped dot and \. give the same
      // result.
      return std::vector<std::string>{"."};
    case patternOp::kCapture:
      return expandPatternNode(*node.subs[0], depth + 1);
    case patternOp::kQuest: {
      auto inner = expandPatternNode(*node.subs[0], depth + 1);
      if (!inner) return std::nullopt;
      // The empty text comes first, so (HD)?X expands to X and then HDX.
      std::vector<std::string> out{""};
      out.insert(out.end(), inner->begin(), inner->end());
      return out;
    }
    case patternOp::kConcat: {
      // Starts with one empty text, the neutral element of combineTexts; an empty list would make
      // every product empty.
      std::vector<std::string> out{""};
      for (const auto& sub : node.subs) {
        auto part = expandPatternNode(*sub, depth + 1);
        if (!part || !combineTexts(out, *part)) return std::nullopt;
      }
      return out;
    }
    case patternOp::kAlternate: {
      std::vector<std::string> out;
      for (const auto& sub : node.subs) {
        auto part = expandPatternNode(*sub, depth + 1);
        if (!part || out.size() + part->size() > kPatternMaxExpansions) return std::nullopt;
        out.insert(out.end(), part->begin(), part->end());
      }
      return out;
    }
    // Star and plus have no longest text, so there is no finite list. kRepeat gets here when the
    // tree was not passed through simplifyPattern.
    case patternOp::kStar:
    case patternOp::kPlus:
    case patternOp::kRepeat:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Expects a tree from simplifyPattern, since a counted repetition left in place gives nullopt. The
// returned texts are independent of the tree.
std::optional<std::vector<std::string>> expandTRaSHReleaseGroupRegexp(const patternNode& node) {
  return expandPatternNode(node, 0);
}

}  // namespace pomex::trackers
