/*
 * Derives a short file-name prefix from a tracker's announce URL. The URL is cut down to its bare
 * host, one label of that host is picked, and sanitizeFilename runs on the label last. A URL that
 * leaves no host yields the fixed fallback word.
 */
#include "halyn/preset/preset.h"

#include <vector>

#include "base/strings.h"

namespace pomex::halyn::preset {

namespace {
constexpr std::string_view kNoPrefix = "modified";
constexpr std::string_view kUnsafeChars = "/\\:*?\"<>| ";
}  // namespace

std::string sanitizeFilename(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (kUnsafeChars.find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

std::string GetDomainPrefix(std::string_view tracker_url) {
  if (tracker_url.empty()) return std::string(kNoPrefix);
  std::string_view s = strings::TrimSpace(tracker_url);
  if (size_t i = s.find("://"); i != std::string_view::npos) s = s.substr(i + 3);
  if (size_t i = s.find('/'); i != std::string_view::npos) s = s.substr(0, i);
  if (size_t i = s.find(':'); i != std::string_view::npos) s = s.substr(0, i);
  if (strings::HasPrefix(s, "www.")) s = s.substr(4);
  if (s.empty()) return std::string(kNoPrefix);
  std::vector<std::string> labels = strings::Split(s, ".");
  std::string kept;
  if (labels.size() == 2) {
    kept = labels[0];
  } else if (labels.size() >= 3) {
    // "tracker.example.org" gives "example".
    kept = labels[labels.size() - 2];
  } else {
    kept = labels[0];
  }
  return sanitizeFilename(kept);
}

}  // namespace pomex::halyn::preset
