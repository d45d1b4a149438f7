/*
 * Ties uploaded links and local source images to a list of screenshot slots, then picks from the
 * slots the images to use for one tracker. The slots are the shared state: the matching functions
 * fill in paths and variants, aligning may also stop a slot from being rendered, and the selection
 * at the end only reads. Matches are made by trimmed path or URL, or by a key cut from the file
 * name, with list order as a fallback. A variant is usable when its scope is global or the
 * tracker's own and the policy accepts its host.
 */
#include "trackers/slots.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "base/format.h"
#include "base/strings.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "services/imagehost/imagehost.h"
#include "web/url.h"

namespace pomex::trackers {

namespace {

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// Takes the identity from the slot and the rest from the link. Host and scope are stored trimmed
// and normalized, which putVariant relies on when it compares them.
api::ScreenshotSlotVariant variantFor(const api::ScreenshotSlot& slot, const api::UploadedImageLink& link) {
  api::ScreenshotSlotVariant v;
  v.SourcePath = slot.SourcePath;
  v.SlotOrder = slot.SlotOrder;
  v.Host = trimmedText(link.Host);
  v.UsageScope = normalizeUsageScope(link.UsageScope);
  v.ImagePath = trimmedText(link.ImagePath);
  v.ImgURL = trimmedText(link.ImgURL);
  v.RawURL = trimmedText(link.RawURL);
  v.WebURL = trimmedText(link.WebURL);
  v.UploadedAt = link.UploadedAt;
  return v;
}

// Keeps one variant for each host and scope: a second one replaces the first in place, whatever
// their upload times. Only the stored variant is cleaned for the comparison, so v should come from
// variantFor.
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

// The slot takes the image when it has none of its own; true when it did.
bool attachImage(api::ScreenshotSlot& slot, const api::ScreenshotImage& image) {
  std::string path = trimmedText(image.Path);
  // A path the slot already has is never overwritten.
  if (path.empty() || !strings::TrimSpace(slot.ImagePath).empty()) return false;
  slot.ImagePath = path;
  if (strings::TrimSpace(slot.OriginalKey).empty()) slot.OriginalKey = path;
  return true;
}

// Source images by match key; a later image with the same key wins.
std::map<std::string, const api::ScreenshotImage*> imagesByKey(const std::vector<api::ScreenshotImage>& images) {
  std::map<std::string, const api::ScreenshotImage*> out;
  for (const auto& image : images) {
    std::string key = screenshotSourceMatchKey(image.Path);
    // The pointers lead into images, so the map must not outlive that vector. Images without a key
    // are left out, so looking up the empty key of a slot without a usable URL finds nothing.
    if (!key.empty()) out[key] = &image;
  }
  return out;
}

bool hostAccepted(std::string_view host, const imageHostPolicy& policy) {
  return imagehostpolicy::HostAllowed(strings::ToLower(strings::TrimSpace(host)), policy.allowed);
}

// Lower is better. Hosts that are not listed all share the list's size: with two preferred hosts
// the ranks are 0 and 1, and every other host gets 2.
size_t preferredRank(std::string_view host, const imageHostPolicy& policy) {
  for (size_t i = 0; i < policy.preferred.size(); ++i) {
    if (strings::EqualFold(strings::TrimSpace(policy.preferred[i]), strings::TrimSpace(host))) return i;
  }
  return policy.preferred.size();
}

std::string slotLabel(const api::ScreenshotSlot& slot) {
  for (const std::string* s : {&slot.ImagePath, &slot.OriginalURL, &slot.OriginalKey}) {
    if (!strings::TrimSpace(*s).empty()) return trimmedText(*s);
  }
  return "unknown";
}

}  // namespace

std::string TrackerImageUsageScope(std::string_view tracker) { return trackerImageUsageScope(tracker); }

// A host that belongs to a tracker gives that tracker's scope, such as "tracker:ABC" for the owner
// "abc"; a host without an owner is global.
std::string usageScopeForHost(std::string_view host) {
  std::string owner = strings::ToUpper(strings::TrimSpace(imagehostpolicy::OwnerForHost(host)));
  if (owner.empty()) return std::string(kGlobalUsageScope);
  return "tracker:" + owner;
}

bool uploadEligibleForTracker(std::string_view scope, std::string_view tracker) {
  std::string s = normalizeUsageScope(scope);
  return s == kGlobalUsageScope || s == trackerImageUsageScope(tracker);
}

// Places each distinct link on every slot with the same image path, or else on the slot whose
// original URL equals the link's raw, image or web URL, tried in that order. What is left may be
// placed by order. The applied count is of links, not slots: a link put on two slots that share a
// path counts once.
slotApplyCounts ApplyUploadedVariantsToSlots(std::vector<api::ScreenshotSlot>& slots,
                                             const std::vector<api::UploadedImageLink>& links) {
  slotApplyCounts counts;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  // Marks slots that got a variant from a link. One matched by URL may still have no image path,
  // and without this mark it would count as open below.
  std::vector<bool> received(slots.size(), false);
  std::vector<const api::UploadedImageLink*> leftOver;
  // Slots by original URL; when several share one, the last wins.
  std::map<std::string, size_t> byURL;
  for (size_t i = 0; i < slots.size(); ++i) {
    std::string u = trimmedText(slots[i].OriginalURL);
    if (!u.empty()) byURL[u] = i;
  }
  for (const auto& link : links) {
    auto key = std::tuple{strings::ToLower(strings::TrimSpace(link.Host)), normalizeUsageScope(link.UsageScope),
                          trimmedText(link.ImagePath)};
    if (!seen.insert(key).second) continue;
    // Still valid after the insert above, which copied key instead of moving it.
    const std::string& path = std::get<2>(key);
    bool placed = false;
    if (!path.empty()) {
      for (size_t i = 0; i < slots.size(); ++i) {
        if (trimmedText(slots[i].ImagePath) != path) continue;
        putVariant(slots[i], variantFor(slots[i], link));
        received[i] = placed = true;
      }
    }
    for (const std::string* u : {&link.RawURL, &link.ImgURL, &link.WebURL}) {
      if (placed) break;
      auto hit = byURL.find(trimmedText(*u));
      if (trimmedText(*u).empty() || hit == byURL.end()) continue;
      putVariant(slots[hit->second], variantFor(slots[hit->second], link));
      received[hit->second] = placed = true;
    }
    if (placed) {
      ++counts.applied;
    } else {
      leftOver.push_back(&link);
    }
  }
  std::vector<size_t> open;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Open slots are rendered ones with no image path that no link has reached.
    if (slots[i].RenderInScreenshots && trimmedText(slots[i].ImagePath).empty() && !received[i]) open.push_back(i);
  }
  // Order is used only when the numbers agree. Three links left and three open slots are paired
  // first to first and so on; with three links and two slots nothing shows which link has no
  // place, so none is placed and unmatched is 3.
  if (!leftOver.empty() && leftOver.size() == open.size()) {
    for (size_t k = 0; k < open.size(); ++k) {
      api::ScreenshotSlot& slot = slots[open[k]];
      const api::UploadedImageLink& link = *leftOver[k];
      slot.ImagePath = trimmedText(link.ImagePath);
      if (trimmedText(slot.OriginalKey).empty()) slot.OriginalKey = slot.ImagePath;
      putVariant(slot, variantFor(slot, link));
    }
    counts.applied += static_cast<int64_t>(open.size());
    // These links are also part of applied, so the two counts must not be added up.
    counts.ordered = static_cast<int64_t>(open.size());
  } else {
    counts.unmatched = static_cast<int64_t>(leftOver.size());
  }
  return counts;
}

