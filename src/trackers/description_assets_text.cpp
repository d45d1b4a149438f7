/*
 * Picks the builder group keys that fit a tracker, cleans and merges fetched descriptions, and
 * decides which image links and screenshots go with them. Tracker ids are trimmed and upper-cased
 * before they are compared, so callers may pass them in either case. Stored records are put newest
 * first before their texts or links are merged, so a duplicate keeps its newest copy. Group choice
 * and cleaning read one shared table of per-tracker rules, and a tracker without a row gets the
 * defaults. The slot helpers pair resolved images with slots by position, so both lists must keep
 * their order.
 */
#include "trackers/description_assets_text.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/clean.h"
#include "services/imagehost/imagehost.h"
#include "trackers/catalog.h"
#include "trackers/description_assets.h"

namespace pomex::trackers {

namespace {

std::string upperID(std::string_view t) { return strings::ToUpper(strings::TrimSpace(t)); }

// Three or more line feeds become two, so one blank line at most is left where a block was cut
// out. Line feeds with spaces between them are not a run and stay.
std::string collapseLineFeeds(std::string_view s) {
  static const Regexp re = Regexp::MustCompile(R"(\n{3,})");
  return re.ReplaceAllLiteralString(s, "\n\n");
}

// Matches only a right-aligned block that opens with a link to the project's repository; the same
// link in running text is kept. The lazy body stops at the first link end that is followed by the
// closing alignment tag.
const Regexp& ownSignaturePattern() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:right|align=right)\]\s*\[url=https?://github\.com/(?:pomex-app|pomex-project)/pomex[^\]]*\].*?\[/url\]\s*\[/(?:right|align)\])");
  return re;
}

// Signatures the shared pattern does not know: "Find our uploads" links, "Uploaded with ❤ using"
// any tool, and one tool's logo, known by its image id on the host (whatever the file name).
const Regexp& moreSignaturesPattern() {
  // The heart sits in an ordinary literal between the raw ones because a raw string would not turn
  // the escape into the character. The tool name may hold no brackets or line feed, so a line
  // whose last words carry tags of their own is not taken for a signature.
  static const Regexp re = Regexp::MustCompile(
      R"((?is)(?:\[center\]\s*Find\s+our\s+uploads\s+\[url=https?://[^\]]*/torrents\?name=[^\]]+\].*?here.*?\[/url\]\s*\[/center\]))"
      R"(|(?:\[(?:center|right|align=right)\]\s*Uploaded\s+with\s+(?:\[color=[^\]]*\]\s*)?)"
      "\u2764"
      R"((?:\s*\[/color\])?\s*using\s+[^\[\]\n]+?\s*\[/(?:center|right|align)\]))"
      R"(|(?:\[img(?:=[^\]]*)?\]https?://i\.ibb\.co/2NVWb0c/[^\[\]\s/]+\[/img\]))");
  return re;
}

}  // namespace

// Built on the first call, so code that registers rows during static initialisation can use it
// whatever the order of the source files.
DescriptionTextRegistry& DescriptionTexts() {
  static DescriptionTextRegistry registry;
  return registry;
}

std::string DescriptionOverrideGroupForTracker(std::string_view tracker) {
  std::string id = upperID(tracker);
  if (id.empty()) return "";
  // Other kinds return before the table is read, so a registered group has an effect for UNIT3D
  // sites only.
  if (TrackerKind(id) != kKindUnit3D) return strings::ToLower(id);
  std::optional<TrackerDescriptionText> row = DescriptionTexts().Find(id);
  if (row && !row->overrideGroup.empty()) return row->overrideGroup;
  return "unit3d";
}

