/*
 * Builds a BBCode description by collecting optional parts in a fixed order, dropping the blank
 * ones and joining the rest with an empty line. The base text passes through a chain of
 * replacements on one string, in which some steps rely on tags that later steps remove. The disc
 * part is the one that reads from disk, so apart from a cancelled context it is the one source of
 * errors. The compiled patterns are shared by all calls and are read-only.
 */
#include "services/description/hdb/builder.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"

namespace pomex::services::description::hdb {

namespace {

// Summary files are a few kilobytes; a larger file is not one.
constexpr size_t kMaxSummaryBytes = size_t{16} << 20;

// Returns an owned copy, so the result can be edited and kept after the argument has gone.
std::string hdbTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// The rewrite patterns, compiled once.
struct patterns {
  // The address must end right after the project name, so links to deeper pages do not match. The
  // lazy middle may run over several lines.
  Regexp ownSignature = Regexp::MustCompile(
      R"((?is)\[(?:right|align=right)\]\s*\[url=https?://github\.com/(?:pomex-app|pomex-project)/pomex\].*?\[/url\]\s*\[/(?:right|align)\])");
  Regexp linkedImage = Regexp::MustCompile(
      R"((?is)\[url=(https?://[^\]]+)\]\s*\[img(?:[^\]]*)?\](https?://[^\[]+?)\[/img\]\s*\[/url\])");
  // The optional part takes in both a plain [img] and one with a size, such as [img=300].
  Regexp bareImage = Regexp::MustCompile(R"((?is)\[img(?:[^\]]*)?\](https?://[^\[]+?)\[/img\])");
  Regexp emptyCentre = Regexp::MustCompile(R"((?is)\[(?:center|align=center)\]\s*\[/(?:center|align)\])");
  // The group keeps the equals sign with the title, so "=Notes" can be copied behind the new tag
  // name, and an untitled spoiler copies nothing.
  Regexp spoilerOpen = Regexp::MustCompile(R"((?i)\[spoiler([^\]]*)\])");
  // The body uses [\s\S] because this pattern lacks the s flag, under which a dot would also match
  // line feeds.
  Regexp comparison = Regexp::MustCompile(R"((?i)\[comparison=([^\]]+)\]([\s\S]*?)\[/comparison\])");
  Regexp comparisonImage = Regexp::MustCompile(R"((?i)(https?://[^\s\]]+\.(?:png|jpg|jpeg|webp)))");
  Regexp sizedImage = Regexp::MustCompile(R"((?i)\[img=\d+\])");
  Regexp sizeTags = Regexp::MustCompile(R"((?i)\[/size\]|\[size=\d+\])");
  Regexp manyLineFeeds = Regexp::MustCompile(R"(\n{3,})");
};

const patterns& re() {
  // Built on the first call; the language makes that first initialisation thread-safe.
  static const patterns p;
  return p;
}

// A comparison block as centred rows of linked images, one row per set of labels.
std::string convertComparisonToCentered(std::string_view block) {
  // Entry 0 is the whole match, so labels and body are entries 1 and 2. Without a match the block
  // goes back as it came.
  std::vector<std::string> m = re().comparison.FindStringSubmatch(block);
  if (m.size() < 3) return std::string(block);
  std::vector<std::string> labels = splitCSV(m[1]);
  std::vector<std::string> urls = re().comparisonImage.FindAllString(hdbTrim(m[2]), -1);
  // An unusable block is returned unchanged so its text is not lost. The check also guards the row
  // loop, whose step is the number of labels: a step of zero would never end.
  if (labels.empty() || urls.empty()) return std::string(block);
  std::vector<std::string> cells;
  for (const std::string& u : urls)
    if (!hdbTrim(u).empty()) cells.push_back("[url=" + u + "][img]" + u + "[/img][/url]");
  std::vector<std::string> rows;
  // Only full rows are built. With two labels and five images, rows start at 0 and 2; at 4 the sum
  // 6 exceeds 5, so the fifth image is left out.
  for (size_t i = 0; i + labels.size() <= cells.size(); i += labels.size()) {
    std::string row;
    for (size_t j = 0; j < labels.size(); ++j) row += cells[i + j];
    rows.push_back(std::move(row));
  }
  return "[center]" + strings::Join(labels, " | ") + "\n" + strings::Join(rows, "\n") + "[/center]";
}

}  // namespace

// Empty pieces are dropped, so "Source, , Encode" gives two entries. The comparison rows rely on
// this, as the count of labels sets the row width.
std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& piece : strings::Split(text, ","))
    if (std::string t = hdbTrim(piece); !t.empty()) out.push_back(std::move(t));
  return out;
}

std::string normalize(std::string_view text) {
  std::string t = hdbTrim(text);
  if (t.empty()) return "";
  return hdbTrim(re().manyLineFeeds.ReplaceAllLiteralString(t, "\n\n"));
}