// Reduces a file name to a key that ignores case, extension and a trailing "_" with digits:
// "Shot_01.PNG" becomes "shot_01.png", then "shot_01", then "shot". Digits without the underscore
// stay, so "shot01.png" gives "shot01".
std::string screenshotBaseMatchKey(std::string_view name) {
  std::string s = strings::ToLower(strings::TrimSpace(name));
  if (s.empty() || s == "." || s == "/") return "";
  size_t slash = s.rfind('/');
  size_t dot = s.rfind('.');
  // Only a dot after the last slash starts an extension; one in a directory name is left alone.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);
  size_t end = s.size();
  while (end > 0 && s[end - 1] >= '0' && s[end - 1] <= '9') --end;
  // A name that is nothing but an underscore and digits ends up empty here, which callers treat as
  // having no key.
  if (end < s.size() && end > 0 && s[end - 1] == '_') s.resize(end - 1);
  return s;
}

// Uses the last segment of the path, so a query does not affect the key: "/img/Shot_2.jpg/" gives
// "Shot_2.jpg" and then "shot". A URL that does not parse, or whose path is empty or only slashes,
// has no key.
std::string screenshotURLMatchKey(std::string_view url) {
  auto u = web::ParseURL(strings::TrimSpace(url));
  if (!u) return "";
  std::string_view path = u->path;
  if (path.empty()) return "";
  std::string_view trimmedPath = strings::TrimRight(path, "/");
  if (trimmedPath.empty()) return "";
  size_t slash = trimmedPath.rfind('/');
  return screenshotBaseMatchKey(slash == std::string_view::npos ? trimmedPath : trimmedPath.substr(slash + 1));
}