// Scores each group that covers the tracker: 4 for a scope naming it, 2 for the global scope, 0
// for another scope, and 1 more when the host part is the tracker's own id. For HDB,
// "hdb|hdb|global" gets 2 + 1 = 3. Blank ids and blank keys match nothing.
std::vector<std::string> matchingPreparationDescriptionGroupKeys(const std::vector<api::DescriptionBuilderGroup>& groups,
                                                                std::string_view tracker) {
  std::string id = upperID(tracker);
  std::string group = DescriptionOverrideGroupForTracker(id);
  if (groups.empty() || id.empty() || group.empty()) return {};
  struct candidate {
    std::string key;
    int score;
    size_t order;
  };
  std::vector<candidate> found;
  for (size_t i = 0; i < groups.size(); ++i) {
    std::string key(strings::TrimSpace(groups[i].GroupKey));
    if (key.empty()) continue;
    auto [g, host, scope] = parsePreparationDescriptionGroupKey(key);
    if (!strings::EqualFold(g, group)) continue;
    // An empty tracker list means the group covers every tracker that shares its group name.
    bool covers = groups[i].Trackers.empty() ||
                  std::any_of(groups[i].Trackers.begin(), groups[i].Trackers.end(),
                              [&](const std::string& t) { return upperID(t) == id; });
    if (!covers) continue;
    int score = scope == "tracker:" + id ? 4 : scope == "global" ? 2 : 0;
    if (host == strings::ToLower(id)) score += 1;
    found.push_back({key, score, i});
  }
  // The sort must be stable: keys with equal scores stay in the order the groups were given.
  std::stable_sort(found.begin(), found.end(), [](const candidate& a, const candidate& b) { return a.score > b.score; });
  std::vector<std::string> out;
  for (const auto& c : found) {
    // Keys that differ only in case count as one. The list is already sorted, so the spelling with
    // the best score is the one kept.
    bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& k) { return strings::EqualFold(k, c.key); });
    if (!seen) out.push_back(c.key);
  }
  return out;
}

// Removes two fixed layouts, a centred spoiler holding a code block and a hide block holding
// preformatted text. An NFO in another layout stays in the text.
std::string stripEmbeddedNFOBlocks(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  static const Regexp centred = Regexp::MustCompile(
      R"((?is)\[(?:center|align=center)\]\s*\[spoiler=.*? nfo:\]\[code\].*?\[/code\]\[/spoiler\]\s*\[/(?:center|align)\])");
  static const Regexp hidden = Regexp::MustCompile(R"((?is)\[hide=(?:Scene|FraMeSToR) NFO:\]\[pre\].*?\[/pre\]\[/hide\])");
  std::string s = hidden.ReplaceAllLiteralString(centred.ReplaceAllLiteralString(t, ""), "");
  return std::string(strings::TrimSpace(collapseLineFeeds(s)));
}

// The cleaning order matters: signatures go first, since removing a centred logo leaves an empty
// centre pair, which the next pattern then drops. Line feeds are collapsed after that, so "a",
// blank line, centred logo, blank line, "b" ends as "a" and "b" with one blank line between.
std::string sanitizeTrackerDescription(std::string_view tracker, std::string_view text) {
  std::string s = stripEmbeddedNFOBlocks(text);
  s = services::bbcode::stripForeignSignatures(s, /*tessalineVersion=*/true);
  s = moreSignaturesPattern().ReplaceAllLiteralString(s, "");
  static const Regexp emptyCentre = Regexp::MustCompile(R"((?is)\[center\]\s*\[/center\])");
  s = collapseLineFeeds(emptyCentre.ReplaceAllLiteralString(s, ""));
  std::string id = upperID(tracker);
  std::optional<TrackerDescriptionText> row = DescriptionTexts().Find(id);
  // Without a registered row the system's own signature stays. This cut comes after the first
  // collapse and can leave a new gap, hence the second one.
  if (row && row->stripsOwnSignature) s = collapseLineFeeds(ownSignaturePattern().ReplaceAllLiteralString(s, ""));
  return std::string(strings::TrimSpace(s));
}

std::vector<api::TrackerMetadata> filterTrackerMetadataByName(const std::vector<api::TrackerMetadata>& records,
                                                              std::string_view tracker) {
  std::string id = upperID(tracker);
  std::vector<api::TrackerMetadata> out;
  // Without this check a blank name would match the records that have a blank tracker.
  if (id.empty()) return out;
  for (const auto& r : records) {
    if (upperID(r.Tracker) == id) out.push_back(r);
  }
  return out;
}

