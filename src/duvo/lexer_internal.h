// Helpers shared by the lexer files.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "duvo/lexer.h"
#include "duvo/reutil/reutil.h"

namespace pomex::duvo::internal {

using reutil::Groups;

// Go's strings from the groups of one match: a group that took no part is "".
inline std::string Str(std::string_view g) { return std::string(g); }

// The tag values: src over the whole match, then every group from 1 on.
inline std::vector<std::string> MatchValues(std::string_view srcText, const Groups& g) {
  std::vector<std::string> v;
  v.reserve(g.size());
  v.emplace_back(srcText);
  for (size_t k = 1; k < g.size(); ++k) v.emplace_back(g[k]);
  return v;
}

// Appends the tag of a match with MatchValues as its texts.
inline void EmplaceMatch(std::vector<Tag>& tags, TagType typ, const FindFunc& f, std::string_view srcText,
                         const Groups& g) {
  if (g.size() == 2) {
    tags.emplace_back(typ, f, srcText, g[1]);
  } else {
    tags.emplace_back(typ, f, MatchValues(srcText, g));
  }
}

// Tag values from texts.
inline std::vector<std::string> V(std::initializer_list<std::string_view> texts) {
  std::vector<std::string> v;
  v.reserve(texts.size());
  for (auto t : texts) v.emplace_back(t);
  return v;
}

inline bool DelimByte(char c) { return isAnyDelim(static_cast<unsigned char>(c)); }

// The short tags for lookups by hash, which the lexers make for every candidate text.
class ShortTagSet {
 public:
  ShortTagSet() = default;
  explicit ShortTagSet(const ShortTags& tags) : set_(tags.begin(), tags.end()) {}
  bool contains(std::string_view s) const { return set_.find(s) != set_.end(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> set_;
};

// A lexer whose state is filled by Init and read by Lex.
template <class State, class InitF, class LexF>
std::shared_ptr<TagLexer> MakeLexer(std::shared_ptr<State> st, InitF init, LexF lex, bool once = false,
                                    bool notFirst = false) {
  auto l = std::make_shared<TagLexer>();
  if constexpr (!std::is_same_v<InitF, std::nullptr_t>) {
    l->Init = [st, init](const Infos& infos, const Regexp& delim, const ShortTags& shortTags) {
      init(*st, infos, delim, shortTags);
    };
  }
  l->Lex = [st, lex](std::string_view src, std::string_view buf, std::vector<Tag>& start,
                     std::vector<Tag>& end, size_t& i, size_t& n) {
    return lex(static_cast<const State&>(*st), src, buf, start, end, i, n);
  };
  l->Once = once;
  l->NotFirst = notFirst;
  return l;
}

// The same, with the prefilter patterns read from the state after Init.
template <class State, class InitF, class LexF, class NeedsF>
LexerPtr MakeFilteredLexer(std::shared_ptr<State> st, InitF init, LexF lex, NeedsF needs, bool notFirst = false) {
  auto l = MakeLexer(st, init, lex, false, notFirst);
  l->Needs = [st, needs] { return needs(static_cast<const State&>(*st)); };
  return l;
}

[[noreturn]] void Panic(const std::string& msg);

}  // namespace pomex::duvo::internal

namespace pomex::duvo {
// The number of a full English month name in any letter case, or 0.
int ParseMonthName(std::string_view s);
}  // namespace pomex::duvo

namespace pomex::duvo::internal {

}  // namespace pomex::duvo::internal