std::string screenshotSourceMatchKey(std::string_view path) {
  std::string_view p = strings::TrimSpace(path);
  // Splits at both kinds of slash, so Windows paths give the same key as others.
  size_t sep = p.find_last_of("/\\");
  return screenshotBaseMatchKey(sep == std::string_view::npos ? p : p.substr(sep + 1));
}

// Pairs the rendered slots with the images one by one and stops rendering the slots beyond the
// last image: with three rendered slots and two images, the third is switched off.
bool alignRenderableSlotsToSourceImagesByOrder(std::vector<api::ScreenshotSlot>& slots,
                                               const std::vector<api::ScreenshotImage>& images) {
  bool changed = false;
  size_t cursor = 0;
  for (auto& slot : slots) {
    if (!slot.RenderInScreenshots) continue;
    if (cursor >= images.size()) {
      slot.RenderInScreenshots = false;
      changed = true;
      continue;
    }
    // The cursor moves on even when the slot keeps a path of its own, so later slots stay in step
    // with the images. The call stands left of || so that it runs even once changed is true.
    changed = attachImage(slot, images[cursor++]) || changed;
  }
  return changed;
}

// One rendered slot that matches by key is enough to have the whole list aligned by key, and
// rendered slots without a match are then switched off. Only when none matches are slots and
// images paired by order.
bool alignRenderableSlotsToSourceImages(std::vector<api::ScreenshotSlot>& slots,
                                        const std::vector<api::ScreenshotImage>& images) {
  // Without this check an empty image list would reach the pairing by order, which would switch
  // off every rendered slot.
  if (slots.empty() || images.empty()) return false;
  auto byKey = imagesByKey(images);
  bool anyMatch = false;
  for (const auto& slot : slots) {
    if (slot.RenderInScreenshots && byKey.contains(screenshotURLMatchKey(slot.OriginalURL))) anyMatch = true;
  }
  if (!anyMatch) return alignRenderableSlotsToSourceImagesByOrder(slots, images);
  bool changed = false;
  for (auto& slot : slots) {
    if (!slot.RenderInScreenshots) continue;
    auto it = byKey.find(screenshotURLMatchKey(slot.OriginalURL));
    if (it == byKey.end()) {
      slot.RenderInScreenshots = false;
      changed = true;
      continue;
    }
    changed = attachImage(slot, *it->second) || changed;
  }
  return changed;
}

// Unlike the aligning functions above, this only adds paths: a slot without a match stays
// rendered, and comparison slots are left as they are.
bool attachMatchingSourceImagesToSlots(std::vector<api::ScreenshotSlot>& slots,
                                       const std::vector<api::ScreenshotImage>& images) {
  auto byKey = imagesByKey(images);
  if (slots.empty() || byKey.empty()) return false;
  bool changed = false;
  for (auto& slot : slots) {
    if (slot.SectionKind == "comparison" || !slot.RenderInScreenshots) continue;
    auto it = byKey.find(screenshotURLMatchKey(slot.OriginalURL));
    if (it != byKey.end()) changed = attachImage(slot, *it->second) || changed;
  }
  return changed;
}

