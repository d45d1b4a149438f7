/*
 * Turns description text, final selections or image URLs into screenshot slots.
 * parseDescriptionImageSlots makes three passes, over comparison blocks, wrapped blocks and then
 * the whole text, and a shared list of covered spans keeps a later pass from taking again what an
 * earlier one claimed; the finds are then sorted by position, rid of repeats and numbered. The
 * selection functions edit an existing slot list and depend on order: paths are attached first,
 * slots still without one are switched off, and selections that no slot holds are appended last.
 * Limiting before attaching would switch off slots about to receive a path.
 */
#include "trackers/slots_building.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "base/regex.h"
#include "base/strings.h"
#include "services/imagehost/imagehost.h"
#include "trackers/slots.h"
#include "web/url.h"

namespace pomex::trackers {

namespace {

const Regexp& comparisonBlockRe() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[comparison=([^\]]+)\]([\s\S]*?)\[/comparison\])");
  return re;
}
// The match ends at the extension, so "a.png?w=1" yields "a.png"; bare addresses count, with or
// without [img] tags.
const Regexp& comparisonURLRe() {
  static const Regexp re = Regexp::MustCompile(R"((?i)https?://[^\s\]]+\.(?:png|jpe?g|gif|webp))");
  return re;
}
const Regexp& wrappedBlockRe() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[(?:center|align=[^\]]+)\]([\s\S]*?)\[/(?:center|align)\])");
  return re;
}
// Group 1 is the page linked to and group 2 the image itself; the slot is made from group 2.
const Regexp& linkedImageRe() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[url=(https?://[^\]]+)\]\s*\[img[^\]]*\](.*?)\[/img\]\s*\[/url\])");
  return re;
}
const Regexp& plainImageRe() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[img[^\]]*\](.*?)\[/img\])");
  return re;
}

// TMDB's image service and web site.
bool isPosterHost(std::string_view host) {
  return host == "image.tmdb.org" || host == "themoviedb.org" || host == "www.themoviedb.org";
}

void sortByStart(std::vector<parsedDescriptionSlot>& v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const parsedDescriptionSlot& a, const parsedDescriptionSlot& b) { return a.start < b.start; });
}

// The match holds start and end offsets in pairs, so group 2 sits at m[4] and m[5]. A group that
// took no part has a negative start and must be caught before the cast to size_t. The result is a
// view into text and lives no longer than it.
std::string_view groupOf(std::string_view text, const std::vector<int64_t>& m, int g) {
  size_t i = static_cast<size_t>(g) * 2;
  if (m[i] < 0) return {};
  return text.substr(static_cast<size_t>(m[i]), static_cast<size_t>(m[i + 1] - m[i]));
}

api::ScreenshotSlot wrappedSlot(std::string_view sourcePath, std::string_view kind) {
  api::ScreenshotSlot s;
  s.SourcePath = std::string(sourcePath);
  s.SourceKind = std::string(kind);
  s.SectionKind = "wrapped";
  s.RenderInScreenshots = true;
  return s;
}

}  // namespace

// Key and URL of the slot both come from the key argument; the url argument supplies the host
// alone, so callers pass the address twice.
api::ScreenshotSlot newDescriptionSlot(std::string_view sourcePath, std::string_view key, std::string_view url,
                                       std::string_view sectionKind, bool fromDescription) {
  api::ScreenshotSlot s;
  s.SourcePath = std::string(sourcePath);
  s.SourceKind = "description";
  s.OriginalKey = std::string(strings::TrimSpace(key));
  s.OriginalURL = s.OriginalKey;
  s.OriginalHost = std::string(strings::TrimSpace(services::imagehost::ExtractHost(url)));
  s.FromDescription = fromDescription;
  s.SectionKind = std::string(sectionKind);
  s.RenderInScreenshots = true;
  return s;
}

