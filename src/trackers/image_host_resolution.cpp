/*
 * Decides which screenshots go into a tracker's description and on which image host, uploading
 * pictures only when no usable link exists. A resolution tries the links in the screenshot slots
 * first, then stored uploads matched by the digest of the picture's bytes, and then the upload
 * hosts in order. New links go to the repository, to the working slots and to the preloaded data,
 * so later trackers can reuse them. A second group of functions follows the same policy steps
 * without sending anything, to tell beforehand what an upload would send. The resolver class at
 * the end exposes all this through an interface.
 */
#include "trackers/image_host_resolution.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "api/image_upload_tally.h"
#include "base/format.h"
#include "base/strings.h"
#include "digest/file_digests.h"
#include "digest/sha256.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "logging/sanitize.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "services/imagehost/imagehost.h"
#include "trackers/description_assets_text.h"
#include "trackers/image_host_policy.h"
#include "trackers/screenshot_minimum.h"
#include "trackers/slots.h"
#include "web/url.h"

namespace pomex::trackers {

namespace {

// The form in which host names are compared here: trimmed and lower case, so " ImgBox " and
// "imgbox" are one host. Compare both sides through it, or a host typed differently in the
// settings is taken for another one.
std::string hostKeyOf(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }


// Only ASCII letters, digits, "-", "." and "_" survive in kept-image folder and file names.
std::string sanitizeKeptImageName(std::string_view text) {
  std::string out(strings::TrimSpace(text));
  // Works byte by byte, so a character that takes two bytes in UTF-8 becomes two underscores.
  for (char& c : out) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_';
    if (!keep) c = '_';
  }
  return out;
}

std::vector<api::ScreenshotSlot> copySlots(const std::vector<api::ScreenshotSlot>& slots) { return slots; }

}  // namespace

// Blank entries are skipped, not taken as a choice: trackerSendPolicies passes a list holding one
// empty string when the plan names no host for a tracker, and that must count as no preference.
std::string firstPreferredDescriptionImageHost(const std::vector<std::string>& preferredHosts) {
  for (const auto& h : preferredHosts) {
    std::string k = hostKeyOf(h);
    if (!k.empty()) return k;
  }
  return "";
}

// An empty list means no restriction, so every host passes, even a blank one.
bool hostAllowed(std::string_view host, const std::vector<std::string>& list) {
  if (list.empty()) return true;
  std::string k = hostKeyOf(host);
  return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return hostKeyOf(e) == k; });
}

// Narrows the policy for reuse: when a host is required and no fallback is allowed, only the first
// preferred host stays. With preferred {imgbox, pixhost}, links on pixhost then no longer count as
// reusable. With fallback allowed, both stay.
imageHostPolicy reusableImageHostSelectionPolicy(const std::vector<std::string>& preferredHosts,
                                                 const imageHostPolicy& policy) {
  imageHostPolicy p = effectiveImageHostSelectionPolicy(preferredHosts, policy);
  if (p.required && !p.fallbackOK && p.preferred.size() > 1) p.preferred = {p.preferred.front()};
  return p;
}

// The last check on the host a selection came from. A blank host never passes; an optional policy
// or one with fallback accepts any named host; a strict one accepts only its first preferred host,
// or any host when it prefers none.
bool reusableSelectionMatchesPolicy(std::string_view host, const imageHostPolicy& policy) {
  if (strings::TrimSpace(host).empty()) return false;
  if (!policy.required || policy.fallbackOK) return true;
  if (policy.preferred.empty() || policy.preferred.front().empty()) return true;
  return strings::EqualFold(hostKeyOf(host), policy.preferred.front());
}

// Walks the preferred hosts in order and keeps those that are also upload hosts, each once.
// Preferred {imgbox, ImgBox, pixhost} with upload hosts {pixhost, imgbox} gives {imgbox, pixhost}:
// the preference sets the order, the upload list only filters.
std::vector<std::string> reusableHostCandidates(const imageHostPolicy& policy) {
  std::vector<std::string> out;
  for (const auto& p : policy.preferred) {
    std::string k = hostKeyOf(p);
    if (k.empty() || std::find(out.begin(), out.end(), k) != out.end()) continue;
    bool uploadable = std::any_of(policy.uploadHosts.begin(), policy.uploadHosts.end(),
                                  [&](const std::string& u) { return hostKeyOf(u) == k; });
    if (uploadable) out.push_back(k);
  }
  return out;
}

// Cuts the candidates to the first one only when the policy forbids fallback and the caller names
// no preferred host. The empty check must stay first, since front() on an empty list is undefined.
std::vector<std::string> uploadAttemptHosts(const std::vector<std::string>& preferredHosts,
                                            const imageHostPolicy& policy) {
  auto list = reusableHostCandidates(effectiveImageHostSelectionPolicy(preferredHosts, policy));
  if (list.empty() || policy.fallbackOK || !firstPreferredDescriptionImageHost(preferredHosts).empty()) return list;
  return {list.front()};
}

// The caller's first nonblank host goes before the tracker's own preferences; its other hosts are
// not used here. Without one, the policy's order stands.
std::vector<std::string> optionalImageHostPreferredHosts(const std::vector<std::string>& preferredHosts,
                                                         const imageHostPolicy& policy) {
  std::string first = firstPreferredDescriptionImageHost(preferredHosts);
  if (first.empty()) return policy.preferred;
  return prependHost(first, policy.preferred);
}

// Turns an optional policy into one an upload can follow: the preferred hosts first, then the
// policy's known upload hosts not yet in the list. With preferred {imgbox} and upload hosts
// {pixhost, imgbox} the order is imgbox, pixhost. If nothing is left, the policy comes back
// unchanged, which also keeps front() below from reading an empty list.
imageHostPolicy optionalImageHostUploadPolicy(const std::vector<std::string>& preferredHosts,
                                              const imageHostPolicy& policy) {
  auto list = optionalImageHostPreferredHosts(preferredHosts, policy);
  for (const auto& u : policy.uploadHosts) {
    if (imagehostpolicy::IsUploadHost(u)) list = appendUniqueHost(std::move(list), u);
  }
  if (list.empty()) return policy;
  return newPreferredImageHostPolicy(list.front(), std::vector<std::string>(list.begin() + 1, list.end()));
}

// Names the hosts for a message to the user, from the strictest list that has entries: allowed,
// then preferred, then a general phrase.
std::string imageHostRequirementLabel(const imageHostPolicy& policy) {
  if (!policy.allowed.empty()) return strings::Join(policy.allowed, ", ");
  if (!policy.preferred.empty()) return strings::Join(policy.preferred, ", ");
  return "a configured image host";
}