// Renumbers the slots from 0 by their place in the vector and copies source path and order into
// their variants, so that the two agree again after slots were added.
void normalizeSlotOrders(std::vector<api::ScreenshotSlot>& slots) {
  for (size_t i = 0; i < slots.size(); ++i) {
    auto& slot = slots[i];
    slot.SlotOrder = static_cast<int64_t>(i);
    if (strings::TrimSpace(slot.OriginalKey).empty()) {
      // A blank key is filled from the image path, or from the original URL when there is no path;
      // a key already set stays.
      slot.OriginalKey = !strings::TrimSpace(slot.ImagePath).empty() ? trimmedText(slot.ImagePath) : trimmedText(slot.OriginalURL);
    }
    for (auto& v : slot.Variants) {
      v.SourcePath = slot.SourcePath;
      v.SlotOrder = slot.SlotOrder;
      if (strings::TrimSpace(v.UsageScope).empty()) v.UsageScope = std::string(kGlobalUsageScope);
    }
  }
}

// Adds a slot for each image path that no slot outside the comparisons has yet. Slots added in
// this loop count too, so a path given twice is added once, and a second call with the same images
// adds nothing.
bool appendSourceImageSlots(std::vector<api::ScreenshotSlot>& slots, const std::string& sourcePath,
                            const std::vector<api::ScreenshotImage>& images) {
  bool appended = false;
  for (const auto& image : images) {
    std::string path = trimmedText(image.Path);
    if (path.empty()) continue;
    bool present = std::any_of(slots.begin(), slots.end(), [&](const api::ScreenshotSlot& s) {
      return s.SectionKind != "comparison" && trimmedText(s.ImagePath) == path;
    });
    if (present) continue;
    api::ScreenshotSlot slot;
    slot.SourcePath = sourcePath;
    slot.SourceKind = "tracker_metadata";
    slot.OriginalKey = path;
    slot.ImagePath = path;
    slot.SectionKind = "wrapped";
    slot.RenderInScreenshots = true;
    slots.push_back(std::move(slot));
    appended = true;
  }
  // The new slots were added without an order, so the whole list is numbered again.
  if (appended) normalizeSlotOrders(slots);
  return appended;
}

bool detachComparisonSourceImagesFromSlots(std::vector<api::ScreenshotSlot>& slots,
                                           const std::vector<api::ScreenshotImage>& images) {
  std::set<std::string> paths;
  for (const auto& image : images) {
    std::string p = trimmedText(image.Path);
    if (!p.empty()) paths.insert(std::move(p));
  }
  if (slots.empty() || paths.empty()) return false;
  bool changed = false;
  for (auto& slot : slots) {
    if (slot.SectionKind != "comparison") continue;
    if (paths.contains(trimmedText(slot.ImagePath))) {
      slot.ImagePath.clear();
      // The key may still name the path just removed, so it moves to the original URL; without a
      // URL it stays as it was.
      if (!strings::TrimSpace(slot.OriginalURL).empty()) slot.OriginalKey = trimmedText(slot.OriginalURL);
      changed = true;
    }
    size_t before = slot.Variants.size();
    // Variants are checked even when the slot's own path did not match, since one of them may
    // still point at a source image.
    std::erase_if(slot.Variants, [&](const api::ScreenshotSlotVariant& v) { return paths.contains(trimmedText(v.ImagePath)); });
    changed = changed || slot.Variants.size() != before;
  }
  return changed;
}

