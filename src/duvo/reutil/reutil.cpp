#include "duvo/reutil/reutil.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <atomic>

#include "base/strings.h"

#include <cctype>

namespace pomex::duvo::reutil {

std::string Join(bool quote, const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += '|';
    if (quote) {
      out += "\\Q";
      out += texts[i];
      out += "\\E";
    } else {
      out += texts[i];
    }
  }
  return out;
}

namespace {

bool HasFlag(std::string_view flags, char c) { return flags.find(c) != std::string_view::npos; }

// What Build puts before and after the group of texts.
std::string BuildPrefix(std::string_view flags) {
  std::string out;
  if (HasFlag(flags, 'i')) out += "(?i)";
  if (HasFlag(flags, '^')) out += "^";
  if (HasFlag(flags, 'a')) out += "\\b";
  return out;
}

std::string BuildSuffix(std::string_view flags) {
  std::string out;
  if (HasFlag(flags, 'b')) out += "\\b";
  if (HasFlag(flags, '$')) out += "$";
  return out;
}

}  // namespace

std::string Build(std::string_view flags, const std::vector<std::string>& texts) {
  return BuildPrefix(flags) + "(" + Join(HasFlag(flags, 'q'), texts) + ")" + BuildSuffix(flags);
}

namespace {

struct Shape {
  bool balanced = true;
  bool outerFlags = false;  // "(?flags)" outside any group
  bool outerBar = false;    // "|" outside any group
};

Shape ShapeOf(std::string_view p) {
  Shape shape;
  int depth = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') {
        const size_t end = p.find("\\E", i + 2);
        if (end == std::string_view::npos) {
          shape.balanced = false;  // quoted to the end: would swallow what follows
          return shape;
        }
        i = end + 1;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '[') {
      // A class: "]" right after "[" or "[^" is a literal; escapes and "[:name:]" inside.
      size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      for (; j < p.size() && p[j] != ']'; ++j) {
        if (p[j] == '\\') {
          ++j;
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
          const size_t end = p.find(":]", j + 2);
          if (end == std::string_view::npos) break;
          j = end + 1;
        }
      }
      if (j >= p.size()) {
        shape.balanced = false;
        return shape;
      }
      i = j;
      continue;
    }
    if (c == '(') {
      if (depth == 0 && i + 1 < p.size() && p[i + 1] == '?') {
        // "(?flags)" with no colon sets flags for the rest of the enclosing group.
        size_t j = i + 2;
        while (j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) || p[j] == '-')) ++j;
        if (j < p.size() && p[j] == ')') shape.outerFlags = true;
      }
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) {
        shape.balanced = false;
        return shape;
      }
    } else if (c == '|' && depth == 0) {
      shape.outerBar = true;
    }
  }
  if (depth != 0) shape.balanced = false;
  return shape;
}

}  // namespace

bool SelfContained(std::string_view p) {
  const Shape shape = ShapeOf(p);
  return shape.balanced && !shape.outerFlags;
}

bool SelfContainedSequence(std::string_view p) {
  const Shape shape = ShapeOf(p);
  return shape.balanced && !shape.outerFlags && !shape.outerBar;
}

bool AnchoredAtStart(std::string_view p) {
  // Leading flag groups, none turning on multi-line mode (where "^" also matches after "\n").
  while (p.starts_with("(?")) {
    size_t j = 2;
    bool on = true;
    while (j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) || p[j] == '-')) {
      if (p[j] == '-') on = false;
      if (p[j] == 'm' && on) return false;
      ++j;
    }
    if (j >= p.size() || p[j] != ')') return false;
    p.remove_prefix(j + 1);
  }
  if (!p.starts_with("^")) return false;
  const Shape shape = ShapeOf(p.substr(1));
  return shape.balanced && !shape.outerBar;
}

namespace {

thread_local bool assumeValid = false;

// Most names are ASCII: a plain byte scan decides them without a full decode.
bool ValidText(std::string_view s) {
  if (assumeValid) return true;
  for (unsigned char c : s) {
    if (c >= 0x80) return strings::ValidUTF8(s);
  }
  return true;
}

}  // namespace

