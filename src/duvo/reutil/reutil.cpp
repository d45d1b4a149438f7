#include "duvo/reutil/reutil.h"

#include <re2/re2.h>

#include "base/strings.h"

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

std::string Build(std::string_view flags, const std::vector<std::string>& texts) {
  auto has = [&](char c) { return flags.find(c) != std::string_view::npos; };
  std::string out;
  if (has('i')) out += "(?i)";
  if (has('^')) out += "^";
  if (has('a')) out += "\\b";
  out += "(";
  out += Join(has('q'), texts);
  out += ")";
  if (has('b')) out += "\\b";
  if (has('$')) out += "$";
  return out;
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

}  // namespace pomex::duvo::reutil