std::vector<api::TrackerMetadata> sortedTrackerMetadata(const std::vector<api::TrackerMetadata>& records) {
  std::vector<api::TrackerMetadata> out = records;
  std::stable_sort(out.begin(), out.end(), [](const api::TrackerMetadata& a, const api::TrackerMetadata& b) {
    // Times decide as soon as one of the two is set, which puts dated records ahead of undated
    // ones. When both are missing or equal, the id decides.
    if ((!a.UpdatedAt.IsZero() || !b.UpdatedAt.IsZero()) && a.UpdatedAt != b.UpdatedAt) return a.UpdatedAt.After(b.UpdatedAt);
    return upperID(a.Tracker) < upperID(b.Tracker);
  });
  return out;
}

std::string combineDescriptions(std::string_view tracker, const std::vector<api::TrackerMetadata>& records) {
  std::vector<std::string> parts;
  std::set<std::string> seen;
  for (const auto& r : sortedTrackerMetadata(records)) {
    std::string owner(strings::TrimSpace(r.Tracker));
    // Each text is cleaned under the rules of the tracker it came from; the caller's tracker
    // stands in only when the record names none.
    std::string cleaned = sanitizeTrackerDescription(owner.empty() ? tracker : std::string_view(owner), r.Description);
    // Comparing after cleaning lets texts that differed only in a signature or in case count as
    // one. The newest record's spelling is kept.
    if (strings::TrimSpace(cleaned).empty() || !seen.insert(strings::ToLower(cleaned)).second) continue;
    parts.push_back(std::move(cleaned));
  }
  return strings::Join(parts, "\n\n");
}

bool isTMDBImageURL(std::string_view url) { return strings::Contains(strings::ToLower(strings::TrimSpace(url)), "tmdb.org"); }

std::vector<std::string> collectImageURLs(const std::vector<api::TrackerMetadata>& records) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& r : sortedTrackerMetadata(records)) {
    for (const auto& raw : r.ImageURLs) {
      std::string u(strings::TrimSpace(raw));
      // Links are compared with their case intact, because URL paths can be case-sensitive. The
      // insert comes last, so rejected links never enter the set.
      if (u.empty() || isTMDBImageURL(u) || !seen.insert(u).second) continue;
      out.push_back(std::move(u));
    }
  }
  return out;
}

// Counts the links per host first, then keeps those of the winner in input order. Three links on
// one host and two on another give three screenshots. Repeated links are counted and returned
// again, so callers should remove duplicates beforehand.
std::vector<api::ScreenshotImage> resolveTrackerScreenshots(const std::vector<std::string>& urls) {
  std::map<std::string, int64_t> counts;
  std::vector<std::pair<std::string, std::string>> counted;  // (link, host key)
  for (const auto& raw : urls) {
    std::string u(strings::TrimSpace(raw));
    if (u.empty() || isTMDBImageURL(u)) continue;
    std::string key = strings::ToLower(strings::TrimSpace(services::imagehost::ExtractHost(u)));
    if (key.empty()) continue;
    counts[key]++;
    counted.emplace_back(u, key);
  }
  std::string best;
  int64_t bestCount = 0;
  for (const auto& [host, n] : counts) {  // byte-wise order breaks ties
    if (n > bestCount) best = host, bestCount = n;
  }
  std::vector<api::ScreenshotImage> out;
  if (best.empty()) return out;
  for (const auto& [u, key] : counted) {
    if (key != best) continue;
    api::ScreenshotImage img;
    // The index is the place in the output, so it runs from 0 without gaps even when links of
    // other hosts lay between.
    img.Index = static_cast<int64_t>(out.size());
    img.Host = std::string(strings::TrimSpace(services::imagehost::ExtractHost(u)));
    img.ImgURL = img.RawURL = img.WebURL = u;
    out.push_back(std::move(img));
  }
  return out;
}

