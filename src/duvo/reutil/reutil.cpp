#include "duvo/reutil/reutil.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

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

bool SelfContained(std::string_view p) {
  int depth = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') {
        const size_t end = p.find("\\E", i + 2);
        if (end == std::string_view::npos) return false;  // quoted to the end: would swallow the rest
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
          if (end == std::string_view::npos) return false;
          j = end + 1;
        }
      }
      if (j >= p.size()) return false;
      i = j;
      continue;
    }
    if (c == '(') {
      if (depth == 0 && i + 1 < p.size() && p[i + 1] == '?') {
        // "(?flags)" with no colon sets flags for the rest of the enclosing group.
        size_t j = i + 2;
        while (j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) || p[j] == '-')) ++j;
        if (j < p.size() && p[j] == ')') return false;
      }
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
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

bool Search(const Regexp& re, std::string_view text, Groups& groups) {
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
  if (!r.Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, nullptr, 0)) return false;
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

bool Matches(const Regexp& re, std::string_view text) {
  if (!ValidText(text)) return re.MatchString(text);
  static constexpr char kEmpty[] = "";
  const re2::StringPiece subject(text.data() ? text.data() : kEmpty, text.size());
  return re.re2().Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

namespace {
constexpr int64_t kAlternationSetMaxMem = 32 << 20;
}  // namespace

struct Alternation::Impl {
  Regexp whole = Regexp::MustCompile("^$");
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
};

Alternation::Alternation(std::string_view flags, const std::vector<std::string>& rows, std::string_view suffix) {
  auto impl = std::make_shared<Impl>();
  const std::string prefix = BuildPrefix(flags);
  const std::string after = BuildSuffix(flags) + std::string(suffix);
  impl->whole = Regexp::MustCompile(Build(flags, rows) + std::string(suffix));
  impl_ = impl;
  if (!HasFlag(flags, '^') || HasFlag(flags, 'q') || rows.empty() || !SelfContained(suffix)) return;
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
  impl->split = true;
}

Alternation::Alternation() : impl_(std::make_shared<Impl>()) {}

const Regexp& Alternation::Whole() const { return impl_->whole; }

bool Alternation::Search(std::string_view text, Groups& groups) const {
  const Impl& a = *impl_;
  if (!a.split || !ValidText(text)) return reutil::Search(a.whole, text, groups);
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
  const int n = row.re.NumSubexp() + 1;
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
  put(1, 1);
  for (int k = 1; k <= row.groups; ++k) put(row.offset + k, 1 + k);
  for (int k = 1; k <= a.suffixGroups; ++k) put(a.suffixOffset + k, 1 + row.groups + k);
  return true;
}

}  // namespace pomex::duvo::reutil
