// Regular expressions with Go's regexp API and semantics, over RE2.
//
// Patterns are RE2 syntax (Go's): leftmost-first alternation, named groups "(?P<name>re)" and
// "(?<name>re)", inline flags. A Regexp is immutable and cheap to copy; one value may be used
// from many threads at once. Positions are byte offsets into UTF-8 text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace pomex {

class Regexp {
 public:
  // Go's error text: "error parsing regexp: missing closing ): `(a`".
  static Result<Regexp> Compile(std::string_view pattern);
  // For patterns written in our code: aborts with Go's panic text when the pattern is invalid.
  static Regexp MustCompile(std::string_view pattern);

  // The source text of the pattern.
  const std::string& String() const;
  // The number of capturing groups.
  int NumSubexp() const;
  // The names of the groups, index 0 being the whole match: "" for unnamed groups.
  const std::vector<std::string>& SubexpNames() const;
  // The index of the first group with this name, or -1.
  int SubexpIndex(std::string_view name) const;

  bool MatchString(std::string_view s) const;

  // The leftmost match; "" when there is none (use FindStringIndex to tell an empty match).
  std::string FindString(std::string_view s) const;
  // {start, end} of the leftmost match; empty when there is none.
  std::vector<int64_t> FindStringIndex(std::string_view s) const;
  // The match and its groups ("" for a group that did not take part); empty when no match.
  std::vector<std::string> FindStringSubmatch(std::string_view s) const;
  // Pairs of offsets for the match and each group (-1, -1 for a group that did not take part).
  std::vector<int64_t> FindStringSubmatchIndex(std::string_view s) const;

  // Successive non-overlapping matches, at most n of them (all when n < 0). After an empty match
  // the search moves on by one character, and an empty match right after a match is skipped.
  std::vector<std::string> FindAllString(std::string_view s, int64_t n) const;
  std::vector<std::vector<int64_t>> FindAllStringIndex(std::string_view s, int64_t n) const;
  std::vector<std::vector<std::string>> FindAllStringSubmatch(std::string_view s, int64_t n) const;
  std::vector<std::vector<int64_t>> FindAllStringSubmatchIndex(std::string_view s, int64_t n) const;

  // Replaces every match by repl with "$1", "${1}", "$name", "${name}" expanded ($name takes the
  // longest run of letters, digits and "_"; an unknown group expands to nothing; "$$" is "$").
  std::string ReplaceAllString(std::string_view src, std::string_view repl) const;
  std::string ReplaceAllLiteralString(std::string_view src, std::string_view repl) const;
  std::string ReplaceAllStringFunc(std::string_view src,
                                   const std::function<std::string(std::string_view)>& repl) const;
  // Appends template to dst with its references expanded from match (offsets as returned by
  // FindStringSubmatchIndex) into src.
  void ExpandString(std::string& dst, std::string_view tmpl, std::string_view src,
                    const std::vector<int64_t>& match) const;

  // Slices s into the texts between matches, at most n of them (n < 0: all; n == 0: none).
  std::vector<std::string> Split(std::string_view s, int64_t n) const;

  // The compiled RE2 object, for callers that need RE2's own API.
  const re2::RE2& re2() const;

 private:
  struct Impl;
  explicit Regexp(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  struct Subject;
  // Searches the subject from byte pos; fills ngroups offset pairs. False when there is no match.
  bool MatchAt(const Subject& subject, size_t pos, int ngroups, std::vector<int64_t>& out) const;
  template <class F>
  void AllMatches(std::string_view s, int64_t n, int ngroups, F&& deliver) const;
  std::string ReplaceAll(std::string_view src, int ngroups,
                         const std::function<void(std::string&, const std::vector<int64_t>&)>& repl) const;

  std::shared_ptr<const Impl> impl_;
};

// Text that matches itself literally: each of \.+*?()|[]{}^$ gets a backslash.
std::string QuoteMeta(std::string_view s);

}  // namespace pomex