AssumeValidUTF8::AssumeValidUTF8(bool valid) : prev_(assumeValid) { assumeValid = valid; }
AssumeValidUTF8::~AssumeValidUTF8() { assumeValid = prev_; }

namespace {

// Search; with matches, the caller knows that re matches text.
bool SearchWith(const Regexp& re, std::string_view text, Groups& groups, bool matches) {
  const re2::RE2& r = re.re2();
  const int n = r.NumberOfCapturingGroups() + 1;
  if (!ValidText(text)) {
    groups.assign(static_cast<size_t>(n), std::string_view());
    const auto m = re.FindStringSubmatchIndex(text);
    if (m.empty()) return false;
    for (int i = 0; i < n; ++i) {
      const int64_t a = m[2 * static_cast<size_t>(i)];
      const int64_t b = m[2 * static_cast<size_t>(i) + 1];
      if (a < 0) continue;
      groups[static_cast<size_t>(i)] = text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
    }
    return true;
  }
  static constexpr char kEmpty[] = "";
  const re2::StringPiece subject(text.data() ? text.data() : kEmpty, text.size());
  // Most lexers decline: a match-only pass runs on RE2's fast automaton and rules them out
  // before the slower pass that fills the groups.
  if (!matches && !r.Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, nullptr, 0)) return false;
  thread_local std::vector<re2::StringPiece> pieces;
  pieces.assign(static_cast<size_t>(n), re2::StringPiece());
  if (!r.Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, pieces.data(), n)) return false;
  groups.assign(static_cast<size_t>(n), std::string_view());
  for (int i = 0; i < n; ++i) {
    const auto& p = pieces[static_cast<size_t>(i)];
    if (p.data() == nullptr) continue;
    groups[static_cast<size_t>(i)] = std::string_view(p.data(), p.size());
  }
  return true;
}

}  // namespace

bool Search(const Regexp& re, std::string_view text, Groups& groups) { return SearchWith(re, text, groups, false); }

bool Find(const Regexp& re, std::string_view text, std::string_view& match) {
  if (!ValidText(text)) {
    const auto m = re.FindStringIndex(text);
    if (m.empty()) return false;
    match = text.substr(static_cast<size_t>(m[0]), static_cast<size_t>(m[1] - m[0]));
    return true;
  }
  static constexpr char kEmpty[] = "";
  const re2::StringPiece subject(text.data() ? text.data() : kEmpty, text.size());
  re2::StringPiece whole;
  if (!re.re2().Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, &whole, 1)) return false;
  match = text.substr(static_cast<size_t>(whole.data() - subject.data()), whole.size());
  return true;
}