// Builds one variant for each pair of link and slot with the same trimmed picture path, and stores
// them in one call. Two links whose pictures fill one and two slots give three variants. Links
// without a path or a matching slot are passed over, and with nothing to store the repository is
// not called. Having no repository counts as success.
Status upsertScreenshotVariantsFromUploads(const Context& ctx, const repoPtr& repo, const std::string& sourcePath,
                                           const std::vector<api::ScreenshotSlot>& slots,
                                           const std::vector<api::UploadedImageLink>& links) {
  if (!repo || slots.empty() || links.empty()) return {};
  std::vector<api::ScreenshotSlotVariant> variants;
  for (const auto& link : links) {
    std::string path(strings::TrimSpace(link.ImagePath));
    if (path.empty()) continue;
    for (const auto& slot : slots) {
      if (std::string_view(strings::TrimSpace(slot.ImagePath)) != path) continue;
      api::ScreenshotSlotVariant v;
      v.SourcePath = sourcePath;
      v.SlotOrder = slot.SlotOrder;
      v.Host = std::string(strings::TrimSpace(link.Host));
      v.UsageScope = normalizeUsageScope(link.UsageScope);
      v.ImagePath = path;
      v.ImgURL = std::string(strings::TrimSpace(link.ImgURL));
      v.RawURL = std::string(strings::TrimSpace(link.RawURL));
      v.WebURL = std::string(strings::TrimSpace(link.WebURL));
      v.UploadedAt = link.UploadedAt;
      variants.push_back(std::move(v));
    }
  }
  if (variants.empty()) return {};
  if (auto st = repo->UpsertScreenshotSlotVariants(ctx, sourcePath, variants); !st) {
    return Unexpected(Errorf("trackers: %w", st.error()));
  }
  return {};
}

// The preloaded slots are a separate copy from the ones a resolution works on, so they need the
// new links too. Otherwise the next reader of the same preloaded data would not see this upload.
void syncSlotVariantsToPreloaded(preloadedAssets* data, const std::vector<api::UploadedImageLink>& links) {
  if (!data || data->screenshotSlots.empty() || links.empty()) return;
  ApplyUploadedVariantsToSlots(data->screenshotSlots, links);
}

// Puts the tracker's own records before those of other trackers and keeps the order within both
// groups, so pictures of another tracker serve only as a substitute.
std::vector<api::TrackerMetadata> prioritizedTrackerRecords(std::string_view tracker, const api::PreparedMetadata& meta) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  std::vector<api::TrackerMetadata> own, rest;
  for (const auto& r : meta.TrackerData) {
    (strings::ToUpper(strings::TrimSpace(r.Tracker)) == id ? own : rest).push_back(r);
  }
  own.insert(own.end(), rest.begin(), rest.end());
  return own;
}

// Rebuilds the file name under which a tracker's picture is looked up on disk, from the last part
// of the URL path and the one-based position. A path ending in /shot.png at position 0 gives
// shot_01.png; one ending in /shot at position 11 gives shot_12. A URL that cannot be parsed or
// has no last part uses "image". Changing the pattern makes files saved under the old names
// unfindable.
std::string buildTrackerArtifactImageName(std::string_view imageURL, int64_t position) {
  std::string last;
  if (auto u = web::ParseURL(imageURL)) {
    std::string_view path = strings::TrimRight(u->path, "/");
    size_t slash = path.rfind('/');
    last = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  if (last.empty() || last == "." || last == "/") last = "image";
  std::string name = sanitizeKeptImageName(last);
  // Splits at the last dot, so a.b.png at position 0 becomes a.b_01.png and keeps its extension.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return Sprintf("%s_%02d", name, position + 1);
  return Sprintf("%s_%02d.%s", name.substr(0, dot), position + 1, name.substr(dot + 1));
}

// Looks for pictures kept in the release's temporary folder, one subfolder per tracker record, and
// returns those of the first record with at least one file. Pictures of different records are
// never mixed. Folder failures are logged at debug level and give an empty result, so the caller
// goes on without local pictures.
std::vector<api::ScreenshotImage> resolveLocalTrackerScreenshots(std::string_view tracker, const loggerPtr& logger,
                                                                 const api::PreparedMetadata& meta,
                                                                 const config::Config& cfg) {
  if (strings::TrimSpace(meta.SourcePath).empty()) return {};
  auto tmp = paths::Subdir(cfg.MainSettings.DBPath, "tmp");
  if (!tmp) {
    if (logger) logger->Debugf("trackers: local tracker screenshots tmp dir failed tracker=%s: %v", tracker, tmp.error());
    return {};
  }
  auto release = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!release) {
    if (logger) {
      logger->Debugf("trackers: local tracker screenshots release dir failed tracker=%s: %v", tracker, release.error());
    }
    return {};
  }
  for (const auto& record : prioritizedTrackerRecords(tracker, meta)) {
    std::filesystem::path folder =
        std::filesystem::path(release->Path) / sanitizeKeptImageName(strings::ToLower(record.Tracker));
    std::vector<api::ScreenshotImage> found;
    for (size_t i = 0; i < record.ImageURLs.size(); ++i) {
      std::string url(strings::TrimSpace(record.ImageURLs[i]));
      if (url.empty()) continue;
      // The name uses the URL's place in the record, blanks and missing files included, while
      // Index counts only files found. With three URLs and the second file missing, the third is
      // found as _03 but gets Index 1.
      auto file = folder / buildTrackerArtifactImageName(url, static_cast<int64_t>(i));
      std::error_code ec;
      // The error_code overloads do not throw, so a path that cannot be examined is treated as a
      // missing file.
      if (!std::filesystem::exists(file, ec) || std::filesystem::is_directory(file, ec)) continue;
      api::ScreenshotImage img;
      img.Index = static_cast<int64_t>(found.size());
      img.Path = file.string();
      // Only the host is taken from the URL. The URL fields stay empty, so these pictures do not
      // count as uploaded until a link is found or made for them.
      img.Host = services::imagehost::ExtractHost(url);
      found.push_back(std::move(img));
    }
    if (!found.empty()) return found;
  }
  return {};
}