// The plain pattern also matches the [img] inside a [url] link, so linked images are collected
// first and their spans shut out the second pass. Starts are offsets within the segment plus base.
std::vector<parsedDescriptionSlot> parseImageMatchesInSegment(std::string_view sourcePath, std::string_view text,
                                                              int64_t base, std::string_view sectionKind) {
  std::vector<parsedDescriptionSlot> out;
  std::vector<std::pair<int64_t, int64_t>> linkedSpans;
  for (const auto& m : linkedImageRe().FindAllStringSubmatchIndex(text, -1)) {
    // Recorded before the check for an empty address, so the plain pass skips the inside of such a
    // link as well.
    linkedSpans.emplace_back(m[0], m[1]);
    std::string url(strings::TrimSpace(groupOf(text, m, 2)));
    if (!url.empty()) out.push_back({base + m[0], newDescriptionSlot(sourcePath, url, url, sectionKind, true)});
  }
  for (const auto& m : plainImageRe().FindAllStringSubmatchIndex(text, -1)) {
    bool inside = std::any_of(linkedSpans.begin(), linkedSpans.end(),
                              [&](const auto& sp) { return sp.first <= m[0] && m[1] <= sp.second; });
    if (inside) continue;
    std::string url(strings::TrimSpace(groupOf(text, m, 1)));
    if (!url.empty()) out.push_back({base + m[0], newDescriptionSlot(sourcePath, url, url, sectionKind, true)});
  }
  sortByStart(out);
  return out;
}

// A lone image on a poster host marks the block as a poster; two images from the same host count
// as screenshots.
bool isPosterLikeSlotBlock(const std::vector<parsedDescriptionSlot>& block) {
  if (block.size() != 1) return false;
  std::string_view url = strings::TrimSpace(block[0].slot.OriginalURL);
  if (url.empty()) return false;
  auto u = web::ParseURL(url);
  if (!u) return false;
  return isPosterHost(strings::ToLower(strings::TrimSpace(u->host)));
}

std::vector<api::ScreenshotSlot> parseDescriptionImageSlots(std::string_view sourcePath, std::string_view description) {
  std::string_view text = strings::TrimSpace(description);
  if (text.empty()) return {};
  std::vector<std::pair<int64_t, int64_t>> covered;
  std::vector<parsedDescriptionSlot> all;
  for (const auto& m : comparisonBlockRe().FindAllStringSubmatchIndex(text, -1)) {
    covered.emplace_back(m[0], m[1]);
    std::string_view body = groupOf(text, m, 2);
    for (const auto& u : comparisonURLRe().FindAllStringIndex(body, -1)) {
      std::string url(strings::TrimSpace(body.substr(static_cast<size_t>(u[0]), static_cast<size_t>(u[1] - u[0]))));
      all.push_back({m[0] + u[0], newDescriptionSlot(sourcePath, url, url, "comparison", true)});
    }
  }
  for (const auto& m : wrappedBlockRe().FindAllStringSubmatchIndex(text, -1)) {
    bool inside = std::any_of(covered.begin(), covered.end(),
                              [&](const auto& sp) { return sp.first <= m[0] && m[1] <= sp.second; });
    if (inside) continue;
    covered.emplace_back(m[0], m[1]);
    // Positions count from the block's start plus the offset within its body.
    auto block = parseImageMatchesInSegment(sourcePath, groupOf(text, m, 1), m[0], "wrapped");
    bool poster = isPosterLikeSlotBlock(block);
    for (auto& p : block) {
      p.slot.RenderInScreenshots = !poster;
      all.push_back(std::move(p));
    }
  }
  // This pass finds the images of the blocks again and drops them by position. Base 0 makes
  // p.start a true offset in text, which the comparison with the covered spans needs.
  for (auto& p : parseImageMatchesInSegment(sourcePath, text, 0, "inline")) {
    bool inside = std::any_of(covered.begin(), covered.end(),
                              [&](const auto& sp) { return sp.first <= p.start && p.start < sp.second; });
    if (inside) continue;
    p.slot.RenderInScreenshots = false;
    all.push_back(std::move(p));
  }
  sortByStart(all);
  std::vector<api::ScreenshotSlot> out;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (auto& p : all) {
    std::string key(strings::TrimSpace(p.slot.OriginalURL));
    if (key.empty()) key = std::string(strings::TrimSpace(p.slot.OriginalKey));
    if (key.empty()) continue;
    // Comparison slots skip the set, so a repeated image keeps its place in each block. Elsewhere
    // the section is part of the key: the same URL twice in wrapped blocks gives one slot, but
    // once wrapped and once inline gives two.
    if (p.slot.SectionKind != "comparison" && !seen.insert({p.slot.SectionKind, key, p.slot.OriginalHost}).second) continue;
    out.push_back(std::move(p.slot));
  }
  normalizeSlotOrders(out);
  return out;
}