// The first link that is not blank identifies an image, with the raw one preferred. An empty
// result means the image has no link and must not be matched against others.
std::string screenshotURLKey(const api::ScreenshotImage& image) {
  for (const std::string* u : {&image.RawURL, &image.ImgURL, &image.WebURL}) {
    if (!strings::TrimSpace(*u).empty()) return std::string(strings::TrimSpace(*u));
  }
  return "";
}

splitScreenshots splitDescriptionScreenshots(const std::vector<api::ScreenshotImage>& images,
                                             const std::vector<api::ScreenshotFinalSelection>& selections) {
  splitScreenshots out;
  if (images.empty()) return out;
  std::set<std::string> menuPaths;
  for (const auto& s : selections) {
    std::string source(strings::TrimSpace(s.Source));
    std::string path(strings::TrimSpace(s.ImagePath));
    // The source is compared exactly, so "Menu" does not count. Blank paths are left out, or every
    // image without a path would become a menu image.
    if ((source == "menu" || source == "dvd_menu") && !path.empty()) menuPaths.insert(path);
  }
  std::set<std::string> menuKeys;
  for (const auto& img : images) {
    if (menuPaths.contains(std::string(strings::TrimSpace(img.Path)))) {
      out.menu.push_back(img);
      if (std::string k = screenshotURLKey(img); !k.empty()) menuKeys.insert(k);
    }
  }
  // A second pass is needed because a copy of a menu image may come before it in the list. All
  // menu links must be known before the other images are judged.
  for (const auto& img : images) {
    if (menuPaths.contains(std::string(strings::TrimSpace(img.Path)))) continue;
    std::string k = screenshotURLKey(img);
    if (!k.empty() && menuKeys.contains(k)) continue;
    out.screenshots.push_back(img);
  }
  return out;
}

splitScreenshots splitResolvedDescriptionScreenshots(const std::vector<api::ScreenshotSlot>& slots,
                                                     const std::vector<api::ScreenshotImage>& resolved,
                                                     const std::vector<api::ScreenshotFinalSelection>& selections) {
  if (resolved.empty()) return {};
  if (slots.empty()) return splitDescriptionScreenshots(resolved, selections);
  std::vector<const api::ScreenshotSlot*> rendered;
  for (const auto& s : slots) {
    if (s.RenderInScreenshots) rendered.push_back(&s);
  }
  std::vector<api::ScreenshotImage> kept;
  for (size_t k = 0; k < resolved.size(); ++k) {
    // The image at place k belongs to the k-th slot marked for rendering, not to slot k. Images
    // beyond the last such slot are kept.
    if (k < rendered.size() && rendered[k]->SectionKind == "comparison") continue;
    kept.push_back(resolved[k]);
  }
  return splitDescriptionScreenshots(kept, selections);
}

std::string rewriteDescriptionSlotURLs(std::string_view text, const std::vector<api::ScreenshotSlot>& slots,
                                       const std::vector<api::ScreenshotImage>& resolved, bool final) {
  // Here the text goes back exactly as given, while the normal path trims it and collapses line
  // feeds.
  if (strings::TrimSpace(text).empty() || slots.empty()) return std::string(text);
  std::vector<const api::ScreenshotSlot*> rendered;
  for (const auto& s : slots) {
    if (s.RenderInScreenshots) rendered.push_back(&s);
  }
  std::string out(text);
  size_t used = 0;
  for (const auto& slot : slots) {
    std::string link(strings::TrimSpace(slot.OriginalURL));
    if (link.empty()) continue;
    if (slot.RenderInScreenshots) {
      if (used < rendered.size() && used < resolved.size() && rendered[used]->SlotOrder == slot.SlotOrder) {
        // The position moves on even when the image has no link. The old link then stays in the
        // text, and the next slot still gets its own image.
        std::string key = screenshotURLKey(resolved[used++]);
        if (!key.empty()) out = strings::ReplaceAll(out, link, key);
      }
    } else if (!final) {
      // Only a draft loses the links of slots that are not rendered; the tags around them stay, so
      // an image tag is left empty.
      out = strings::ReplaceAll(out, link, "");
    }
  }
  return std::string(strings::TrimSpace(collapseLineFeeds(out)));
}

}  // namespace pomex::trackers