// Literal replacements are case-sensitive while the patterns ignore case, so [USER] stays but
// [SPOILER] is rewritten.
std::string transformBaseDescription(std::string_view text, bool removeImages) {
  std::string t = hdbTrim(text);
  if (t.empty()) return "";
  // Has to run first: the pattern needs the [right] or [align=right] wrapper, which the tag loops
  // below strip.
  t = re().ownSignature.ReplaceAllLiteralString(t, "");
  if (removeImages) {
    // Linked images go before bare ones. The other way round, the inner image would vanish and
    // leave an empty link behind.
    t = re().linkedImage.ReplaceAllLiteralString(t, "");
    t = re().bareImage.ReplaceAllLiteralString(t, "");
    // Taking the images out can leave centre tags around nothing; those pairs are cleared here.
    t = re().emptyCentre.ReplaceAllLiteralString(t, "");
  }
  t = strings::ReplaceAll(t, "[code]", "[font=monospace]");
  t = strings::ReplaceAll(t, "[/code]", "[/font]");
  // Only the tags go; the text between them stays.
  for (std::string_view tag : {"user", "left", "right", "sup", "sub", "alert", "note", "hr", "ul", "ol"}) {
    t = strings::ReplaceAll(t, "[" + std::string(tag) + "]", "");
    t = strings::ReplaceAll(t, "[/" + std::string(tag) + "]", "");
  }
  for (std::string_view tag : {"[align=left]", "[align=right]", "[/align]"}) t = strings::ReplaceAll(t, tag, "");
  for (std::string_view h : {"h1", "h2", "h3"}) {
    t = strings::ReplaceAll(t, "[" + std::string(h) + "]", "[u][b]");
    t = strings::ReplaceAll(t, "[/" + std::string(h) + "]", "[/b][/u]");
  }
  t = strings::ReplaceAll(t, "[*]", "* ");
  // Uses the expanding replacement, not the literal one, so that $1 carries the title over:
  // [spoiler=Notes] becomes [hide=Notes].
  t = re().spoilerOpen.ReplaceAllString(t, "[hide$1]");
  t = strings::ReplaceAll(t, "[/spoiler]", "[/hide]");
  // The callback receives the whole block, so the converter matches it again to get at its groups.
  t = re().comparison.ReplaceAllStringFunc(t, [](std::string_view block) { return convertComparisonToCentered(block); });
  t = re().sizedImage.ReplaceAllLiteralString(t, "[img]");
  t = re().sizeTags.ReplaceAllLiteralString(t, "");
  return normalize(t);
}

// A limit of zero or less means all images. The limit counts list entries, so an entry skipped for
// lack of an address still uses up a place.
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& images, int64_t limit) {
  if (images.empty()) return "";
  size_t n = images.size();
  // Without the test for a positive limit, 0 would cut the list to nothing instead of meaning no
  // limit.
  if (limit > 0 && static_cast<size_t>(limit) < n) n = static_cast<size_t>(limit);
  std::string out = "[center]";
  for (size_t i = 0; i < n; ++i) {
    std::string address = hdbTrim(images[i].ImgURL);
    if (address.empty()) address = hdbTrim(images[i].RawURL);
    if (address.empty()) continue;
    std::string web = hdbTrim(images[i].WebURL);
    // With no web page to point to, the image is written without a link.
    out += web.empty() ? "[img]" + address + "[/img]" : "[url=" + web + "][img]" + address + "[/img][/url]";
  }
  return out + "[/center]";
}

Result<std::string> buildDiscSection(std::string_view dbPath, const api::PreparedMetadata& meta) {
  // VOB text wins over everything else and does not depend on the disc type.
  if (std::string vob = hdbTrim(meta.DVDVOBDarodIrarText); !vob.empty()) return "[quote=VOB DarodIrar]" + vob + "[/quote]";
  // Nothing to report is an empty string, not an error, so the caller simply skips the part.
  if (!strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") || hdbTrim(dbPath).empty()) return std::string();
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return Unexpected(Errorf("description: %w", tmp.error()));
  auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("description: %w", folder.error()));
  std::string path = paths::BDMVSummaryPath(folder->Path, paths::PrimaryBDMVPlaylist(meta));
  if (path.empty()) return std::string();
  std::error_code ec;
  // The error_code form does not throw; a failed check returns false and is treated as a missing
  // file. A failure in the read below is passed on as an error.
  if (!std::filesystem::exists(path, ec)) return std::string();
  auto data = files::ReadFile(path, kMaxSummaryBytes);
  if (!data) return Unexpected(Errorf("description: HDB read DarodIrar file: %w", data.error()));
  if (hdbTrim(*data).empty()) return std::string();
  return "[quote]" + *data + "[/quote]";
}

Result<std::string> BuildDescription(const Context& ctx, std::string_view base,
                                     const std::vector<api::ScreenshotImage>& menuImages,
                                     const api::PreparedMetadata& meta, const config::Config& cfg,
                                     const std::vector<api::ScreenshotImage>& screenshots) {
  // Cancellation is looked at once, before any work; the steps below do not check again.
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  std::vector<std::string> parts;
  // Blank parts must not enter the list, or the join would put separators around nothing.
  auto add = [&parts](std::string part) {
    if (!hdbTrim(part).empty()) parts.push_back(std::move(part));
  };
  const std::string service = hdbTrim(meta.Service);
  // The source line stands in for a missing base text: it needs a web-dl type in any letter case,
  // a service name and a blank base.
  if (strings::EqualFold(strings::TrimSpace(meta.Type), "WEBDL") && !service.empty() && hdbTrim(base).empty())
    add(Sprintf("[center][quote]This release is sourced from %s[/quote][/center]", service));
  POMEX_ASSIGN_OR_RETURN(std::string disc, buildDiscSection(cfg.MainSettings.DBPath, meta));
  add(std::move(disc));
  // Any menu image or screenshot supplied by the caller removes the images already in the base
  // text.
  add(transformBaseDescription(base, !menuImages.empty() || !screenshots.empty()));
  if (!menuImages.empty()) {
    // The header is added only when menu images follow it; their section has no limit.
    add(hdbTrim(cfg.Description.DiscMenuHeader));
    add(buildScreenshotSection(menuImages, 0));
  }
  add(buildScreenshotSection(screenshots, meta.Options.Screens));
  add(hdbTrim(cfg.Description.CustomSignature));
  // Parts may bring their own blank lines, so runs of line feeds are cut again after joining.
  return normalize(strings::Join(parts, "\n\n"));
}

}  // namespace pomex::services::description::hdb