bool Matches(const Regexp& re, std::string_view text) {
  if (!ValidText(text)) return re.MatchString(text);
  static constexpr char kEmpty[] = "";
  const re2::StringPiece subject(text.data() ? text.data() : kEmpty, text.size());
  return re.re2().Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

namespace {

constexpr int64_t kAlternationSetMaxMem = 32 << 20;
// Slots of the per-thread memo of anchored matches (a power of two), and the longest key it
// keeps: matched tokens are short, and a slot must not hold on to a long text.
constexpr size_t kMatchMemoSlots = 2048;
constexpr size_t kMatchMemoMaxKey = 64;

std::atomic<uint64_t> nextPatternId{1};

// Per thread, one match per slot: pattern id, match end and the text up to one byte past the end
// to the offsets of the groups (-1 for a group that took no part).
class MatchMemo {
 public:
  struct Slot {
    uint64_t id = 0;  // 0: empty
    size_t end = 0;
    std::string key;
    std::vector<int32_t> offsets;
    bool Holds(uint64_t i, size_t e, std::string_view k) const { return id == i && end == e && key == k; }
  };
  Slot& For(uint64_t id, size_t end, std::string_view key) {
    // FNV-1a over the id, the end and the key.
    uint64_t h = (14695981039346656037ull ^ id) * 1099511628211ull;
    h = (h ^ end) * 1099511628211ull;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return slots_[(h ^ (h >> 29)) & (kMatchMemoSlots - 1)];
  }

 private:
  std::vector<Slot> slots_ = std::vector<Slot>(kMatchMemoSlots);
};

MatchMemo& Memo() {
  thread_local MatchMemo memo;
  return memo;
}


void GroupsFromOffsets(std::string_view text, const std::vector<int32_t>& offsets, Groups& groups) {
  groups.assign(offsets.size() / 2, std::string_view());
  for (size_t k = 0; k < groups.size(); ++k) {
    const int32_t a = offsets[2 * k];
    if (a >= 0) groups[k] = text.substr(static_cast<size_t>(a), static_cast<size_t>(offsets[2 * k + 1] - a));
  }
}

void OffsetsFromGroups(std::string_view text, const Groups& groups, std::vector<int32_t>& offsets) {
  offsets.assign(groups.size() * 2, -1);
  for (size_t k = 0; k < groups.size(); ++k) {
    if (groups[k].data() == nullptr) continue;
    offsets[2 * k] = static_cast<int32_t>(groups[k].data() - text.data());
    offsets[2 * k + 1] = static_cast<int32_t>(groups[k].data() - text.data() + groups[k].size());
  }
}

// Search through the memo: find(text, groups) finds what the memo lacks.
template <class Find>
bool RememberedSearch(uint64_t id, const re2::RE2& re, std::string_view text, Groups& groups, Find&& find) {
  static constexpr char kEmpty[] = "";
  const re2::StringPiece subject(text.data() ? text.data() : kEmpty, text.size());
  re2::StringPiece whole;
  if (!re.Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, &whole, 1)) return false;
  if (whole.data() != subject.data()) return find(text, groups);  // not expected: anchored
  const size_t end = whole.size();
  const std::string_view key(subject.data(), std::min(end + 1, text.size()));
  if (key.size() > kMatchMemoMaxKey) return find(text, groups);
  MatchMemo::Slot& slot = Memo().For(id, end, key);
  if (!slot.Holds(id, end, key)) {
    if (!find(text, groups)) return false;  // not expected: the automaton found a match
    slot.id = id;
    slot.end = end;
    slot.key.assign(key);
    OffsetsFromGroups(text, groups, slot.offsets);
    return true;
  }
  GroupsFromOffsets(text, slot.offsets, groups);
  return true;
}

}  // namespace

struct AnchoredPattern::Impl {
  Regexp re = Regexp::MustCompile("^$");
  uint64_t id = 0;  // 0: not anchored, not remembered
};

AnchoredPattern::AnchoredPattern() : impl_(std::make_shared<Impl>()) {}

AnchoredPattern::AnchoredPattern(Regexp re) {
  auto impl = std::make_shared<Impl>();
  if (AnchoredAtStart(re.String())) impl->id = nextPatternId.fetch_add(1, std::memory_order_relaxed);
  impl->re = std::move(re);
  impl_ = std::move(impl);
}

const Regexp& AnchoredPattern::re() const { return impl_->re; }

bool AnchoredPattern::Search(std::string_view text, Groups& groups) const {
  const Impl& a = *impl_;
  if (a.id == 0 || !ValidText(text)) return reutil::Search(a.re, text, groups);
  return RememberedSearch(a.id, a.re.re2(), text, groups, [&](std::string_view t, Groups& g) {
    return SearchWith(a.re, t, g, true);
  });
}

struct Alternation::Impl {
  Regexp whole = Regexp::MustCompile("^$");
  uint64_t id = 0;  // 0: not anchored, not remembered
  bool split = false;
  std::unique_ptr<re2::RE2::Set> set;
  struct Row {
    Regexp re = Regexp::MustCompile("^$");
    int offset = 0;  // the whole pattern's number of the row's first group, less one
    int groups = 0;  // the row's own groups
  };
  std::vector<Row> rows;
  int suffixOffset = 0;  // the whole pattern's number of the suffix's first group, less one
  int suffixGroups = 0;
  // Nothing after the rows takes text: the group of the rows is the whole match.
  bool zeroWidthSuffix = false;

  // The match through the set and the first row that matches.
  bool SplitSearch(std::string_view text, Groups& groups) const;
};