// Gives one image for each rendered slot, in slot order, or fails at the first slot that has
// neither a usable variant nor an original URL on an accepted host; no partial selection is
// returned.
Result<slotSelection> selectScreenshotsFromSlots(std::string_view tracker, const std::vector<api::ScreenshotSlot>& slots,
                                                 const imageHostPolicy& policy) {
  slotSelection out;
  std::string own = trackerImageUsageScope(tracker);
  std::optional<std::string> host, scope;
  // Keeps the one value all images share. The values "a", "a", "b" leave "mixed", and later values
  // do not change it back; empty values are passed over.
  auto note = [](std::optional<std::string>& common, const std::string& value) {
    if (value.empty()) return;
    if (!common) {
      common = value;
    } else if (*common != value) {
      common = "mixed";
    }
  };
  for (const auto& slot : slots) {
    if (!slot.RenderInScreenshots) continue;
    const api::ScreenshotSlotVariant* best = nullptr;
    // Scope comes before host preference: global variants are looked at only when the tracker's
    // own scope has none on an accepted host.
    for (const std::string& wanted : {own, std::string(kGlobalUsageScope)}) {
      for (const auto& v : slot.Variants) {
        if (normalizeUsageScope(v.UsageScope) != wanted || !hostAccepted(v.Host, policy)) continue;
        if (!best) {
          best = &v;
          continue;
        }
        auto rank = [&](const api::ScreenshotSlotVariant& x) { return preferredRank(x.Host, policy); };
        // Ties are settled by preferred rank, then by the later upload, then by host name in lower
        // case, so the choice does not hang on the order of variants that differ in any of these.
        if (rank(v) != rank(*best)) {
          if (rank(v) < rank(*best)) best = &v;
        } else if (v.UploadedAt != best->UploadedAt) {
          if (v.UploadedAt.After(best->UploadedAt)) best = &v;
        } else if (strings::ToLower(v.Host) < strings::ToLower(best->Host)) {
          best = &v;
        }
      }
      if (best) break;
    }
    api::ScreenshotImage image;
    // Counts the images chosen so far, so slots that are not rendered leave no gaps in the index.
    image.Index = static_cast<int64_t>(out.images.size());
    if (best) {
      image.Path = trimmedText(best->ImagePath);
      image.Host = trimmedText(best->Host);
      image.ImgURL = trimmedText(best->ImgURL);
      image.RawURL = trimmedText(best->RawURL);
      image.WebURL = trimmedText(best->WebURL);
      image.UploadedAt = best->UploadedAt;
      note(scope, normalizeUsageScope(best->UsageScope));
    } else {
      std::string url = trimmedText(slot.OriginalURL);
      std::string originalHost = trimmedText(slot.OriginalHost);
      // The policy judges the host the slot recorded, not one guessed from the URL.
      if (url.empty() || !hostAccepted(originalHost, policy)) {
        const char* fmt = policy.allowed.empty() ? "missing screenshot variant for slot %d (%s)"
                                                 : "missing eligible screenshot variant for slot %d (%s)";
        return Unexpected(Errorf(fmt, slot.SlotOrder, slotLabel(slot)));
      }
      image.Path = trimmedText(slot.ImagePath);
      // The host taken from the URL only fills in the result; the policy has already decided on
      // the recorded one.
      image.Host = originalHost.empty() ? trimmedText(services::imagehost::ExtractHost(url)) : originalHost;
      image.ImgURL = image.RawURL = image.WebURL = url;
      note(scope, std::string(kGlobalUsageScope));
    }
    note(host, strings::ToLower(strings::TrimSpace(image.Host)));
    out.images.push_back(std::move(image));
  }
  // Both stay empty when no slot is rendered, which is a success with no images.
  out.host = host.value_or("");
  out.scope = scope.value_or("");
  return out;
}

// Stricter than the selection above: an original URL does not count, so this can be false for
// slots that selectScreenshotsFromSlots accepts. It is also false when no slot is rendered.
bool allRenderableSlotsHaveEligibleVariant(const std::vector<api::ScreenshotSlot>& slots, std::string_view tracker,
                                           const imageHostPolicy& policy) {
  bool anyRendered = false;
  for (const auto& slot : slots) {
    if (!slot.RenderInScreenshots) continue;
    anyRendered = true;
    bool ok = std::any_of(slot.Variants.begin(), slot.Variants.end(), [&](const api::ScreenshotSlotVariant& v) {
      return uploadEligibleForTracker(v.UsageScope, tracker) && hostAccepted(v.Host, policy);
    });
    if (!ok) return false;
  }
  return anyRendered;
}

std::vector<api::ScreenshotImage> slotSourceImagesForRehost(const std::vector<api::ScreenshotSlot>& slots) {
  std::vector<const api::ScreenshotSlot*> rendered;
  for (const auto& slot : slots) {
    if (slot.RenderInScreenshots && !strings::TrimSpace(slot.ImagePath).empty()) rendered.push_back(&slot);
  }
  std::vector<api::ScreenshotImage> out;
  for (const auto* slot : rendered) {
    api::ScreenshotImage image;
    // Keeps the slot's own order, not a running number: if slots 0 and 2 have a local path and
    // slot 1 has none, the indexes are 0 and 2.
    image.Index = slot->SlotOrder;
    image.Path = trimmedText(slot->ImagePath);
    out.push_back(std::move(image));
  }
  return out;
}

}  // namespace pomex::trackers
