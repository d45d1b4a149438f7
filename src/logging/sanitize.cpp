#include "logging/sanitize.h"

#include <array>
#include <cstdlib>

#include "base/strings.h"
#include "redaction/control_text.h"
#include "redaction/redaction.h"

namespace pomex::logging {

namespace {

constexpr std::array<std::string_view, 3> kDataRootMarkers = {".pomex/tmp/", ".pomex/cache/", ".pomex/logs/"};
// /root/ is the home of the superuser, whose paths are as private as any other home's.
constexpr std::array<std::string_view, 8> kUnixLocalPrefixes = {
    "/home/", "/Users/", "/mnt/", "/media/", "/tmp/", "/var/", "/Volumes/", "/root/"};
// A ":" this close to a path's start belongs to a drive letter.
constexpr size_t kDriveColonReach = 2;

bool IsASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool IsFieldChar(char c) { return IsASCIILetter(c) || IsASCIIDigit(c) || c == '-' || c == '_'; }
bool IsSchemeChar(char c) { return IsASCIILetter(c) || IsASCIIDigit(c) || c == '+' || c == '-' || c == '.'; }

bool IsURLEnd(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '`';
}

bool IsPathStop(char c) {
  switch (c) {
    case '\t': case '\n': case '\r': case '"': case ')': case ',': case ';': case ']': case '`': case '}':
      return true;
    default:
      return false;
  }
}

// The user's home folder with a trailing "/", or "" when it is unset or the root.
std::string HomePrefix() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return "";
  std::string h(home);
  while (!h.empty() && h.back() == '/') h.pop_back();
  if (h.empty()) return "";
  return h + "/";
}

bool StartsLocalPath(std::string_view text, size_t i, const std::string& home_prefix) {
  const size_t remaining = text.size() - i;
  const char c = text[i];
  if (remaining >= 3 && IsASCIILetter(c) && text[i + 1] == ':' && (text[i + 2] == '\\' || text[i + 2] == '/') &&
      (i == 0 || !IsFieldChar(text[i - 1]))) {
    return true;
  }
  if (remaining >= 3 && c == '\\' && text[i + 1] == '\\') return true;
  if (c != '/' || (i > 0 && text[i - 1] == ':')) return false;
  const std::string_view rest = text.substr(i);
  for (std::string_view prefix : kUnixLocalPrefixes) {
    if (strings::HasPrefix(rest, prefix)) return true;
  }
  return !home_prefix.empty() && strings::HasPrefix(rest, home_prefix);
}

size_t LocalPathEnd(std::string_view text, size_t start) {
  size_t i = start;
  while (i < text.size()) {
    const char c = text[i];
    // A masked part of the path belongs to it: its "]" ends nothing.
    if (c == '[' && text.substr(i, redaction::kRedacted.size()) == redaction::kRedacted) {
      i += redaction::kRedacted.size();
      continue;
    }
    if (IsPathStop(c)) return i;
    if (c == ' ') {
      // A blank before a log field (name=value) ends the path; other blanks belong to it.
      size_t k = i;
      while (k < text.size() && text[k] == ' ') ++k;
      size_t field = k;
      while (field < text.size() && IsFieldChar(text[field])) ++field;
      if (field > k && field < text.size() && text[field] == '=') return i;
      i = field > k ? field : k;
      continue;
    }
    if (c == ':' && i - start > kDriveColonReach && i + 1 < text.size() && text[i + 1] == ' ') return i;
    ++i;
  }
  return text.size();
}

}  // namespace

std::optional<std::string> DBRelativePathLabel(std::string_view path) {
  const std::string slashed = strings::ReplaceAll(strings::TrimSpace(path), "\\", "/");
  std::string lower(slashed);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view marker : kDataRootMarkers) {
    if (strings::HasPrefix(lower, marker)) return slashed;
    const std::string slash_marker = "/" + std::string(marker);
    const size_t at = lower.find(slash_marker);
    if (at != std::string::npos) return slashed.substr(at + 1);
  }
  return std::nullopt;
}

namespace {

// text with its local paths cut or hidden; nullopt when it holds none, so that a long line is
// not copied for nothing.
std::optional<std::string> ShortenLocalPaths(std::string_view text) {
  const std::string home_prefix = HomePrefix();
  std::optional<std::string> out;
  size_t copied = 0;  // text before this offset is in out
  // Letters before this offset lie in a run already known not to start a URL.
  size_t no_url_before = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsASCIILetter(c) && i >= no_url_before) {
      size_t j = i + 1;
      while (j < text.size() && IsSchemeChar(text[j])) ++j;
      if (text.substr(j, 3) == "://") {
        size_t end = j + 3;
        while (end < text.size() && !IsURLEnd(text[end])) ++end;
        i = end;
        continue;
      }
      no_url_before = j;
    }
    if (StartsLocalPath(text, i, home_prefix)) {
      const size_t end = LocalPathEnd(text, i);
      if (!out) {
        out.emplace();
        out->reserve(text.size());
      }
      out->append(text, copied, i - copied);
      if (auto label = DBRelativePathLabel(text.substr(i, end - i))) {
        *out += *label;
      } else {
        *out += kLocalPathLabel;
      }
      i = copied = end;
      continue;
    }
    ++i;
  }
  if (out) out->append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace

std::string SanitizeMessage(std::string_view message) {
  std::string line = redaction::RedactValue(message);
  if (!strings::TrimSpace(line).empty()) {
    if (std::optional<std::string> shortened = ShortenLocalPaths(line)) line = std::move(*shortened);
  }
  // A line that escapes grow (a run of NUL bytes is four times as long escaped) is written from
  // the message itself when nothing else changed it, so that only the escaped line is held.
  if (redaction::HoldsControlCharacters(line) && line.size() == message.size() && line == message) {
    line.clear();
    line.shrink_to_fit();
    return redaction::EscapeControlCharacters(message);
  }
  redaction::EscapeControlCharactersInPlace(line);
  return line;
}

}  // namespace pomex::logging