// Pairs by index: selection 1 belongs to slot 1 even if slot 0 already had a path and ignored its
// own selection. Slots that are not rendered use up an index too.
void attachSelectionPathsToSlots(std::vector<api::ScreenshotSlot>& slots,
                                 const std::vector<api::ScreenshotFinalSelection>& selections) {
  for (size_t i = 0; i < slots.size() && i < selections.size(); ++i) {
    auto& slot = slots[i];
    if (!strings::TrimSpace(slot.ImagePath).empty()) continue;
    slot.ImagePath = std::string(strings::TrimSpace(selections[i].ImagePath));
    if (strings::TrimSpace(slot.OriginalKey).empty()) slot.OriginalKey = slot.ImagePath;
  }
}

void limitRenderableSlotsToSelections(std::vector<api::ScreenshotSlot>& slots,
                                      const std::vector<api::ScreenshotFinalSelection>& selections) {
  // Without selections no slot need have a path, and the loop would switch off the whole
  // description.
  if (selections.empty()) return;
  for (auto& slot : slots) {
    if (strings::TrimSpace(slot.ImagePath).empty()) slot.RenderInScreenshots = false;
  }
}

void appendSelectionOnlySlots(std::vector<api::ScreenshotSlot>& slots,
                              const std::vector<api::ScreenshotFinalSelection>& selections) {
  std::set<std::string> paths;
  for (const auto& s : slots) paths.insert(std::string(strings::TrimSpace(s.ImagePath)));
  for (const auto& sel : selections) {
    std::string path(strings::TrimSpace(sel.ImagePath));
    // The insert both tests and records, so a path given twice in the selections is appended once.
    // The new slots are not numbered here.
    if (path.empty() || !paths.insert(path).second) continue;
    api::ScreenshotSlot slot = wrappedSlot(sel.SourcePath, "final_selection");
    slot.OriginalKey = slot.ImagePath = path;
    slots.push_back(std::move(slot));
  }
}

std::vector<api::ScreenshotSlot> buildSelectionSlots(std::string_view sourcePath,
                                                     const std::vector<api::ScreenshotFinalSelection>& selections) {
  std::vector<api::ScreenshotSlot> out;
  for (const auto& sel : selections) {
    std::string path(strings::TrimSpace(sel.ImagePath));
    if (path.empty()) continue;
    api::ScreenshotSlot slot = wrappedSlot(sourcePath, "final_selection");
    slot.OriginalKey = slot.ImagePath = path;
    out.push_back(std::move(slot));
  }
  normalizeSlotOrders(out);
  return out;
}

std::vector<api::ScreenshotSlot> buildTrackerURLSlots(std::string_view sourcePath, const std::vector<std::string>& urls) {
  std::vector<api::ScreenshotSlot> out;
  for (const auto& raw : urls) {
    std::string url(strings::TrimSpace(raw));
    if (url.empty()) continue;
    api::ScreenshotSlot slot = wrappedSlot(sourcePath, "tracker_metadata");
    slot.OriginalKey = slot.OriginalURL = url;
    slot.OriginalHost = services::imagehost::ExtractHost(url);
    out.push_back(std::move(slot));
  }
  normalizeSlotOrders(out);
  return out;
}

}  // namespace pomex::trackers
