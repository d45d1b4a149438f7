/*
 * Builds the BBCode description for an upload from stored text, release metadata, configured
 * headers and screenshots. BuildDescription first strips old screenshot blocks, NFO blocks and
 * signatures from the stored texts, then collects the parts in output order in a partList, which
 * drops blanks and repeats. The joined text is normalized, rewritten into the tag forms wanted
 * here, and optionally saved to a debug file. Most helpers return an empty string for "nothing to
 * add", and the callers rely on that to leave a part out.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "services/bbcode/clean.h"
#include "services/description/unit3d/unit3d.h"
#include "services/description/unit3d/unit3d_internal.h"
#include "web/url.h"

namespace pomex::services::description::unit3d {

namespace {

// These defaults replace configured values that are zero or negative, so a setting left at 0 still
// gives a usable size.
constexpr int64_t kDefaultLogoSize = 300;
constexpr int64_t kDefaultThumbnailSize = 350;
constexpr int64_t kDefaultScreensPerRow = 2;
constexpr int64_t kDefaultBlurayImageSize = 250;
constexpr mode_t kDescriptionDebugFileMode = 0600;
constexpr std::string_view kSignatureText = "Uploaded by pomex";

// Like the other patterns below, it is a function-local static: compiled once on first use and
// then shared by all calls.
const Regexp& threeLineBreaks() {
  static const Regexp re = Regexp::MustCompile(R"(\n{3,})");
  return re;
}
// Group 1 is the text between the tags. The size is optional, so [img]u[/img] and [img=350]u[/img]
// both yield u.
const Regexp& bbcodeImageContent() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[img(?:=[^\]]*)?\](.*?)\[/img\])");
  return re;
}
const Regexp& emptyCentre() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[center\]\s*\[/center\])");
  return re;
}
const Regexp& alignBlock() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[align=(center|left|right)\](.*?)\[/align\])");
  return re;
}
// Group 2 holds the body; group 1 is the opening tag's name. Callers that look at the content must
// use g[2].
const Regexp& centredBlock() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[(center|align=(?:center|left|right))\](.*?)\[/(center|align)\])");
  return re;
}
const Regexp& imageWidthAttr() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[img\s+width=(\d+)\])");
  return re;
}
// Only a centred spoiler with one of these two titles and a code body matches, so other spoilers
// in the text survive.
const Regexp& nfoBlock() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:center|align=center)\]\s*\[spoiler=(?:Scene|FraMeSToR) NFO:\]\[code\].*?\[/code\]\[/spoiler\]\s*\[/(?:center|align)\])");
  return re;
}
// Matches the right-aligned link shape that BuildDescription appends as its default signature, in
// both the [right] and [align=right] spellings.
const Regexp& ownSignature() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:right|align=right)\]\s*\[url=https?://github\.com/(?:pomex-app|pomex-project)/pomex[^\]]*\].*?\[/url\]\s*\[/(?:right|align)\])");
  return re;
}
std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// The first non-blank of ImgURL, RawURL and WebURL wins. The result also serves as the image's
// identity when duplicates are filtered.
std::string pickScreenshotURL(const api::ScreenshotImage& img) {
  for (const std::string* u : {&img.ImgURL, &img.RawURL, &img.WebURL}) {
    if (!strings::TrimSpace(*u).empty()) return trimmed(*u);
  }
  return "";
}

// A clickable thumbnail needs both the page address and the raw image. With either one blank it
// falls back to a plain image from whichever URL exists, and to an empty string when there is
// none.
std::string buildScreenshotTag(int64_t width, const api::ScreenshotImage& img) {
  std::string web = trimmed(img.WebURL), raw = trimmed(img.RawURL);
  if (!web.empty() && !raw.empty()) return Sprintf("[url=%s][img=%d]%s[/img][/url]", web, width, raw);
  std::string url = pickScreenshotURL(img);
  if (url.empty()) return "";
  return Sprintf("[img=%d]%s[/img]", width, url);
}

// Accepts a whole number with an optional sign; anything else, including zero and negatives, gives
// the default of 2. So "3" and "+3" give 3, while "3x", "-" and "-4" give 2.
int64_t parseScreensPerRow(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  // At most 18 characters means at most 18 digits, which fit in an int64_t, so the multiplication
  // below cannot overflow.
  if (t.empty() || t.size() > 18) return kDefaultScreensPerRow;
  int64_t n = 0;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return kDefaultScreensPerRow;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return kDefaultScreensPerRow;
    n = n * 10 + (t[i] - '0');
  }
  if (t[0] == '-') n = -n;
  return n > 0 ? n : kDefaultScreensPerRow;
}

// Lays the images out in rows, one row per line, inside a single centred block. Five usable images
// at two per row give lines of two, two and one. Images without a URL take no place in a row, and
// if none is usable the result is empty rather than an empty block.
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& images, int64_t thumb, int64_t perRow) {
  // A row is closed only when its size equals perRow, so a value below 1 would never match and all
  // images would land on one line.
  if (perRow < 1) perRow = kDefaultScreensPerRow;
  if (thumb < 1) thumb = kDefaultThumbnailSize;
  std::vector<std::string> lines, row;
  for (const auto& img : images) {
    std::string tag = buildScreenshotTag(thumb, img);
    if (tag.empty()) continue;
    row.push_back(std::move(tag));
    if (static_cast<int64_t>(row.size()) == perRow) {
      lines.push_back(strings::Join(row, " "));
      row.clear();
    }
  }
  // The last row may be shorter than the others and has not been flushed by the loop.
  if (!row.empty()) lines.push_back(strings::Join(row, " "));
  if (lines.empty()) return "";
  return "[center]\n" + strings::Join(lines, "\n") + "\n[/center]";
}

std::vector<std::string> extractBBCodeImageURLs(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& g : bbcodeImageContent().FindAllStringSubmatch(text, -1)) {
    std::string u = trimmed(g[1]);
    if (!u.empty()) out.push_back(std::move(u));
  }
  return out;
}

// Counts tags even when their content is blank, unlike extractBBCodeImageURLs. The number is used
// only in trace messages.
int64_t countBBCodeImages(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return 0;
  return static_cast<int64_t>(bbcodeImageContent().FindAllStringIndex(t, -1).size());
}

// Drops screenshots whose URL already appears in the text or among the menu images. The comparison
// is exact on trimmed URLs, so a different case or query string counts as another image.
std::vector<api::ScreenshotImage> filterScreenshotDuplicates(const std::vector<api::ScreenshotImage>& shots,
                                                             std::string_view text,
                                                             const std::vector<api::ScreenshotImage>& menu) {
  if (shots.empty()) return shots;
  std::set<std::string> shown;
  for (auto& u : extractBBCodeImageURLs(text)) shown.insert(std::move(u));
  for (const auto& m : menu) {
    std::string u = pickScreenshotURL(m);
    if (!u.empty()) shown.insert(std::move(u));
  }
  // With nothing to compare against, the list goes back unchanged, even entries without a URL; the
  // loop below would drop those.
  if (shown.empty()) return shots;
  std::vector<api::ScreenshotImage> out;
  for (const auto& s : shots) {
    std::string u = pickScreenshotURL(s);
    if (!u.empty() && !shown.contains(u)) out.push_back(s);
  }
  return out;
}

// Trims the ends and allows at most one blank line in a row: "a\n\n\n\nb" becomes "a\n\nb".
std::string normalizeDescription(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  return trimmed(threeLineBreaks().ReplaceAllLiteralString(t, "\n\n"));
}

std::string stripUnit3DSignature(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  std::string s = bbcode::stripForeignSignatures(t);
  // Removing a signature can leave its [center] wrapper behind with nothing in it, so empty ones
  // are cleared afterwards.
  s = emptyCentre().ReplaceAllLiteralString(s, "");
  s = ownSignature().ReplaceAllLiteralString(s, "");
  return trimmed(s);
}

// True only if the block holds images and nothing else. Any other text beside them keeps the
// block, and so does a set of images judged to be poster-like, since that is artwork rather than
// screenshots.
bool isUnit3DScreenshotBlock(std::string_view content) {
  auto images = extractUnit3DImages(content);
  if (images.empty() || isPosterLikeTopBlock(images)) return false;
  std::string rest = linkedImagePattern().ReplaceAllLiteralString(content, "");
  rest = imagePattern().ReplaceAllLiteralString(rest, "");
  return strings::TrimSpace(rest).empty();
}

std::string stripUnit3DScreenshotBlocks(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  // The callback receives only the matched text, so the pattern runs again on it to get the body.
  // Returning the block itself leaves it as it was.
  std::string s = centredBlock().ReplaceAllStringFunc(t, [](std::string_view block) {
    auto g = centredBlock().FindStringSubmatch(block);
    return isUnit3DScreenshotBlock(g[2]) ? std::string() : std::string(block);
  });
  return normalizeDescription(s);
}

std::string stripUnit3DNFOBlocks(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  return normalizeDescription(nfoBlock().ReplaceAllLiteralString(t, ""));
}

// Percent-encodes square brackets so that inserted text cannot open or close a BBCode tag.
std::string escapeBBCode(std::string_view s) {
  return strings::ReplaceAll(strings::ReplaceAll(s, "[", "%5B"), "]", "%5D");
}

// Returns an empty string unless the text parses as an http or https URL with a host, so relative
// paths and other schemes are left out. Brackets are escaped last, on the rebuilt URL.
std::string sanitizeDescriptionURL(std::string_view raw) {
  std::string_view t = strings::TrimSpace(raw);
  if (t.empty()) return "";
  auto u = web::ParseURL(t);
  if (!u || strings::TrimSpace(u->host).empty()) return "";
  std::string scheme = strings::ToLower(strings::TrimSpace(u->scheme));
  if (scheme != "http" && scheme != "https") return "";
  return escapeBBCode(u->String());
}

std::string finalizeUnit3DDescription(std::string_view text) {
  if (strings::TrimSpace(text).empty()) return "";
  // The opening tag is replaced without its closing bracket so that a title survives: [hide=Log]
  // becomes [spoiler=Log].
  std::string s = strings::ReplaceAll(strings::ReplaceAll(text, "[hide", "[spoiler"), "[/hide]", "[/spoiler]");
  // The closing tag has to change together with the opening one, so the whole block is rebuilt:
  // [align=right]x[/align] becomes [right]x[/right].
  s = alignBlock().ReplaceAllStringFunc(s, [](std::string_view block) {
    auto g = alignBlock().FindStringSubmatch(block);
    std::string name = strings::ToLower(strings::TrimSpace(g[1]));
    if (name == "left") name = "center";
    return "[" + name + "]" + g[2] + "[/" + name + "]";
  });
  // [img width=350] becomes [img=350], the size form used for the generated images.
  s = imageWidthAttr().ReplaceAllString(s, "[img=${1}]");
  // Only the tags go; the text between them stays. This comes before the line breaks are
  // collapsed, because a tag that stood alone on a line leaves an empty line.
  for (const char* tag : {"[user]", "[/user]", "[hr]", "[/hr]", "[ul]", "[/ul]", "[ol]", "[/ol]"}) {
    s = strings::ReplaceAll(s, tag, "");
  }
  s = threeLineBreaks().ReplaceAllLiteralString(s, "\n\n");
  return normalizeDescription(s);
}

bool discTypeIs(const api::PreparedMetadata& meta, std::string_view type) {
  return strings::EqualFold(strings::TrimSpace(meta.DiscType), type);
}

// The description parts, skipping blanks and repeats (by trimmed, lower-cased text).
class partList {
 public:
  explicit partList(api::Logger& log) : log_(log) {}
  void add(std::string_view label, std::string_view text) {
    std::string t = trimmed(text);
    if (t.empty()) return;
    std::string key = strings::ToLower(t);
    // The first occurrence wins, so the order of add() calls decides which copy stays. The
    // lower-cased key is only for comparing; the part keeps its own spelling.
    if (!keys_.insert(key).second) {
      log_.Debugf("trackers: unit3d desc skipped duplicate part=%s", label);
      return;
    }
    parts_.push_back(std::move(t));
  }
  std::string joined() const { return strings::Join(parts_, "\n\n"); }

 private:
  api::Logger& log_;
  std::set<std::string> keys_;
  std::vector<std::string> parts_;
};

}  // namespace

// Needs tone mapping switched on, at least one screenshot, and an HDR field containing "HDR" or
// "DV" in any case, such as "hdr10+".
bool ShouldIncludeTonemappedHeader(const std::vector<api::ScreenshotImage>& screenshots,
                                   const api::PreparedMetadata& meta, const config::Config& cfg) {
  if (!cfg.ScreenshotHandling.ToneMap || screenshots.empty()) return false;
  std::string hdr = strings::ToUpper(strings::TrimSpace(meta.HDR));
  return strings::Contains(hdr, "HDR") || strings::Contains(hdr, "DV");
}

// An empty URL means no logo. The Logo field takes precedence over TMDBLogo, which is used only
// when the first is blank.
std::pair<std::string, int64_t> ResolveLogo(const api::PreparedMetadata& meta, const config::Config& cfg) {
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (!cfg.Description.AddLogo || !tmdb) return {"", 0};
  std::string url = trimmed(tmdb->Logo);
  if (url.empty()) url = trimmed(tmdb->TMDBLogo);
  if (url.empty()) return {"", 0};
  int64_t size = cfg.Description.LogoSize > 0 ? cfg.Description.LogoSize : kDefaultLogoSize;
  return {url, size};
}

std::string EpisodeOverviewBlock(const api::PreparedMetadata& meta, const config::Config& cfg) {
  std::string overview = trimmed(meta.EpisodeOverview);
  if (!cfg.Description.EpisodeOverview || overview.empty()) return "";
  return "[center]" + escapeBBCode(meta.EpisodeOverview) + "[/center]";
}

// Applies only to BDMV and DVD discs with a selected release among the candidates. The link and
// the covers depend on separate settings, so either can appear alone; URLs that fail the check are
// skipped one by one.
std::string BlurayBlock(const api::PreparedMetadata& meta, const config::Config& cfg) {
  if (!discTypeIs(meta, "BDMV") && !discTypeIs(meta, "DVD")) return "";
  const auto& bluray = meta.ExternalMetadata.Bluray;
  if (!bluray) return "";
  const api::BlurayReleaseCandidate* c = bluray->CandidateByID(bluray->SelectedReleaseID);
  if (!c) return "";
  std::vector<std::string> lines;
  if (cfg.Description.AddBlurayLink) {
    std::string url = sanitizeDescriptionURL(c->URL);
    if (!url.empty()) lines.push_back("[center]" + url + "[/center]");
  }
  if (cfg.Description.UseBlurayImages && !c->CoverImages.empty()) {
    int64_t size = cfg.Description.BlurayImageSize > 0 ? cfg.Description.BlurayImageSize : kDefaultBlurayImageSize;
    std::vector<std::string> tags;
    for (const auto& img : c->CoverImages) {
      std::string url = sanitizeDescriptionURL(img.URL);
      if (!url.empty()) tags.push_back(Sprintf("[img=%d]%s[/img]", size, url));
    }
    if (!tags.empty()) lines.push_back("[center]" + strings::Join(tags, " ") + "[/center]");
  }
  return strings::Join(lines, "\n");
}

std::string DVDVOBDarodIrarBlock(const api::PreparedMetadata& meta) {
  std::string text = trimmed(meta.DVDVOBDarodIrarText);
  if (!discTypeIs(meta, "DVD") || text.empty()) return "";
  return "[spoiler=VOB DarodIrar][code]" + text + "[/code][/spoiler]";
}

// Can be called repeatedly: a description that already contains the block comes back trimmed but
// otherwise unchanged. The second test also recognizes a block whose spacing around the text
// differs, by looking for the opening tags and the text separately.
std::string AppendDVDVOBDarodIrarBlock(std::string_view description, const api::PreparedMetadata& meta) {
  std::string desc = trimmed(description);
  std::string block = DVDVOBDarodIrarBlock(meta);
  if (block.empty()) return desc;
  if (desc.empty()) return block;
  if (strings::Contains(desc, block) || (strings::Contains(desc, "[spoiler=VOB DarodIrar][code]") &&
                                         strings::Contains(desc, trimmed(meta.DVDVOBDarodIrarText)))) {
    return desc;
  }
  return normalizeDescription(desc + "\n\n" + block);
}

// Best effort: the caller gets no error, and a missing path or folder ends it silently. An earlier
// file for the same tracker and release is overwritten. A null logger only suppresses the message,
// not the write.
void SaveDescriptionDebug(std::string_view tracker, std::string_view dbPath, std::string_view description,
                          const std::shared_ptr<api::Logger>& logger, const api::PreparedMetadata& meta) {
  if (strings::TrimSpace(dbPath).empty()) return;
  auto tmp = paths::Subdir(dbPath, "tmp");
  if (!tmp) return;
  auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!folder) return;
  std::string path = (std::filesystem::path(folder->Path) / ("[" + std::string(tracker) + "]DESCRIPTION.txt")).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  bool ok = static_cast<bool>(out);
  if (ok) {
    out.write(description.data(), static_cast<std::streamsize>(description.size()));
    // Closing before the check flushes the buffer, so a failed final write is also noticed.
    out.close();
    ok = static_cast<bool>(out) && ::chmod(path.c_str(), kDescriptionDebugFileMode) == 0;
  }
  if (!logger) return;
  if (!ok) {
    logger->Warnf("trackers: %s description debug save: %v", tracker, Errorf("write %s", path));
  } else {
    logger->Debugf("trackers: %s description saved %s", tracker, path);
  }
}

Result<std::string> BuildDescription(const Context& ctx, const std::shared_ptr<api::Logger>& logger,
                                     std::string_view keep, const api::PreparedMetadata& meta,
                                     const config::Config& cfg, const std::vector<api::ScreenshotImage>& menuImages,
                                     const std::vector<api::ScreenshotImage>& screenshots) {
  // Cancellation is checked only here; once past this point the build runs to its end.
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  api::NopLogger nop;
  api::Logger& log = logger ? *logger : static_cast<api::Logger&>(nop);
  const auto& d = cfg.Description;

  std::string tmpl(meta.DescriptionTemplate), kept(keep);
  // Old screenshot blocks are removed only when new screenshots will take their place; otherwise
  // the stored ones would be lost.
  if (!screenshots.empty()) {
    tmpl = stripUnit3DScreenshotBlocks(tmpl);
    kept = stripUnit3DScreenshotBlocks(kept);
  }
  tmpl = stripUnit3DNFOBlocks(tmpl);
  kept = stripUnit3DNFOBlocks(kept);

  // From here on, the order of add() calls is the order in the description. If the template and
  // the kept text are equal, the template's copy stays. Trace lines report what was offered, even
  // when partList drops it as a repeat.
  partList parts(log);
  std::string t = stripUnit3DSignature(tmpl);
  parts.add("template", t);
  log.Tracef("trackers: unit3d desc part=template len=%d", static_cast<int64_t>(t.size()));
  std::string k = stripUnit3DSignature(kept);
  parts.add("kept", k);
  log.Tracef("trackers: unit3d desc part=kept len=%d imgs=%d", static_cast<int64_t>(k.size()), countBBCodeImages(k));
  std::string header = trimmed(d.CustomDescriptionHeader);
  parts.add("custom_header", header);
  log.Tracef("trackers: unit3d desc part=custom_header len=%d", static_cast<int64_t>(header.size()));
  if (auto [logo, size] = ResolveLogo(meta, cfg); !logo.empty()) {
    parts.add("logo", Sprintf("[center][img=%d]%s[/img][/center]", size, logo));
    log.Tracef("trackers: unit3d desc part=logo size=%d", size);
  }
  if (std::string ep = EpisodeOverviewBlock(meta, cfg); !ep.empty()) {
    parts.add("episode_overview", ep);
    log.Tracef("trackers: unit3d desc part=episode_overview len=%d", static_cast<int64_t>(ep.size()));
  }
  if (std::string b = BlurayBlock(meta, cfg); !b.empty()) {
    parts.add("bluray", b);
    log.Tracef("trackers: unit3d desc part=bluray");
  }
  if (std::string v = DVDVOBDarodIrarBlock(meta); !v.empty()) {
    parts.add("dvd_vob_darodirar", v);
    log.Tracef("trackers: unit3d desc part=dvd_vob_darodirar");
  }
  std::string tone = trimmed(d.TonemappedHeader);
  if (!tone.empty() && ShouldIncludeTonemappedHeader(screenshots, meta, cfg)) {
    parts.add("tonemap_header", tone);
    log.Tracef("trackers: unit3d desc part=tonemap_header len=%d", static_cast<int64_t>(tone.size()));
  }
  int64_t perRow = parseScreensPerRow(d.ScreensPerRow);
  if (!menuImages.empty()) {
    parts.add("menu_header", trimmed(d.DiscMenuHeader));
    std::string menu = buildScreenshotSection(menuImages, d.ThumbnailSize, perRow);
    if (!menu.empty()) {
      parts.add("menu_images", menu);
      log.Tracef("trackers: unit3d desc part=menu_images count=%d", static_cast<int64_t>(menuImages.size()));
    }
  }
  log.Tracef("trackers: unit3d desc part=darodirar skipped (sent via API)");
  // Whole screenshot blocks are already gone from the kept text, so this catches images that
  // remained there, for example inside a paragraph, and those shown as menu images.
  auto filtered = filterScreenshotDuplicates(screenshots, kept, menuImages);
  log.Tracef("trackers: unit3d desc screenshots total=%d filtered=%d", static_cast<int64_t>(screenshots.size()),
             static_cast<int64_t>(filtered.size()));
  std::string section = buildScreenshotSection(filtered, d.ThumbnailSize, perRow);
  std::string shotHeader = trimmed(d.ScreenshotHeader);
  // The section is built first so that its header is not added above nothing when every screenshot
  // was filtered out.
  if (!shotHeader.empty() && !section.empty()) {
    parts.add("screenshot_header", shotHeader);
    log.Tracef("trackers: unit3d desc part=screenshot_header len=%d", static_cast<int64_t>(shotHeader.size()));
  }
  if (!section.empty()) {
    parts.add("screenshots", section);
    log.Tracef("trackers: unit3d desc part=screenshots count=%d", countBBCodeImages(section));
  }
  std::string signature = trimmed(d.CustomSignature);
  if (!signature.empty()) {
    parts.add("custom_signature", signature);
    log.Tracef("trackers: unit3d desc part=custom_signature len=%d", static_cast<int64_t>(signature.size()));
  } else {
    // The default signature is used only when no custom one is configured, so the description
    // carries one or the other.
    parts.add("signature", Sprintf("[right][url=%s][size=4]%s[/size][/url][/right]", kProjectPageURL, kSignatureText));
    log.Tracef("trackers: unit3d desc part=signature");
  }
  std::string result = finalizeUnit3DDescription(normalizeDescription(parts.joined()));
  // Finalizing can empty the text, for instance when the only part is a custom signature of
  // "[hr]". That is a successful empty result, and no debug file is written for it.
  if (strings::TrimSpace(result).empty()) return std::string();
  if (meta.Options.Debug) SaveDescriptionDebug("unit3d", cfg.MainSettings.DBPath, result, logger, meta);
  return result;
}

}  // namespace pomex::services::description::unit3d
