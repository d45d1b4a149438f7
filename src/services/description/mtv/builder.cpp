/*
 * Puts together a BBCode description from report text, disc text, a tone-mapping header,
 * screenshots and cleaned notes, in that order. Reports are read from disk first, and a read
 * failure ends the build, while a missing or empty file just drops its section. For a Blu-ray the
 * summary in the release working folder is preferred to the ordinary report. The notes pass
 * through a fixed series of removals before they are wrapped, and empty sections never reach the
 * final join.
 */
#include <filesystem>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "services/description/mtv/mtv.h"

namespace pomex::services::description::mtv {

namespace {

// Matches the tags alone, so the quoted text itself stays in the notes.
const Regexp& quoteTag() {
  static const Regexp re = Regexp::MustCompile(R"((?i)\[/?quote\])");
  return re;
}

const Regexp& newlineRun() {
  static const Regexp re = Regexp::MustCompile("\n{3,}");
  return re;
}

const Regexp& nfoSpoiler() {
  // Takes the whole block, content included, together with a centre wrapper if there is one. Only
  // the two listed titles match, so other spoilers in the notes are kept.
  static const Regexp re = Regexp::MustCompile(
      R"((?is)(?:\[(?:center|align=center)\]\s*)?\[(?:spoiler|hide)=(?:Scene|FraMeSToR) NFO:\](?:\[(?:code|pre)\])?.*?(?:\[/(?:code|pre)\])?\[/(?:spoiler|hide)\](?:\s*\[/(?:center|align)\])?)");
  return re;
}

const Regexp& linkedImage() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[url=[^\]]+\]\s*\[img(?:[^\]]*)?\][^\[]+\[/img\]\s*\[/url\])");
  return re;
}

const Regexp& bareImage() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[img(?:[^\]]*)?\][^\[]+\[/img\])");
  return re;
}

// The program's own signature block, under either owner of its project page.
const Regexp& signature() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:right|align=right)\]\s*\[url=https://github\.com/(?:pomex-app|pomex-project)/pomex\].*?\[/url\]\s*\[/(?:right|align)\])");
  return re;
}

const Regexp& emptyAlignment() {
  // The opening and closing names are not compared, so [center] closed by [/align] counts too,
  // with nothing but whitespace between them.
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:center|right|left|align=(?:center|right|left))\]\s*\[/(?:center|right|left|align)\])");
  return re;
}

// Report files are never read past this.
constexpr size_t kMaxReportBytes = size_t{64} << 20;

std::string darodirar(std::string_view text) { return "[darodirar]" + std::string(text) + "[/darodirar]"; }

// The file's trimmed text; "" for a blank path or a missing file.
Result<std::string> readReport(std::string_view path) {
  const auto p = strings::TrimSpace(path);
  if (p.empty()) return std::string();
  auto data = files::ReadFile(std::filesystem::path(std::string(p)), kMaxReportBytes);
  if (!data) {
    // Only a missing file is taken as no report; other failures, such as a path that is a folder,
    // go back to the caller.
    if (errors::Is(data.error(), files::ErrNotExist)) return std::string();
    return Unexpected(data.error());
  }
  // Copied because the trimmed text must outlive the local file data.
  return std::string(strings::TrimSpace(*data));
}

// The Blu-ray summary of the first selected playlist in the release working folder, or "".
Result<std::string> resolveBDInfoPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (strings::TrimSpace(dbPath).empty()) return std::string();
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return Unexpected(Errorf("description: %w", tmp.error()));
  auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("description: %w", folder.error()));
  std::string path = paths::BDMVSummaryPath(folder->Path, paths::PrimaryBDMVPlaylist(meta));
  if (path.empty()) return std::string();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  // A summary that is not there is normal and gives an empty path. Other failures, such as a
  // folder that may not be searched, are reported instead of being mistaken for absence.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Unexpected(Errorf("description: MTV stat BDInfo summary: %w", errors::New(ec.message())));
  }
  return std::string();
}

}  // namespace

// Shortens runs of three or more line feeds to two, which leaves a single empty line.
std::string normalize(std::string_view text) {
  const auto trimmed = strings::TrimSpace(text);
  if (trimmed.empty()) return "";
  return std::string(strings::TrimSpace(newlineRun().ReplaceAllLiteralString(trimmed, "\n\n")));
}

