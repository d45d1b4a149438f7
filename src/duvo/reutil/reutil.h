// Pattern-text builders for joining many table rows into one alternation, and fast matching
// helpers over RE2 for the release-name lexers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"

namespace pomex::duvo::reutil {

// The texts joined with "|"; with quote, each wrapped in \Q...\E first.
std::string Join(bool quote, const std::vector<std::string>& texts);

// Assembles "(?i)" for 'i', "^" for '^', "\b" for 'a', then "(" Join ")" (quoted for 'q'),
// then "\b" for 'b' and "$" for '$'.
std::string Build(std::string_view flags, const std::vector<std::string>& texts);

// Build over the RE() of each row, in order.
template <class Rows>
std::string Taginfo(std::string_view flags, const Rows& rows) {
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const auto& row : rows) texts.push_back(row->RE());
  return Build(flags, texts);
}

// The RE() of each row, in order.
template <class Rows>
std::vector<std::string> Patterns(const Rows& rows) {
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const auto& row : rows) texts.push_back(row->RE());
  return texts;
}

// Groups of one match: views into the searched text; a group that took part in nothing has a
// null data() pointer (and is read as the empty text).
using Groups = std::vector<std::string_view>;

// The leftmost match of re in text, as Go's FindSubmatchIndex on that slice: anchors and \b see
// only text. Fills groups with NumSubexp()+1 entries. Text with invalid UTF-8 is matched the
// way Go reads it (each bad byte as U+FFFD).
bool Search(const Regexp& re, std::string_view text, Groups& groups);
// Whether re matches anywhere in text.
bool Matches(const Regexp& re, std::string_view text);
// The leftmost match alone, as Search finds it: RE2 finds it with its automata, without the
// slower search for groups.
bool Find(const Regexp& re, std::string_view text, std::string_view& match);

// A pattern matched from the start of the text, as Search does. The match of a pattern
// anchored there (leftmost-first, with assertions that look one byte ahead at most) depends only
// on its end and the text up to one byte past it; matches found are remembered per thread under
// that key, so that a token seen before costs a pass of RE2's automaton and no submatch search.
// A pattern not anchored at the start (say "^a|b") is searched every time.
class AnchoredPattern {
 public:
  // Matches only the empty text.
  AnchoredPattern();
  explicit AnchoredPattern(Regexp re);

  const Regexp& re() const;
  bool Search(std::string_view text, Groups& groups) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// Whether every match of the pattern starts at the start of the text: flags, then "^", and no
// alternative outside a group.
bool AnchoredAtStart(std::string_view pattern);

// A pattern of rows joined into one alternation, Build(flags, rows) + suffix, where flags hold
// '^': Search gives what Search over the whole pattern gives. RE2 finds the groups of a program
// as large as a table's alternation with its slowest engine. An anchored alternation matches as
// its first row that matches on its own, so a set of the rows names that row, and the row's own
// small pattern gives the groups, renumbered as in the whole. Rows that could change the meaning
// of their neighbours (unbalanced groups, flags that reach past the row) keep the whole pattern.
class Alternation {
 public:
  // Matches only the empty text.
  Alternation();
  Alternation(std::string_view flags, const std::vector<std::string>& rows, std::string_view suffix = "");

  const Regexp& Whole() const;
  bool Search(std::string_view text, Groups& groups) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// Whether a pattern stands alone inside a group of alternatives: its parentheses balance and it
// sets no flags outside a group of its own.
bool SelfContained(std::string_view pattern);
// The same, and it has no alternative outside a group: it can follow another pattern.
bool SelfContainedSequence(std::string_view pattern);

// While one lives on a thread, Search and Matches take their texts as valid UTF-8 without
// checking: for a parse of a name already checked, whose regions start at character boundaries.
class AssumeValidUTF8 {
 public:
  explicit AssumeValidUTF8(bool valid);
  ~AssumeValidUTF8();
  AssumeValidUTF8(const AssumeValidUTF8&) = delete;
  AssumeValidUTF8& operator=(const AssumeValidUTF8&) = delete;

 private:
  bool prev_;
};

}  // namespace pomex::duvo::reutil