Alternation::Alternation(std::string_view flags, const std::vector<std::string>& rows, std::string_view suffix) {
  auto impl = std::make_shared<Impl>();
  const std::string prefix = BuildPrefix(flags);
  const std::string after = BuildSuffix(flags) + std::string(suffix);
  impl->whole = Regexp::MustCompile(Build(flags, rows) + std::string(suffix));
  if (AnchoredAtStart(impl->whole.String())) impl->id = nextPatternId.fetch_add(1, std::memory_order_relaxed);
  impl_ = impl;
  if (!HasFlag(flags, '^') || HasFlag(flags, 'q') || rows.empty() || !SelfContainedSequence(suffix)) return;
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kAlternationSetMaxMem);
  auto set = std::make_unique<re2::RE2::Set>(options, re2::RE2::ANCHOR_START);
  int offset = 1;
  int suffixGroups = -1;
  for (const auto& row : rows) {
    if (!SelfContained(row)) return;
    auto alone = Regexp::Compile("(?:" + row + ")");
    auto re = Regexp::Compile(prefix + "(" + row + ")" + after);
    if (!alone || !re) return;
    const int groups = alone->NumSubexp();
    const int rest = re->NumSubexp() - 1 - groups;
    if (suffixGroups >= 0 && rest != suffixGroups) return;
    suffixGroups = rest;
    if (set->Add(prefix + "(?:" + row + ")" + after, nullptr) < 0) return;
    impl->rows.push_back({std::move(*re), offset, groups});
    offset += groups;
  }
  if (offset + suffixGroups != impl->whole.NumSubexp() || !set->Compile()) return;
  impl->set = std::move(set);
  impl->suffixOffset = offset;
  impl->suffixGroups = suffixGroups;
  impl->zeroWidthSuffix = suffix.empty();  // Build's own suffix is only "\\b" and "$"
  impl->split = true;
}

Alternation::Alternation() : impl_(std::make_shared<Impl>()) {}

const Regexp& Alternation::Whole() const { return impl_->whole; }

bool Alternation::Search(std::string_view text, Groups& groups) const {
  const Impl& a = *impl_;
  if (!ValidText(text)) return reutil::Search(a.whole, text, groups);
  auto find = [&a](std::string_view t, Groups& g) {
    return a.split ? a.SplitSearch(t, g) : SearchWith(a.whole, t, g, true);
  };
  if (a.id == 0) return a.split ? a.SplitSearch(text, groups) : reutil::Search(a.whole, text, groups);
  return RememberedSearch(a.id, a.whole.re2(), text, groups, find);
}

bool Alternation::Impl::SplitSearch(std::string_view text, Groups& groups) const {
  const Impl& a = *this;
  static constexpr char kEmpty[] = "";
  const re2::StringPiece subject(text.data() ? text.data() : kEmpty, text.size());
  thread_local std::vector<int> hits;
  hits.clear();
  re2::RE2::Set::ErrorInfo info{};
  if (!a.set->Match(subject, &hits, &info)) {
    if (info.kind != re2::RE2::Set::kNoError) return reutil::Search(a.whole, text, groups);
    return false;
  }
  const Impl::Row& row = a.rows[static_cast<size_t>(*std::min_element(hits.begin(), hits.end()))];
  // Without groups to fill, RE2 finds the match with its automaton alone.
  const int n = row.groups == 0 && a.zeroWidthSuffix ? 1 : row.re.NumSubexp() + 1;
  thread_local std::vector<re2::StringPiece> pieces;
  pieces.assign(static_cast<size_t>(n), re2::StringPiece());
  if (!row.re.re2().Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, pieces.data(), n)) {
    return reutil::Search(a.whole, text, groups);  // not expected: the set said it matches
  }
  groups.assign(static_cast<size_t>(a.whole.NumSubexp()) + 1, std::string_view());
  auto put = [&](int to, int from) {
    const auto& p = pieces[static_cast<size_t>(from)];
    if (p.data() != nullptr) groups[static_cast<size_t>(to)] = std::string_view(p.data(), p.size());
  };
  put(0, 0);
  if (n == 1) {
    groups[1] = groups[0];
    return true;
  }
  put(1, 1);
  for (int k = 1; k <= row.groups; ++k) put(row.offset + k, 1 + k);
  for (int k = 1; k <= a.suffixGroups; ++k) put(a.suffixOffset + k, 1 + row.groups + k);
  return true;
}

}  // namespace pomex::duvo::reutil
