/*
 * Records uploaded image links against the screenshot slots stored for one source path. The slots
 * are loaded, matched with the links by ApplyUploadedVariantsToSlots, written back if that placed
 * images by order, then scanned for a map from image path to slot order that turns the links into
 * variant rows. The sequence matters: a map built before the matching would miss the images placed
 * by it.
 */
#include "imagehosting/slots.h"

#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "imagehosting/http_helpers.h"

namespace pomex::imagehosting {
Result<trackers::slotApplyCounts> syncScreenshotSlotVariants(const Context& ctx, api::MetadataRepository* repo,
                                                   const std::string& sourcePath,
                                                   const std::vector<api::UploadedImageLink>& links) {
  if (repo == nullptr || links.empty() || strings::TrimSpace(sourcePath).empty()) return trackers::slotApplyCounts{};
  auto stored = repo->ListScreenshotSlotsByPath(ctx, sourcePath);
  if (!stored) return Unexpected(Errorf("image hosting: %w", stored.error()));
  std::vector<api::ScreenshotSlot> slots = std::move(*stored);
  if (slots.empty()) return trackers::slotApplyCounts{};
  trackers::slotApplyCounts counts = trackers::ApplyUploadedVariantsToSlots(slots, links);
  if (counts.ordered > 0) {
    if (auto st = repo->ReplaceScreenshotSlots(ctx, sourcePath, slots); !st) {
      return Unexpected(Errorf("image hosting: %w", st.error()));
    }
  }
  std::map<std::string, int64_t> orderByImage;
  for (const auto& slot : slots) {
    std::string path = trimmedCopy(slot.ImagePath);
    // emplace keeps the first entry, so when slots 2 and 5 hold the same image path, its variants
    // go to whichever of them is listed first.
    if (!path.empty()) orderByImage.emplace(path, slot.SlotOrder);
  }
  std::vector<api::ScreenshotSlotVariant> variants;
  for (const auto& link : links) {
    auto it = orderByImage.find(trimmedCopy(link.ImagePath));
    // A link whose image sits in no slot is skipped without an error.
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

}  // namespace pomex::imagehosting
