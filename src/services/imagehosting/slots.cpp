/*
 * Matches uploaded image links to the screenshot slots of one release and stores the result.
 * syncScreenshotSlotVariants loads the slots and lets applyUploadedVariantsToSlots pair them with
 * links in memory. It then writes back whole slots only if the ordered fallback filled some, and
 * last upserts one variant row per link whose image a slot holds. Host and usage scope together
 * identify a variant within a slot, so both are brought to one spelling before they are compared.
 */
#include "services/imagehosting/slots.h"

#include <map>
#include <set>
#include <tuple>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "services/imagehosting/http_helpers.h"

namespace pomex::services::imagehosting {
namespace {


// Host comes out trimmed and UsageScope normalized, which putVariant relies on. The source path
// and order come from the slot, the rest from the link.
api::ScreenshotSlotVariant variantFor(const api::ScreenshotSlot& slot, const api::UploadedImageLink& link) {
  api::ScreenshotSlotVariant v;
  v.SourcePath = slot.SourcePath;
  v.SlotOrder = slot.SlotOrder;
  v.Host = trimmedCopy(link.Host);
  v.UsageScope = normalizeUsageScope(link.UsageScope);
  v.ImagePath = trimmedCopy(link.ImagePath);
  v.ImgURL = trimmedCopy(link.ImgURL);
  v.RawURL = trimmedCopy(link.RawURL);
  v.WebURL = trimmedCopy(link.WebURL);
  v.UploadedAt = link.UploadedAt;
  return v;
}

// Only the stored side is cleaned up in the comparison, so v must already have a trimmed host and
// a normalized scope. A replaced variant keeps its position in the list.
void putVariant(api::ScreenshotSlot& slot, api::ScreenshotSlotVariant v) {
  for (auto& existing : slot.Variants) {
    if (strings::EqualFold(strings::TrimSpace(existing.Host), v.Host) &&
        normalizeUsageScope(existing.UsageScope) == v.UsageScope) {
      existing = std::move(v);
      return;
    }
  }
  slot.Variants.push_back(std::move(v));
}

}  // namespace

std::string TrackerImageUsageScope(std::string_view tracker) {
  std::string id = NormalizeTrackerID(tracker);
  if (id.empty()) return std::string(kGlobalUsageScope);
  return std::string(kTrackerScopePrefix) + id;
}

std::string normalizeUsageScope(std::string_view scope) {
  std::string s = trimmedCopy(scope);
  if (s.empty() || strings::EqualFold(s, kGlobalUsageScope)) return std::string(kGlobalUsageScope);
  if (s.size() >= kTrackerScopePrefix.size() &&
      strings::EqualFold(std::string_view(s).substr(0, kTrackerScopePrefix.size()), kTrackerScopePrefix)) {
    // Going through TrackerImageUsageScope gives every spelling one form: " Tracker: abc" becomes
    // "tracker:ABC", and a bare "tracker:" becomes "global".
    return TrackerImageUsageScope(std::string_view(s).substr(kTrackerScopePrefix.size()));
  }
  return s;
}

slotApplyCounts applyUploadedVariantsToSlots(std::vector<api::ScreenshotSlot>& slots,
                                             const std::vector<api::UploadedImageLink>& links) {
  slotApplyCounts counts;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  std::vector<bool> received(slots.size(), false);
  std::vector<const api::UploadedImageLink*> leftOver;
  for (const auto& link : links) {
    // The host is lower-cased here because set lookup is exact, whereas putVariant folds case
    // while comparing.
    auto key = std::tuple{strings::ToLower(strings::TrimSpace(link.Host)), normalizeUsageScope(link.UsageScope),
                          trimmedCopy(link.ImagePath)};
    // The first of several equal links wins; the others count neither as applied nor as unmatched.
    if (!seen.insert(key).second) continue;
    const std::string& path = std::get<2>(key);
    bool placed = false;
    if (!path.empty()) {
      // There is no early exit: when several slots show the same image, each gets the variant, yet
      // the link counts once in applied.
      for (size_t i = 0; i < slots.size(); ++i) {
        if (trimmedCopy(slots[i].ImagePath) != path) continue;
        putVariant(slots[i], variantFor(slots[i], link));
        received[i] = placed = true;
      }
    }
    if (!placed) {
      // Unlike the path match, this stops at the first slot that fits.
      for (size_t i = 0; i < slots.size() && !placed; ++i) {
        std::string original = trimmedCopy(slots[i].OriginalURL);
        if (original.empty()) continue;
        if (original == trimmedCopy(link.ImgURL) || original == trimmedCopy(link.RawURL) ||
            original == trimmedCopy(link.WebURL)) {
          putVariant(slots[i], variantFor(slots[i], link));
          received[i] = placed = true;
        }
      }
    }
    if (placed) {
      ++counts.applied;
    } else {
      leftOver.push_back(&link);
    }
  }
  std::vector<size_t> open;
  for (size_t i = 0; i < slots.size(); ++i) {
    // A slot without an image path that was matched by its original URL is already served, so
    // received keeps it out of the fallback.
    if (slots[i].RenderInScreenshots && trimmedCopy(slots[i].ImagePath).empty() && !received[i]) open.push_back(i);
  }
  // Pairing by position is all or nothing. Three leftovers and three open slots pair up one to
  // one; with three and two nothing is placed and unmatched is 3.
  if (!leftOver.empty() && leftOver.size() == open.size()) {
    for (size_t k = 0; k < open.size(); ++k) {
      api::ScreenshotSlot& slot = slots[open[k]];
      const api::UploadedImageLink& link = *leftOver[k];
      slot.ImagePath = trimmedCopy(link.ImagePath);
      // Runs after ImagePath is set, since an empty key takes over that path.
      if (trimmedCopy(slot.OriginalKey).empty()) slot.OriginalKey = slot.ImagePath;
      putVariant(slot, variantFor(slot, link));
    }
    counts.applied += static_cast<int64_t>(open.size());
    counts.ordered = static_cast<int64_t>(open.size());
  } else {
    counts.unmatched = static_cast<int64_t>(leftOver.size());
  }
  return counts;
}

Result<slotApplyCounts> syncScreenshotSlotVariants(const Context& ctx, api::MetadataRepository* repo,
                                                   const std::string& sourcePath,
                                                   const std::vector<api::UploadedImageLink>& links) {
  if (repo == nullptr || links.empty() || strings::TrimSpace(sourcePath).empty()) return slotApplyCounts{};
  auto stored = repo->ListScreenshotSlotsByPath(ctx, sourcePath);
  if (!stored) return Unexpected(Errorf("image hosting: %w", stored.error()));
  std::vector<api::ScreenshotSlot> slots = std::move(*stored);
  if (slots.empty()) return slotApplyCounts{};
  slotApplyCounts counts = applyUploadedVariantsToSlots(slots, links);
  // Path and URL matches change only a slot's variants, which the upsert below stores; the
  // fallback also changes ImagePath and OriginalKey, which need the slots themselves written.
  if (counts.ordered > 0) {
    if (auto st = repo->ReplaceScreenshotSlots(ctx, sourcePath, slots); !st) {
      return Unexpected(Errorf("image hosting: %w", st.error()));
    }
  }
  std::map<std::string, int64_t> orderByImage;
  for (const auto& slot : slots) {
    std::string path = trimmedCopy(slot.ImagePath);
    // Built after the matching, so paths filled in by the fallback are found too. emplace keeps
    // the first slot when two share an image.
    if (!path.empty()) orderByImage.emplace(path, slot.SlotOrder);
  }
  std::vector<api::ScreenshotSlotVariant> variants;
  for (const auto& link : links) {
    auto it = orderByImage.find(trimmedCopy(link.ImagePath));
    if (it == orderByImage.end()) continue;
    api::ScreenshotSlotVariant v;
    v.SourcePath = sourcePath;
    v.SlotOrder = it->second;
    v.Host = trimmedCopy(link.Host);
    v.UsageScope = trimmedCopy(link.UsageScope);
    v.ImagePath = trimmedCopy(link.ImagePath);
    v.ImgURL = link.ImgURL;
    v.RawURL = link.RawURL;
    v.WebURL = link.WebURL;
    v.UploadedAt = link.UploadedAt;
    variants.push_back(std::move(v));
  }
  if (variants.empty()) return counts;
  if (auto st = repo->UpsertScreenshotSlotVariants(ctx, sourcePath, variants); !st) {
    return Unexpected(Errorf("image hosting: upsert screenshot slot variants: %w", st.error()));
  }
  return counts;
}

}  // namespace pomex::services::imagehosting