// Returns the URLs on the first preferred host that has any, with that host's name. URLs on other
// hosts are left out: with two of five on imgbox and imgbox first, the result is those two,
// numbered 0 and 1.
std::pair<std::vector<api::ScreenshotImage>, std::string> resolveTrackerScreenshotsForAllowedHost(
    const std::vector<std::string>& urls, const imageHostPolicy& policy) {
  if (urls.empty()) return {};
  for (const auto& p : policy.preferred) {
    std::vector<api::ScreenshotImage> out;
    for (const auto& raw : urls) {
      std::string url(strings::TrimSpace(raw));
      // The preferred name is compared as it stands, so the policy must hold hosts already trimmed
      // and in lower case.
      if (url.empty() || hostKeyOf(services::imagehost::ExtractHost(url)) != p) continue;
      api::ScreenshotImage img;
      img.Index = static_cast<int64_t>(out.size());
      img.Host = p;
      img.ImgURL = img.RawURL = img.WebURL = url;
      out.push_back(std::move(img));
    }
    if (!out.empty()) return {out, p};
  }
  return {};
}

// Keeps a link only while the file at its path still has the bytes that were uploaded. A file that
// was replaced or cannot be read has another digest or "", so its old link is dropped, as is a
// link without a digest or path.
std::vector<api::UploadedImageLink> linksOfPicturesNow(std::vector<api::UploadedImageLink> links) {
  std::map<std::string, std::string> now;  // path → digest of its bytes ("" when unreadable)
  std::erase_if(links, [&](const api::UploadedImageLink& l) {
    const std::string want(strings::TrimSpace(l.ImageDigest));
    const std::string path(strings::TrimSpace(l.ImagePath));
    if (want.empty() || path.empty()) return true;
    auto it = now.find(path);
    // Several links can name one path, one for each host and scope, so the digest is kept to avoid
    // reading the file again.
    if (it == now.end()) it = now.emplace(path, digest::PictureDigest(path)).first;
    return it->second != want;
  });
  return links;
}

// Finds the stored link for given bytes on a host and in a scope. The picture's path is
// deliberately not compared, so a copied or renamed file still finds its upload. A blank digest,
// as of an unreadable file, matches nothing.
std::optional<api::UploadedImageLink> storedLinkOfPicture(const std::vector<api::UploadedImageLink>& links,
                                                          std::string_view host, std::string_view scope,
                                                          std::string_view digest) {
  const std::string want(strings::TrimSpace(digest));
  if (want.empty()) return std::nullopt;
  const std::string wantHost = hostKeyOf(host);
  const std::string wantScope = normalizeUsageScope(scope);
  const api::UploadedImageLink* found = nullptr;
  for (const auto& l : links) {
    if (strings::TrimSpace(l.ImageDigest) != want || hostKeyOf(l.Host) != wantHost) continue;
    if (normalizeUsageScope(l.UsageScope) != wantScope) continue;
    // A web page address alone cannot show the picture, so a link needs an image or raw URL to
    // count.
    if (strings::TrimSpace(l.ImgURL).empty() && strings::TrimSpace(l.RawURL).empty()) continue;
    found = &l;  // the newest stored wins
  }
  if (!found) return std::nullopt;
  return *found;
}

// Gives every distinct path the newest link from each host and scope that holds its bytes. If a
// picture was uploaded twice to imgbox and once to pixhost, its path gets two links, with the
// later imgbox one chosen. Unreadable files get none.
std::vector<api::UploadedImageLink> linksOfPictures(const std::vector<api::UploadedImageLink>& links,
                                                    const std::vector<std::string>& paths) {
  std::vector<api::UploadedImageLink> out;
  if (links.empty()) return out;
  std::set<std::string> done;
  for (const auto& raw : paths) {
    const std::string path(strings::TrimSpace(raw));
    if (path.empty() || !done.insert(path).second) continue;
    const std::string bytes = digest::PictureDigest(path);
    if (bytes.empty()) continue;
    // Each host and scope holding these bytes, in the order first stored.
    std::vector<std::pair<std::string, std::string>> places;
    for (const auto& l : links) {
      if (strings::TrimSpace(l.ImageDigest) != bytes) continue;
      std::pair<std::string, std::string> at{hostKeyOf(l.Host), normalizeUsageScope(l.UsageScope)};
      if (std::find(places.begin(), places.end(), at) == places.end()) places.push_back(std::move(at));
    }
    for (const auto& [host, scope] : places) {
      auto link = storedLinkOfPicture(links, host, scope, bytes);
      // Possible when all the links at this place lack both an image and a raw URL: the place was
      // noted above by digest alone.
      if (!link) continue;
      // The link may have been stored under another path with the same bytes. Slots are matched by
      // path, so it must carry the path asked for now.
      link->ImagePath = path;
      out.push_back(std::move(*link));
    }
  }
  return out;
}

std::vector<api::UploadedImageLink> linksServingPictures(std::vector<api::UploadedImageLink> links,
                                                         const std::vector<std::string>& paths) {
  // The serving links first: a slot takes the first link of its host and scope, and those are
  // the newest of the picture's bytes.
  auto out = linksOfPictures(links, paths);
  // links is moved away here, so linksOfPictures has to read it first.
  auto now = linksOfPicturesNow(std::move(links));
  out.insert(out.end(), std::make_move_iterator(now.begin()), std::make_move_iterator(now.end()));
  return out;
}

