/*
 * Strips HDB's own material from a BBCode description and collects the linked images hosted
 * elsewhere. The text goes through a fixed chain of passes, each working on what the last one
 * left. Blocks that are judged by the site's domain go first, while their addresses are still
 * there to be found. Links, images and bare addresses follow, then the empty tags they leave
 * behind, and the remaining linked images are read last.
 */
#include "trackers/impl/hdb/fetched_description.h"

#include <string>
#include <vector>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/finalize.h"

namespace pomex::trackers::impl::hdb {

namespace {

constexpr std::string_view kDomain = "hdbits.org";

// A pattern fragment without flags or anchors; the passes that join it into a larger pattern put
// (?i) in front themselves.
const std::string& siteAddress() {
  static const std::string a = R"(https?://(?:www\.|img\.|t\.)?hdbits\.org)";
  return a;
}

// Every occurrence of each match's text removed, matches taken from the text as it was.
std::string removeEveryOccurrence(std::string text, const Regexp& re) {
  // A match is removed wherever its text stands, even at places where the pattern itself did not
  // match.
  for (const auto& m : re.FindAllString(text, -1)) {
    if (!m.empty()) text = strings::ReplaceAll(text, m, "");
  }
  return text;
}

}  // namespace

services::bbcode::CleanResult CleanFetchedDescription(std::string_view description) {
  services::bbcode::CleanResult r;
  std::string text = services::bbcode::normalizeNewlines(description);
  static const Regexp header =
      Regexp::MustCompile(R"((?i)\[center\]\s*\[b\].*?(Comparison|vs).*?\[/b\][\s\S]*?\[/center\])");
  // Only headers naming the site go here, before the line pass below can cut pieces out of them.
  // The same pattern runs again later for the other headers. The domain constant is lower case,
  // hence the ToLower.
  for (const auto& m : header.FindAllString(text, -1)) {
    if (strings::Contains(strings::ToLower(m), kDomain)) text = strings::ReplaceAll(text, m, "");
  }
  // Lines about a comparison, each with the two lines after it, cut from one text first.
  static const Regexp comparisonLine = Regexp::MustCompile(R"((?i)(.*comparison.*)\n)");
  std::vector<std::string> blocks;
  for (const auto& m : comparisonLine.FindAllStringIndex(text, -1)) {
    // The window holds at most 500 bytes and is cut before its third line break, which leaves the
    // matched line and two more. With fewer breaks the whole window is the block.
    std::string window = text.substr(static_cast<size_t>(m[0]), 500);
    size_t breaks = 0, cut = window.size();
    for (size_t i = 0; i < window.size(); ++i) {
      if (window[i] == '\n' && ++breaks == 3) {
        cut = i;
        break;
      }
    }
    blocks.push_back(window.substr(0, cut));
  }
  // The blocks were taken before any cut, so one that overlapped a removed block may no longer be
  // found and then changes nothing.
  for (const auto& b : blocks) {
    if (strings::Contains(strings::ToLower(b), kDomain)) text = strings::ReplaceAll(text, b, "");
  }
  const std::string& hdb = siteAddress();
  text = Regexp::MustCompile(R"((?i)\[url=)" + hdb + R"([^\]]*\]\[/url\])").ReplaceAllLiteralString(text, "");
  text = removeEveryOccurrence(text, Regexp::MustCompile(R"((?i)\[url=\])" + hdb + R"([^\]]+\](?:\[/url\])?)"));
  text = removeEveryOccurrence(text, Regexp::MustCompile(R"((?is)\[img\][\s\S]*?hdbits\.org[\s\S]*?\[/img\])"));
  text = removeEveryOccurrence(text, Regexp::MustCompile("(?i)" + hdb + R"(/[^\s\[\]]+)"));
  text = Regexp::MustCompile(R"((?i)\[url[^\]]*hdbits\.org[^\]]*\].*?\[/url\])").ReplaceAllLiteralString(text, "");
  text =
      Regexp::MustCompile(R"((?i)\[url=https?://[^\]]*hdbits\.org[^\]]*\]\[/url\])").ReplaceAllLiteralString(text, "");
  text = Regexp::MustCompile(R"((?is)\[url\s*=\s*]\s*\[/url\])").ReplaceAllLiteralString(text, "");
  // Headers that do not name the site go too, whatever they link to.
  text = header.ReplaceAllLiteralString(text, "");
  text = services::bbcode::removeExtraLines(
      Regexp::MustCompile(R"((?i)\[center\]\s*\[/center\])").ReplaceAllLiteralString(text, ""));
  static const Regexp linked =
      Regexp::MustCompile(R"((?i)\[url=(https?://[^\]]+)\]\[img\](https?://[^\]]+)\[/img\]\[/url\])");
  for (const auto& g : linked.FindAllStringSubmatch(text, -1)) {
    // Link and image are tested together, so a foreign image that links to the site is not
    // recorded either. Its markup is still removed below.
    if (strings::Contains(strings::ToLower(g[1] + g[2]), kDomain)) continue;
    r.Images.push_back(services::bbcode::ImageOf(g[2], g[1]));
  }
  text = linked.ReplaceAllLiteralString(text, "");
  r.Description = services::bbcode::FinishDescription(std::move(text));
  return r;
}

}  // namespace pomex::trackers::impl::hdb