std::string sanitizeNotes(std::string_view notes) {
  // Quote tags go first, so a centred but empty quote is already a bare pair when the alignment
  // step looks for it.
  std::string out = quoteTag().ReplaceAllLiteralString(notes, "");
  // The order matters: linked images precede bare ones, which would otherwise leave empty link
  // tags, and empty alignment pairs come last because the earlier removals create them. For
  // example, a centred image first becomes an empty centre pair and then nothing.
  for (const Regexp* re : {&nfoSpoiler(), &linkedImage(), &bareImage(), &signature(), &emptyAlignment()}) {
    out = re->ReplaceAllLiteralString(out, "");
  }
  return normalize(out);
}

std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& screenshots) {
  std::string out;
  for (const auto& s : screenshots) {
    std::string image(strings::TrimSpace(s.ImgURL));
    // The raw address stands in for a missing display address; with neither, the entry is skipped.
    if (image.empty()) image = std::string(strings::TrimSpace(s.RawURL));
    if (image.empty()) continue;
    // The link leads to the raw image when there is one, otherwise to the image shown, so the url
    // tag is never empty.
    std::string link(strings::TrimSpace(s.RawURL));
    if (link.empty()) link = image;
    out += "[url=" + link + "][img=250]" + image + "[/img][/url]";
  }
  return out;
}

bool shouldIncludeTonemappedHeader(const std::vector<api::ScreenshotImage>& screenshots,
                                   const api::PreparedMetadata& meta, const config::Config& cfg) {
  // Without screenshots the header would describe nothing, so the list is checked as well as the
  // setting.
  if (!cfg.ScreenshotHandling.ToneMap || screenshots.empty()) return false;
  const std::string hdr = strings::ToUpper(strings::TrimSpace(meta.HDR));
  // A substring test on upper-cased text: "HDR10+" and "dv hdr" pass, while "HLG" does not.
  return strings::Contains(hdr, "HDR") || strings::Contains(hdr, "DV");
}

Result<std::string> buildDarodIrarBlock(std::string_view dbPath, const api::PreparedMetadata& meta) {
  // A Blu-ray with no summary file, or an empty one, falls through to the ordinary report below. A
  // failed read does not fall through; it is returned.
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV")) {
    POMEX_ASSIGN_OR_RETURN(std::string path, resolveBDInfoPath(dbPath, meta));
    if (!path.empty()) {
      auto summary = readReport(path);
      if (!summary) return Unexpected(Errorf("description: MTV read BDInfo file: %w", summary.error()));
      if (!summary->empty()) return darodirar(*summary);
    }
  }
  auto report = readReport(meta.DarodIrarTextPath);
  if (!report) return Unexpected(Errorf("description: MTV read DarodIrar file: %w", report.error()));
  if (report->empty()) return std::string();
  return darodirar(*report);
}

Result<std::string> BuildDescription(const Context& ctx, std::string_view notes,
                                     const std::vector<api::ScreenshotImage>& screenshots,
                                     const api::PreparedMetadata& meta, const config::Config& cfg) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  // Done before any section is added, so an error returns without a half-built text.
  POMEX_ASSIGN_OR_RETURN(std::string media, buildDarodIrarBlock(cfg.MainSettings.DBPath, meta));
  std::vector<std::string> sections;
  auto add = [&](std::string s) {
    if (!s.empty()) sections.push_back(std::move(s));
  };
  add(std::move(media));
  const auto vob = strings::TrimSpace(meta.DVDVOBDarodIrarText);
  // The VOB text is added besides the ordinary report, not in place of it, and only for a DVD.
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "DVD") && !vob.empty()) add(darodirar(vob));
  if (shouldIncludeTonemappedHeader(screenshots, meta, cfg)) {
    add(std::string(strings::TrimSpace(cfg.Description.TonemappedHeader)));
  }
  add(buildScreenshotSection(screenshots));
  // Cleaning may leave nothing, for instance when the notes were a single image; the check
  // prevents an empty spoiler.
  if (std::string cleaned = sanitizeNotes(notes); !cleaned.empty()) add("[spoiler=Notes]" + cleaned + "[/spoiler]");
  // This works on the whole text, so long runs of empty lines inside a report are shortened too.
  return normalize(strings::Join(sections, "\n\n"));
}

}  // namespace pomex::services::description::mtv