// All or nothing: one picture without a stored link on this host and scope empties the whole
// result, so a description is not built from a partial set. An empty result therefore means "not
// covered", as it does when there is no repository, no picture, or a scope the tracker may not
// use. Only a failed read other than ErrNotFound is an error.
Result<std::vector<api::ScreenshotImage>> reusableUploadedScreenshotsForHost(
    const Context& ctx, std::string_view tracker, const repoPtr& repo, preloadedAssets* data, std::string_view host,
    const api::PreparedMetadata& meta, std::string_view scope, const std::vector<api::ScreenshotImage>& images) {
  if (!repo || images.empty()) return std::vector<api::ScreenshotImage>{};
  if (!uploadEligibleForTracker(scope, tracker)) return std::vector<api::ScreenshotImage>{};
  auto links = uploadedImagesFromSource(ctx, repo, data, meta);
  if (!links) {
    if (errors::Is(links.error(), ErrNotFound)) return std::vector<api::ScreenshotImage>{};
    return Unexpected(links.error());
  }
  if (links->empty()) return std::vector<api::ScreenshotImage>{};
  std::vector<api::ScreenshotImage> out;
  for (const auto& img : images) {
    std::string path(strings::TrimSpace(img.Path));
    auto link = storedLinkOfPicture(*links, host, scope, digest::PictureDigest(path));
    if (!link) return std::vector<api::ScreenshotImage>{};
    api::ScreenshotImage r;
    r.Index = img.Index;
    r.Path = path;
    r.Host = std::string(strings::TrimSpace(link->Host));
    r.ImgURL = std::string(strings::TrimSpace(link->ImgURL));
    // Some links hold only a raw URL; it then stands in as the image URL, so ImgURL is filled for
    // each picture returned.
    if (r.ImgURL.empty()) r.ImgURL = std::string(strings::TrimSpace(link->RawURL));
    r.RawURL = std::string(strings::TrimSpace(link->RawURL));
    r.WebURL = std::string(strings::TrimSpace(link->WebURL));
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

// The policy an upload sends a tracker's pictures by: an optional one narrowed to the host it
// would use; none when the tracker has no host to send to.
std::optional<imageHostPolicy> sendingPolicy(const std::vector<std::string>& preferredHosts,
                                             const imageHostPolicy& policy) {
  // A required policy already names its hosts and passes unchanged; only an optional one has to be
  // turned into an upload policy.
  if (policy.required) return policy;
  auto optional = optionalImageHostPreferredHosts(preferredHosts, policy);
  if (optional.empty() || optional.front().empty()) return std::nullopt;
  return optionalImageHostUploadPolicy(preferredHosts, policy);
}

// The host a tracker's pictures without a usable link go to; "" when none.
std::string sendingHost(const std::vector<std::string>& preferredHosts, const imageHostPolicy& policy) {
  auto sending = sendingPolicy(preferredHosts, policy);
  if (!sending) return "";
  // The first attempt is the host named, since an upload moves to a later one only after the
  // earlier one failed.
  auto attempts = uploadAttemptHosts(preferredHosts, *sending);
  return attempts.empty() ? std::string() : hostKeyOf(attempts.front());
}

// One chosen tracker's policy as an upload resolves it, with the hosts it prefers.
struct trackerSendPolicy {
  std::string tracker;
  std::vector<std::string> preferredHosts;
  imageHostPolicy policy;
};

// Resolves each distinct tracker once, with names trimmed and in upper case, so "blu" and "BLU "
// are one entry at the place of the first. One policy that cannot be resolved fails the whole
// call.
Result<std::vector<trackerSendPolicy>> trackerSendPolicies(const std::vector<std::string>& trackers,
                                                           const api::PreparedMetadata& meta,
                                                           const config::Config& cfg) {
  // Each tracker's host as the upload's preflight settles it: the first target naming it.
  std::map<std::string, std::string> preferred;
  // A pinned host already decides for every tracker through the policy below, so the plan is
  // computed only without one.
  if (!meta.ImageHostOverrides.PreferredHost) {
    POMEX_ASSIGN_OR_RETURN(auto targets, neededImageUploadTargets(trackers, "", {}, meta, cfg));
    for (const auto& t : targets) {
      // emplace does not overwrite, so the first target naming a tracker wins; both the key here
      // and the lookup below use the upper-case name.
      for (const auto& id : t.Trackers) preferred.emplace(strings::ToUpper(strings::TrimSpace(id)), hostKeyOf(t.Host));
    }
  }
  std::vector<trackerSendPolicy> out;
  std::set<std::string> seen;
  for (const auto& raw : trackers) {
    std::string id = strings::ToUpper(strings::TrimSpace(raw));
    if (id.empty() || !seen.insert(id).second) continue;
    config::TrackerConfig tc = trackerConfigForImageHostPolicy(id, cfg);
    POMEX_ASSIGN_OR_RETURN(auto policy, resolveImageHostPolicyForMetadata(id, meta.ImageHostOverrides.PreferredHost,
                                                                          cfg, tc));
    auto it = preferred.find(id);
    out.push_back({id, {it == preferred.end() ? std::string() : it->second}, std::move(policy)});
  }
  return out;
}

// The sends of one tracker's upload of these pictures.
std::vector<pictureSend> picturesSentFor(std::string_view tracker, const std::vector<std::string>& preferredHosts,
                                         imageHostPolicy policy, const std::vector<api::UploadedImageLink>& links,
                                         const std::vector<std::pair<std::string, std::string>>& pictures) {
  // True only when a single host and scope has a link for every picture, the same condition under
  // which an upload reuses earlier links.
  auto coveredOn = [&](const std::string& host, const std::string& scope) {
    return std::all_of(pictures.begin(), pictures.end(), [&](const auto& p) {
      return storedLinkOfPicture(links, host, scope, p.second).has_value();
    });
  };
  // With no host to send to, the pictures without a link it could use stay without one (host blank).
  auto unsent = [&](const std::function<bool(const std::string&)>& linked) {
    std::vector<pictureSend> out;
    for (const auto& [path, bytes] : pictures) {
      if (!linked(bytes)) out.push_back({"", "", path, bytes});
    }
    return out;
  };
  // An optional policy needs no common host. Each picture may have its link at a different place,
  // and if every one has some link nothing is sent. Otherwise the policy becomes an upload policy
  // and takes the same path as a required one.
  if (!policy.required) {
    // A link of every picture on any host, in the tracker's scope or the global one, is used as it is.
    std::set<std::pair<std::string, std::string>> places;
    for (const auto& l : links) places.emplace(hostKeyOf(l.Host), normalizeUsageScope(l.UsageScope));
    auto anywhere = [&](const std::string& bytes) {
      return std::any_of(places.begin(), places.end(), [&](const auto& at) {
        return uploadEligibleForTracker(at.second, tracker) && storedLinkOfPicture(links, at.first, at.second, bytes);
      });
    };
    if (std::all_of(pictures.begin(), pictures.end(), [&](const auto& p) { return anywhere(p.second); })) return {};
    auto sending = sendingPolicy(preferredHosts, policy);
    if (!sending) return unsent(anywhere);
    policy = std::move(*sending);
  }
  const imageHostPolicy reuse = reusableImageHostSelectionPolicy(preferredHosts, policy);
  const auto reusable = reusableHostCandidates(reuse);
  // One reusable host covering every picture is enough to send nothing. A partly covered host does
  // not qualify, but its existing links still reduce the work below.
  for (const auto& host : reusable) {
    if (uploadEligibleForTracker(usageScopeForHost(host), tracker) && coveredOn(host, usageScopeForHost(host))) return {};
  }
  auto attempts = uploadAttemptHosts(preferredHosts, policy);
  if (attempts.empty()) {
    return unsent([&](const std::string& bytes) {
      return std::any_of(reusable.begin(), reusable.end(), [&](const std::string& host) {
        return uploadEligibleForTracker(usageScopeForHost(host), tracker) &&
               storedLinkOfPicture(links, host, usageScopeForHost(host), bytes);
      });
    });
  }
  // Only the first attempt is counted, as the prediction assumes it succeeds. With five pictures,
  // two of them already linked on that host and scope, three sends are returned.
  const std::string host = hostKeyOf(attempts.front());
  const std::string scope = usageScopeForHost(host);
  std::vector<pictureSend> out;
  for (const auto& [path, bytes] : pictures) {
    if (!storedLinkOfPicture(links, host, scope, bytes)) out.push_back({host, normalizeUsageScope(scope), path, bytes});
  }
  return out;
}

}  // namespace

// Predicts the sends of an upload for all the trackers without making any. Each path is read once
// for its digest, and the digests are shared by every tracker. A file that cannot be read has a
// blank digest, finds no link, and so is listed as still to be sent.
Result<std::vector<pictureSend>> picturesAnUploadSends(const std::vector<std::string>& trackers,
                                                       const api::PreparedMetadata& meta, const config::Config& cfg,
                                                       const std::vector<api::UploadedImageLink>& links,
                                                       const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> pictures;  // path, digest
  std::set<std::string> seen;
  for (const auto& raw : paths) {
    std::string path(strings::TrimSpace(raw));
    if (path.empty() || !seen.insert(path).second) continue;
    pictures.emplace_back(path, digest::PictureDigest(path));
  }
  if (pictures.empty()) return std::vector<pictureSend>{};
  POMEX_ASSIGN_OR_RETURN(auto policies, trackerSendPolicies(trackers, meta, cfg));
  // The set merges equal sends: two trackers that need the same picture on imgbox in the global
  // scope share one upload. It also makes the result sorted instead of following tracker order.
  std::set<pictureSend> out;
  for (auto& t : policies) {
    for (auto& s : picturesSentFor(t.tracker, t.preferredHosts, std::move(t.policy), links, pictures)) {
      out.insert(std::move(s));
    }
  }
  return std::vector<pictureSend>(out.begin(), out.end());
}

// Reports, for each distinct tracker, the host its unlinked pictures would go to and the known
// upload hosts its policy refuses. A blank host, with the scope left unset, means there is nowhere
// to send.
Result<std::vector<trackerImageHost>> imageHostsOfTrackers(const std::vector<std::string>& trackers,
                                                            const api::PreparedMetadata& meta,
                                                            const config::Config& cfg) {
  POMEX_ASSIGN_OR_RETURN(auto policies, trackerSendPolicies(trackers, meta, cfg));
  const std::vector<std::string> known = imagehostpolicy::KnownUploadHosts();
  std::vector<trackerImageHost> out;
  for (const auto& t : policies) {
    trackerImageHost h;
    h.tracker = t.tracker;
    h.host = sendingHost(t.preferredHosts, t.policy);
    if (!h.host.empty()) h.scope = normalizeUsageScope(usageScopeForHost(h.host));
    for (const auto& k : known) {
      if (!imageHostUsableForPolicy(t.tracker, k, t.policy)) h.refused.push_back(hostKeyOf(k));
    }
    out.push_back(std::move(h));
  }
  return out;
}

// Counts uploads rather than list entries: the same bytes under two paths on one host and scope
// count once, but on two hosts twice. A picture without a digest is told apart by its path.
// Entries with a blank host are not sent and do not count.
size_t picturesSentCount(const std::vector<pictureSend>& sends) {
  std::set<std::tuple<std::string, std::string, std::string>> pictures;
  for (const auto& s : sends) {
    if (!s.host.empty()) pictures.emplace(s.host, s.scope, s.digest.empty() ? s.path : s.digest);
  }
  return pictures.size();
}

// The tracker-scoped wording comes before the fallback wording, so a tracker-scoped link on a
// fallback host is reported only as tracker-scoped.
std::string buildReuseMessage(std::string_view tracker, std::string_view host, std::string_view scope, bool fallback) {
  if (strings::TrimSpace(host).empty()) return "";
  if (normalizeUsageScope(scope) == trackerImageUsageScope(tracker)) {
    return Sprintf("Using tracker-scoped %s screenshots for %s.", host, tracker);
  }
  if (fallback) return Sprintf("Using allowed fallback host %s for %s.", host, tracker);
  return Sprintf("Using %s screenshots for %s.", host, tracker);
}

// A host can leave more than one warning and a warning can have no host, so names are made unique
// and blanks dropped, in order of first failure.
std::vector<std::string> failedImageHostNames(const std::vector<api::ImageHostWarning>& warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings) {
    std::string k = hostKeyOf(w.Host);
    if (!k.empty() && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

// Picks among four sentences by scope and by whether other hosts failed first. Three pictures sent
// to pixhost in the global scope after imgbox failed read "Uploaded 3 screenshots to fallback host
// pixhost" followed by the tracker and "after imgbox failed".
std::string uploadSuccessMessage(std::string_view tracker, std::string_view host, std::string_view scope,
                                 const std::vector<api::ImageHostWarning>& warnings, int64_t sent) {
  std::string failed = strings::Join(failedImageHostNames(warnings), ", ");
  // What was sent is said in numbers: a resolution that re-hosts says how many pictures went out.
  std::string_view noun = sent == 1 ? "screenshot" : "screenshots";
  std::string shots = Sprintf("%d %s", sent, noun);
  if (normalizeUsageScope(scope) == trackerImageUsageScope(tracker)) {
    if (!failed.empty()) {
      return Sprintf("Uploaded %d tracker-scoped %s to %s for %s after %s failed.", sent, noun, host, tracker, failed);
    }
    return Sprintf("Uploaded %d tracker-scoped %s to %s for %s.", sent, noun, host, tracker);
  }
  if (!failed.empty()) return Sprintf("Uploaded %s to fallback host %s for %s after %s failed.", shots, host, tracker, failed);
  return Sprintf("Uploaded %s to %s for %s image-host requirements.", shots, host, tracker);
}

namespace {

// One resolution's working state.
struct hostResolution {
  const Context& ctx;
  std::string tracker;
  const api::PreparedMetadata& meta;
  const config::Config& cfg;
  const repoPtr& repo;
  const std::shared_ptr<api::ImageHostingService>& images;
  const loggerPtr& logger;
  const std::vector<std::string>& preferredHosts;
  preloadedAssets* data;
  const imageHostResolutionOptions& opts;

  imageHostPolicy policy;
  // policy is what the tracker accepts and decides where to upload; reuse is narrowed from it and
  // decides which existing links count. They are recomputed together when an optional policy
  // becomes an upload policy.
  imageHostPolicy reuse;
  api::ImageHostFeedback feedback;
  std::vector<api::ScreenshotSlot> slots;

  // Any host other than the first preferred one is a fallback; without preferences every host is.
  bool fallbackFor(std::string_view host) const {
    return reuse.preferred.empty() || !strings::EqualFold(hostKeyOf(host), hostKeyOf(reuse.preferred.front()));
  }
  // Leaves Status alone, as run has already set it to "reused". Warnings gathered from hosts that
  // failed earlier travel along in the copied feedback.
  descriptionImageHostResolution reused(std::vector<api::ScreenshotImage> shots, std::string host, std::string scope,
                                        bool fallback) {
    descriptionImageHostResolution r;
    feedback.SelectedHost = host;
    feedback.Message = buildReuseMessage(tracker, host, scope, fallback);
    r.feedback = feedback;
    r.screenshots = std::move(shots);
    r.usageScope = std::move(scope);
    return r;
  }
  // Returns no screenshots. blocking decides whether the caller may go on without them: a missing
  // source only warns, while a failed upload blocks.
  descriptionImageHostResolution warning(std::string message, bool blocking = false) {
    descriptionImageHostResolution r;
    feedback.Status = "warning";
    feedback.Message = std::move(message);
    r.feedback = feedback;
    r.blocking = blocking;
    return r;
  }
  // Writes the repository first and the preloaded copy only after that succeeds, so the two do not
  // drift apart on a failure. Needs a repository, which run checks before any call.
  Status saveSlots() {
    if (auto st = repo->ReplaceScreenshotSlots(ctx, meta.SourcePath, slots); !st) {
      return Unexpected(Errorf("trackers: %w", st.error()));
    }
    if (data) {
      data->screenshotSlots = copySlots(slots);
      data->screenshotSlotsLoaded = true;
    }
    return {};
  }
  // The first candidate host with earlier uploads covering every image.
  Result<std::optional<descriptionImageHostResolution>> earlierUploads(const imageHostPolicy& over,
                                                                       const std::vector<api::ScreenshotImage>& rehost) {
    for (const auto& host : reusableHostCandidates(over)) {
      std::string scope = usageScopeForHost(host);
      POMEX_ASSIGN_OR_RETURN(auto found, reusableUploadedScreenshotsForHost(ctx, tracker, repo, data, host, meta, scope, rehost));
      if (!found.empty()) return reused(std::move(found), host, scope, fallbackFor(host));
    }
    return std::optional<descriptionImageHostResolution>{};
  }

  Result<descriptionImageHostResolution> run(const config::TrackerConfig& trackerCfg);
};

// Goes from cheapest to most costly: links in the slots, the tracker's own URLs, earlier uploads,
// then a new upload. Whatever answers first ends the run. Failures that leave the tracker without
// pictures become warnings in the feedback, while failed storage or an unresolvable policy is
// returned as an error.
Result<descriptionImageHostResolution> hostResolution::run(const config::TrackerConfig& trackerCfg) {
  POMEX_ASSIGN_OR_RETURN(policy, resolveImageHostPolicyForMetadata(tracker, meta.ImageHostOverrides.PreferredHost, cfg,
                                                                   trackerCfg));
  reuse = reusableImageHostSelectionPolicy(preferredHosts, policy);
  feedback.Status = "reused";
  feedback.AllowedHosts = policy.allowed;
  const bool uploadsOff = meta.ImageHostOverrides.SkipUpload.value_or(false);
  // Without a repository or a source path no slots can be read or stored, so the result is empty
  // and not blocking.
  if (!repo || strings::TrimSpace(meta.SourcePath).empty()) {
    descriptionImageHostResolution r;
    r.feedback = feedback;
    return r;
  }

  // With uploads switched off the slots are read without being saved. The other slot writes in
  // this method are also out of reach then, so such a run does not change the stored slots.
  auto loaded = uploadsOff ? screenshotSlotsFromSourceWithoutPersist(ctx, tracker, repo, logger, data, meta)
                           : screenshotSlotsFromSource(ctx, tracker, repo, logger, data, meta);
  if (loaded) {
    slots = std::move(*loaded);
  } else if (logger) {
    // Slots that cannot be loaded are not fatal: the run goes on with none and can still use local
    // files or the tracker's own URLs.
    logger->Debugf("trackers: image host resolution screenshot slots failed tracker=%s: %v", tracker, loaded.error());
  }

  std::vector<api::ScreenshotImage> local;
  if (!uploadsOff) {
    local = resolveLocalTrackerScreenshots(tracker, logger, meta, cfg);
    if (detachComparisonSourceImagesFromSlots(slots, local)) POMEX_RETURN_IF_ERROR(saveSlots());
  }

  // An optional policy takes whatever links exist: slot variants in order of preference, then the
  // tracker's own URLs on any host. Only if both are missing and a host is preferred does the run
  // go on to upload.
  if (!policy.required) {
    auto optional = optionalImageHostPreferredHosts(preferredHosts, policy);
    imageHostPolicy ordering;
    ordering.preferred = optional;
    auto sel = selectScreenshotsFromSlots(tracker, slots, ordering);
    if (sel && !sel->images.empty()) return reused(std::move(sel->images), sel->host, sel->scope, false);
    auto own = resolveTrackerScreenshots(resolveTrackerImageURLs(ctx, tracker, repo, logger, data, meta));
    if (!own.empty()) return reused(own, hostKeyOf(own.front().Host), std::string(kGlobalUsageScope), false);
    // With no preferred host there is nowhere to upload, and since nothing is required an empty
    // result is acceptable.
    if (optional.empty() || optional.front().empty()) {
      descriptionImageHostResolution r;
      r.feedback = feedback;
      r.usageScope = kGlobalUsageScope;
      return r;
    }
    // From here on an optional policy is handled like a required one, so reuse must be rebuilt
    // from the new policy in the next step.
    policy = optionalImageHostUploadPolicy(preferredHosts, policy);
    reuse = reusableImageHostSelectionPolicy(preferredHosts, policy);
  }

  auto sel = selectScreenshotsFromSlots(tracker, slots, reuse);
  if (sel && !sel->images.empty() && reusableSelectionMatchesPolicy(sel->host, reuse)) {
    return reused(std::move(sel->images), sel->host, sel->scope, fallbackFor(sel->host));
  }
  // A failed selection is usually mended by uploading again. It is an error only when every slot
  // that can be shown already has a variant this tracker may use, because missing uploads are then
  // not the cause.
  if (!sel && allRenderableSlotsHaveEligibleVariant(slots, tracker, reuse)) return Unexpected(sel.error());

  std::string label = imageHostRequirementLabel(policy);
  if (uploadsOff) {
    return warning(Sprintf("%s requires screenshots from %s, but automatic image-host uploads are disabled.", tracker, label));
  }

  auto rehost = slotSourceImagesForRehost(slots);
  if (rehost.empty()) {
    // These local files remain the source only when there are no slots at all; with slots, the
    // list is built again from them below.
    rehost = local;
    bool comparison = std::any_of(slots.begin(), slots.end(), [](const api::ScreenshotSlot& s) {
      return strings::EqualFold(strings::TrimSpace(s.SectionKind), "comparison");
    });
    // Comparison slots stand for pictures of different sources, so plain screenshots are not
    // matched to them by alignment.
    if (!local.empty() && !comparison && alignRenderableSlotsToSourceImages(slots, local)) {
      POMEX_RETURN_IF_ERROR(saveSlots());
    }
  }
  if (!slots.empty()) {
    bool changed = attachMatchingSourceImagesToSlots(slots, local);
    // The call stands before "|| changed" so that it runs even if an earlier step already changed
    // something. The other way round, short-circuiting would skip the remaining steps.
    changed = appendSourceImageSlots(slots, meta.SourcePath, local) || changed;
    changed = materializeDescriptionSlotImages(ctx, tracker, slots, logger, meta, cfg, opts.slotImageClients).second || changed;
    if (changed) POMEX_RETURN_IF_ERROR(saveSlots());
    // Read again because the steps above may have given slots a picture file they lacked before.
    rehost = slotSourceImagesForRehost(slots);
  }

  if (rehost.empty()) {
    // With no file to upload, the tracker's own URLs are the last resort, and only those on a host
    // the narrowed policy accepts.
    auto [found, host] =
        resolveTrackerScreenshotsForAllowedHost(resolveTrackerImageURLs(ctx, tracker, repo, logger, data, meta), reuse);
    if (!found.empty() && reusableSelectionMatchesPolicy(host, reuse)) {
      return reused(std::move(found), host, std::string(kGlobalUsageScope), fallbackFor(host));
    }
    return warning(Sprintf("%s requires screenshots from %s, but no local screenshots are available to rehost.", tracker, label));
  }

  // Checked before any upload, so pictures sent in an earlier run or for another tracker are not
  // sent twice.
  POMEX_ASSIGN_OR_RETURN(auto earlier, earlierUploads(reuse, rehost));
  if (earlier) return std::move(*earlier);

  if (!images) {
    // Without an upload service the stricter reuse policy is relaxed to the effective one, which
    // can hold more than the first preferred host: an existing link there is better than no
    // screenshots.
    imageHostPolicy effective = effectiveImageHostSelectionPolicy(preferredHosts, policy);
    auto any = selectScreenshotsFromSlots(tracker, slots, effective);
    if (any && !any->images.empty()) return reused(std::move(any->images), any->host, any->scope, fallbackFor(any->host));
    POMEX_ASSIGN_OR_RETURN(auto again, earlierUploads(effective, rehost));
    if (again) return std::move(*again);
    return warning(Sprintf("%s requires screenshots from %s, but image hosting is unavailable.", tracker, label));
  }

  auto attempts = uploadAttemptHosts(preferredHosts, policy);
  std::optional<Error> lastErr;
  for (const auto& host : attempts) {
    std::string scope = usageScopeForHost(host);
    // The service sends only what no stored link covers: what it sent is what this says it did.
    auto [upCtx, tally] = api::WithImageUploadTally(ctx);
    auto up = images->Upload(upCtx, meta, host, scope, rehost);
    // A service that does not count is taken to have sent what it returned.
    const int64_t sent = tally->Told() ? tally->Total() : (up ? int64_t(up->size()) : 0);
    // Counted before the success check, because a host may have taken some pictures before it
    // failed.
    api::CountImagesSent(ctx, host, sent);
    // What the host took before it failed stays recorded (the service stored it): the pictures
    // are on the host, and the next run sends only the others.
    if (!up) {
      feedback.Warnings.push_back({host, logging::SanitizeMessage(up.error().Message())});
      if (logger) logger->Warnf("trackers: image host upload failed tracker=%s host=%s: %v", tracker, host, up.error());
      // Keeps the latest failure for the final message while the loop tries the next host; the
      // earlier ones stay in Warnings.
      lastErr = up.error();
      continue;
    }
    auto links = std::move(*up);
    // The links are tried on a copy first. If they give no usable selection, the real slots remain
    // clean for the next host.
    auto working = copySlots(slots);
    auto counts = ApplyUploadedVariantsToSlots(working, links);
    if (counts.ordered > 0 && logger) {
      logger->Debugf("trackers: image host resolution applied ordered slot fallback tracker=%s host=%s matched=%d", tracker,
                     host, counts.ordered);
    }
    auto chosen = selectScreenshotsFromSlots(tracker, working, reuse);
    if (!chosen) {
      feedback.Warnings.push_back({host, logging::SanitizeMessage(chosen.error().Message())});
      if (logger) {
        logger->Warnf("trackers: image host upload produced unusable screenshots tracker=%s host=%s: %v", tracker, host,
                      chosen.error());
      }
      lastErr = chosen.error();
      continue;
    }
    if (chosen->images.empty()) {
      // No error value exists in this case, so lastErr keeps what an earlier host left there.
      feedback.Warnings.push_back({host, "upload did not produce usable screenshots"});
      if (logger) logger->Warnf("trackers: image host upload produced no usable screenshots tracker=%s host=%s", tracker, host);
      continue;
    }
    // Stored before the slots in memory are changed, so a failed write ends the run without the
    // slots showing links that were not saved.
    if (auto st = upsertScreenshotVariantsFromUploads(ctx, repo, meta.SourcePath, slots, links); !st) {
      return Unexpected(st.error());
    }
    ApplyUploadedVariantsToSlots(slots, links);
    syncSlotVariantsToPreloaded(data, links);
    if (sent == 0) {
      // Another run uploaded them while this one waited for the host: they are reused.
      return reused(std::move(chosen->images), host, scope, fallbackFor(host));
    }
    feedback.Status = "reuploaded";
    feedback.SelectedHost = host;
    feedback.Reuploaded = true;
    feedback.Message = uploadSuccessMessage(tracker, host, scope, feedback.Warnings, sent);
    descriptionImageHostResolution r;
    r.feedback = feedback;
    r.screenshots = std::move(chosen->images);
    r.usageScope = scope;
    return r;
  }
  // Every attempt has failed or there was none. Both results block, because the tracker requires
  // pictures that it would not get; the wording tells whether an error was seen.
  std::string hosts = attempts.empty() ? "none" : strings::Join(attempts, ", ");
  if (lastErr) {
    return warning(Sprintf("%s could not upload screenshots to an allowed upload host (%s): %v", tracker, hosts, *lastErr),
                   true);
  }
  return warning(Sprintf("%s could not find an allowed screenshot host to upload to (%s).", tracker, hosts), true);
}

}  // namespace

Result<descriptionImageHostResolution> ensureDescriptionImageHostWithDataImpl(
    const Context& ctx, std::string_view tracker, const api::PreparedMetadata& meta, const config::Config& cfg,
    const config::TrackerConfig& trackerCfg, const repoPtr& repo,
    const std::shared_ptr<api::ImageHostingService>& images, const loggerPtr& logger,
    const std::vector<std::string>& preferredHosts, preloadedAssets* data, const imageHostResolutionOptions& opts) {
  // The four empty braces are policy, reuse, feedback and slots, which run fills in.
  hostResolution r{ctx, std::string(tracker), meta, cfg, repo, images, logger, preferredHosts, data, opts, {}, {}, {}, {}};
  POMEX_ASSIGN_OR_RETURN(descriptionImageHostResolution out, r.run(trackerCfg));
  // A blocking result keeps its own message. Without a repository or a source path nothing was
  // resolved, so the minimum is not applied there.
  if (out.blocking || !repo || strings::TrimSpace(meta.SourcePath).empty()) return out;
  // A description with fewer uploaded screenshots than the user asks for must not go out, in
  // the dry run as in the upload: both skip a blocking resolution with its message.
  if (std::optional<std::string> refusal = ScreenshotMinimumRefusal(
          tracker, countUploadedScreenshots(out.screenshots), cfg.ScreenshotHandling.MinSuccessfulUploads)) {
    out.blocking = true;
    out.feedback.Status = "blocked";
    // The earlier message is copied into the warnings before it is replaced below, so the user
    // still sees why there were too few screenshots.
    if (std::string_view before = strings::TrimSpace(out.feedback.Message); !before.empty()) {
      out.feedback.Warnings.push_back({"", std::string(before)});
    }
    out.feedback.Message = *refusal;
    if (logger) logger->Warnf("trackers: %s", out.feedback.Message);
  }
  return out;
}

// A picture counts once if it has at least one of the three URLs. One with only a local path does
// not count, so local files cannot satisfy the minimum.
int64_t countUploadedScreenshots(const std::vector<api::ScreenshotImage>& shots) {
  return static_cast<int64_t>(std::count_if(shots.begin(), shots.end(), [](const api::ScreenshotImage& s) {
    return !strings::TrimSpace(s.ImgURL).empty() || !strings::TrimSpace(s.RawURL).empty() ||
           !strings::TrimSpace(s.WebURL).empty();
  }));
}

namespace {

// Joins the interface to the functions of this namespace. It holds only the options; the preloaded
// data is passed in with each call and may be updated through the pointer that own returns.
class assetResolver final : public DescriptionAssetResolver {
 public:
  explicit assetResolver(imageHostResolutionOptions opts) : opts_(std::move(opts)) {}

  Result<PreloadedAssets> preloadDescriptionAssetData(const Context& ctx, const repoPtr& repo,
                                                      const api::PreparedMetadata& meta) override {
    return preloadDescriptionAssetDataImpl(ctx, repo, meta);
  }
  PreloadedAssets clonePreloadedDescriptionAssetData(const PreloadedAssets& data) override {
    return clonePreloadedDescriptionAssetDataImpl(data);
  }
  Result<descriptionImageHostResolution> ensureDescriptionImageHostWithData(
      const Context& ctx, const std::string& tracker, const repoPtr& repo,
      const std::shared_ptr<api::ImageHostingService>& images, const PreloadedAssets& data,
      const api::PreparedMetadata& meta, const config::Config& cfg, const config::TrackerConfig& trackerCfg,
      const loggerPtr& logger, const std::vector<std::string>& preferredHosts) override {
    return ensureDescriptionImageHostWithDataImpl(ctx, tracker, meta, cfg, trackerCfg, repo, images, logger,
                                                  preferredHosts, own(data), opts_);
  }
  Result<DescriptionAssets> resolveDescriptionAssets(const Context& ctx, const std::string& tracker,
                                                     const repoPtr& repo, const loggerPtr& logger,
                                                     const PreloadedAssets& data,
                                                     const api::PreparedMetadata& meta) override {
    return resolveDescriptionAssetsImpl(ctx, tracker, repo, logger, own(data), meta);
  }
  void applyResolvedDescriptionScreenshots(const Context& ctx, const repoPtr& repo, const PreloadedAssets& data,
                                           DescriptionAssets& assets,
                                           const std::vector<api::ScreenshotImage>& resolved,
                                           const api::PreparedMetadata& meta) override {
    applyResolvedDescriptionScreenshotsImpl(ctx, repo, own(data), &assets, resolved, meta);
  }
  Result<std::vector<ImageUploadTarget>> neededImageUploadTargets(const std::vector<std::string>& trackers,
                                                                  const std::string& forcedHost,
                                                                  const std::map<std::string, bool>* exclude,
                                                                  const api::PreparedMetadata& meta,
                                                                  const config::Config& cfg) override {
    std::set<std::string> excluded;
    if (exclude) {
      // The map holds a flag for each name, so an entry set to false must not be excluded just for
      // being present.
      for (const auto& [id, on] : *exclude)
        if (on) excluded.insert(id);
    }
    // The qualifier is needed: inside the class the plain name finds the member function, which
    // hides the one in the namespace. The same holds for the two methods below.
    return trackers::neededImageUploadTargets(trackers, forcedHost, excluded, meta, cfg);
  }
  // The optional flag and the metadata are part of the interface but do not affect the policy, so
  // they are left unnamed.
  Result<imageHostPolicy> resolveImageHostPolicyForMetadata(const std::string& tracker,
                                                            const std::optional<std::string>& preferredHost,
                                                            const std::optional<bool>&, const config::Config& cfg,
                                                            const config::TrackerConfig& trackerCfg,
                                                            const api::PreparedMetadata&) override {
    return trackers::resolveImageHostPolicyForMetadata(tracker, preferredHost, cfg, trackerCfg);
  }
  std::string usageScopeForHost(const std::string& host) override { return trackers::usageScopeForHost(host); }

 private:
  // Data another resolver made is not ours to read; it counts as none.
  static preloadedAssets* own(const PreloadedAssets& data) { return dynamic_cast<preloadedAssets*>(data.get()); }

  imageHostResolutionOptions opts_;
};

}  // namespace

std::shared_ptr<DescriptionAssetResolver> NewDescriptionAssetResolver(imageHostResolutionOptions opts) {
  return std::make_shared<assetResolver>(std::move(opts));
}

}  // namespace pomex::trackers
