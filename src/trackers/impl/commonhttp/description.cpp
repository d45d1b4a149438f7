/*
 * Supplies the parts from which adapters compose an upload description: signatures, clean-up of
 * BBCode, database links, the technical report and the episode header. The clean-up functions take
 * text and return a new string, using patterns compiled once on first use. ResolveDatabaseLinks
 * gathers the single URL builders, where an empty string means "no link". ReadReleaseReport picks
 * one report from the disc summary, the report file and the VOB text, with the caller's rules
 * setting the order and deciding whether a failed read is an error.
 */
#include "trackers/impl/commonhttp/description.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "trackers/impl/commonhttp/artifacts.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

const Regexp& ownSignaturePattern() {
  // The lazy ".*?" ends at the first [/url] that a closing alignment tag follows, so text after
  // the signature survives. The s flag lets the match run over line breaks.
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:right|align=right)\]\s*\[url=https?://github\.com/(?:pomex-app|pomex-project)/pomex\].*?\[/url\]\s*\[/(?:right|align)\])");
  return re;
}
const Regexp& linkedImagePattern() {
  // The tag may carry attributes, as in "[img=300]". The image text may not contain "[", which
  // keeps one match from running across into the next tag.
  static const Regexp re = Regexp::MustCompile(R"((?is)\[url=[^\]]+\]\s*\[img(?:[^\]]*)?\][^\[]+\[/img\]\s*\[/url\])");
  return re;
}
const Regexp& bareImagePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[img(?:[^\]]*)?\][^\[]+\[/img\])");
  return re;
}
const Regexp& linkedWebImagePattern() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[url=(https?://[^\]]+)\]\s*\[img(?:[^\]]*)?\](https?://[^\[]+?)\[/img\]\s*\[/url\])");
  return re;
}
const Regexp& bareWebImagePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\[img(?:[^\]]*)?\](https?://[^\[]+?)\[/img\])");
  return re;
}
const Regexp& emptyCentrePattern() {
  // Opening and closing spellings may be mixed: "[align=center] [/center]" counts as empty too.
  static const Regexp re = Regexp::MustCompile(R"((?is)\[(?:center|align=center)\]\s*\[/(?:center|align)\])");
  return re;
}
const Regexp& emptyAlignmentPattern() {
  static const Regexp re = Regexp::MustCompile(
      R"((?is)\[(?:center|right|left|align=(?:center|right|left))\]\s*\[/(?:center|right|left|align)\])");
  return re;
}

bool isCategory(std::string_view value, std::string_view want) {
  return strings::EqualFold(strings::TrimSpace(value), want);
}

// A file that is missing or blank gives ""; one that exists but cannot be read fails.
Result<std::string> readReportFile(std::string_view rawPath) {
  std::string path = trimmedText(rawPath);
  if (path.empty()) return std::string();
  std::error_code ec;
  // A failed existence check is not taken as "missing": the read below then decides and reports
  // the cause.
  if (!std::filesystem::exists(path, ec) && !ec) return std::string();
  auto data = files::ReadFile(path, kMaxOptionalFileBytes);
  if (!data) {
    // Covers a file that disappears between the check and the read.
    if (errors::Is(data.error(), files::ErrNotExist)) return std::string();
    return Unexpected(data.error());
  }
  return trimmedText(*data);
}

// The prepared BDInfo record's "summary" text when it is one and not blank.
std::string recordSummary(const api::PreparedMetadata& meta) {
  // The record may be absent or of another shape; each of those cases gives "", which sends
  // ReadReleaseReport on to the summary file.
  const json::Value* bd = meta.BDInfo.get();
  if (!bd || !bd->is_object()) return "";
  const json::Value* summary = json::FindExact(*bd, "summary");
  if (!summary || !summary->is_string()) return "";
  return trimmedText(summary->get<std::string>());
}

}  // namespace

// ---- Signatures

std::string ProjectLink(std::string_view text) { return Sprintf("[url=%s]%s[/url]", kProjectPageURL, text); }

std::string SignatureLine(const SignatureStyle& style) {
  std::string text(style.text);
  // The size tag goes inside the link and the frame goes around both. A size of zero or less
  // leaves the tag out.
  if (style.size > 0) text = Sprintf("[size=%d]%s[/size]", static_cast<int64_t>(style.size), text);
  return std::string(style.frame.open) + ProjectLink(text) + std::string(style.frame.close);
}

std::string StripOwnSignature(std::string_view text) { return ownSignaturePattern().ReplaceAllLiteralString(text, ""); }

std::string StripFixedForms(std::string_view text, const std::vector<std::string>& forms) {
  std::string out = trimmedText(text);
  for (const std::string& form : forms) {
    if (out.empty()) break;
    if (form.empty()) continue;
    // Forms are removed in the order given, each from what the previous one left. Because the ends
    // are trimmed in between, a form that begins with a line break does not match at the very
    // start of the text.
    out = trimmedText(strings::ReplaceAll(out, form, ""));
  }
  return out;
}

// ---- Images and empty blocks

std::string StripImages(std::string_view text, const ImageStrip& how) {
  std::string out(text);
  // Linked images must go first: the bare pattern would take out the inner image and leave an
  // empty link behind.
  if (how.linked)
    out = (how.web_addresses_only ? linkedWebImagePattern() : linkedImagePattern()).ReplaceAllLiteralString(out, "");
  if (how.bare)
    out = (how.web_addresses_only ? bareWebImagePattern() : bareImagePattern()).ReplaceAllLiteralString(out, "");
  return out;
}

std::string StripEmptyBlocks(std::string_view text, EmptyBlocks which) {
  const Regexp& re = which == EmptyBlocks::kCentre ? emptyCentrePattern() : emptyAlignmentPattern();
  // This is a single pass. Blocks nested in each other lose just the innermost pair:
  // "[center][right][/right][/center]" becomes "[center][/center]", which takes another call to
  // remove.
  return re.ReplaceAllLiteralString(text, "");
}

// ---- Database links

std::string IMDbTitleURL(int64_t id, bool trailingSlash) {
  if (id <= 0) return "";
  // The number is padded to at least seven digits: 1234 gives "tt0001234", while an eight-digit id
  // is written in full.
  return Sprintf("%s/title/tt%07d%s", kIMDbSite, id, trailingSlash ? "/" : "");
}

std::string TMDBTitleURL(std::string_view kind, int64_t id) {
  if (id <= 0) return "";
  std::string k = strings::ToLower(strings::TrimSpace(kind));
  // The kind goes into the path lower-cased but otherwise unchecked: "TV" with id 42 ends in
  // "/tv/42", and a blank kind ends in "/movie/42".
  return Sprintf("%s/%s/%d", kTMDBSite, k.empty() ? "movie" : k, id);
}

std::string TVDBSeriesURL(int64_t id, bool seriesTab) {
  if (id <= 0) return "";
  return Sprintf("%s/?id=%d%s", kTVDBSite, id, seriesTab ? "&tab=series" : "");
}

std::string TVmazeShowURL(int64_t id) { return id > 0 ? Sprintf("%s/shows/%d", kTVmazeSite, id) : ""; }

std::string AnimeURL(int64_t malID, std::string_view site) {
  return malID > 0 ? Sprintf("%s/anime/%d", site, malID) : "";
}

bool IsTVRelease(const api::PreparedMetadata& meta) {
  const std::string_view hints[] = {meta.ExternalIDs.Category, meta.DarodIrarCategory, meta.Release.Category};
  // A movie hint in any of the three fields wins over a TV hint in another, so this loop must
  // finish before the TV loop starts. Season and episode numbers count only when no field says
  // either.
  for (std::string_view h : hints)
    if (isCategory(h, "MOVIE")) return false;
  for (std::string_view h : hints)
    if (isCategory(h, "TV")) return true;
  return meta.TVPack || meta.SeasonInt > 0 || meta.EpisodeInt > 0;
}

std::vector<std::string> DatabaseLinks::Lines() const {
  std::vector<std::string> out;
  // Fixes the order of the links. Empty ones are dropped here, so Joined puts no stray separators
  // between them.
  for (const std::string* link : {&imdb, &tmdb, &tvdb, &tvmaze, &anime})
    if (!link->empty()) out.push_back(*link);
  return out;
}

std::string DatabaseLinks::Joined(std::string_view sep) const { return strings::Join(Lines(), sep); }

DatabaseLinks ResolveDatabaseLinks(const api::PreparedMetadata& meta, const DatabaseLinkStyle& style) {
  DatabaseLinks links;
  const api::ExternalIDs& ids = meta.ExternalIDs;
  const auto& record = meta.ExternalMetadata.IMDB;
  std::string recordURL = record ? trimmedText(record->IMDbURL) : "";
  std::string idURL = IMDbTitleURL(ids.IMDBID, style.imdb_trailing_slash);
  // The first two modes differ when a record exists but its URL is blank: kRecordThenID falls back
  // to the id, while kRecordWhenPresent leaves the link empty.
  switch (style.imdb) {
    case IMDbLink::kRecordThenID:
      links.imdb = !recordURL.empty() ? recordURL : idURL;
      break;
    case IMDbLink::kRecordWhenPresent:
      links.imdb = record ? recordURL : idURL;
      break;
    case IMDbLink::kRecordOnly:
      links.imdb = recordURL;
      break;
    case IMDbLink::kIDOnly:
      links.imdb = idURL;
      break;
  }
  links.tmdb = TMDBTitleURL(style.category.value_or(ids.Category), ids.TMDBID);
  // The TVDB link is tied to TV releases, and style.tv overrides the detection. The TMDB line
  // above goes by the category text instead, so the two can judge a release differently.
  if (style.tv.value_or(IsTVRelease(meta))) links.tvdb = TVDBSeriesURL(ids.TVDBID, style.tvdb_series_tab);
  links.tvmaze = TVmazeShowURL(ids.TVmazeID);
  if (style.anime) links.anime = AnimeURL(ids.MALID);
  return links;
}

// ---- The technical report

Result<std::string> ReadBDInfo(std::string_view dbPath, const api::PreparedMetadata& meta) {
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return Unexpected(Errorf("trackers: resolve tmp root: %w", tmp.error()));
  auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("trackers: resolve release tmp dir: %w", folder.error()));
  std::string path = paths::BDMVSummaryPath(folder->Path, paths::PrimaryBDMVPlaylist(meta));
  std::error_code ec;
  // A summary that does not exist, or whose existence cannot be checked, is an empty result; a
  // failed read of an existing one is an error.
  if (strings::TrimSpace(path).empty() || !std::filesystem::exists(path, ec)) return std::string();
  auto data = files::ReadFile(path, kMaxOptionalFileBytes);
  if (!data) return Unexpected(Errorf("trackers: read text file: %w", data.error()));
  return *data;
}

Result<ReleaseReport> ReadReleaseReport(std::string_view dbPath, const api::PreparedMetadata& meta,
                                        const ReportRules& rules) {
  // A candidate's text, a strict failure, or "" (lenient failures count as empty).
  auto take = [&](ReportKind kind, Result<std::string> text) -> Result<std::string> {
    // Trimming here makes a report of nothing but blanks count as empty, so the next candidate is
    // tried.
    if (text) return trimmedText(*text);
    if (rules.strict) return Unexpected(errors::Make<ReportReadError>(kind, text.error()));
    return std::string();
  };
  // Wrapped in a lambda so the file is read when a branch asks for it; a disc summary that is
  // found first spares the read and its possible failure.
  auto fileReport = [&]() { return take(ReportKind::kDarodIrar, readReportFile(meta.DarodIrarTextPath)); };
  // Stays empty unless vob_fallback is set, so dvd_vob_first has no effect without it.
  const std::string vob = rules.vob_fallback ? trimmedText(meta.DVDVOBDarodIrarText) : "";

  // Blu-ray discs are settled within this block: record summary if asked for, then the summary
  // file, then the report file if bdmv_falls_back allows it. The VOB text is never used for them.
  if (isCategory(meta.DiscType, "BDMV")) {
    std::string summary = rules.bdinfo_record_first ? recordSummary(meta) : "";
    if (summary.empty() && !strings::TrimSpace(dbPath).empty() && !strings::TrimSpace(meta.SourcePath).empty()) {
      auto read = take(ReportKind::kBDInfo, ReadBDInfo(dbPath, meta));
      if (!read) return Unexpected(read.error());
      summary = std::move(*read);
    }
    if (!summary.empty()) return ReleaseReport{ReportKind::kBDInfo, std::move(summary)};
    if (!rules.bdmv_falls_back) return ReleaseReport{};
    auto file = fileReport();
    if (!file) return Unexpected(file.error());
    if (!file->empty()) return ReleaseReport{ReportKind::kDarodIrar, std::move(*file)};
    return ReleaseReport{};
  }
  // Moves the VOB text ahead of the report file for DVDs; otherwise it is tried last.
  if (rules.dvd_vob_first && isCategory(meta.DiscType, "DVD") && !vob.empty())
    return ReleaseReport{ReportKind::kDVDVOB, vob};
  auto file = fileReport();
  if (!file) return Unexpected(file.error());
  if (!file->empty()) return ReleaseReport{ReportKind::kDarodIrar, std::move(*file)};
  if (!vob.empty()) return ReleaseReport{ReportKind::kDVDVOB, vob};
  return ReleaseReport{};
}

std::string ReadBDinfoOrDarodIrar(std::string_view dbPath, const api::PreparedMetadata& meta) {
  auto report = ReadReleaseReport(dbPath, meta);
  // Drops both the kind and the error, so a caller cannot tell a failed read from a missing
  // report.
  return report ? std::move(report->text) : std::string();
}

// ---- The episode header

std::pair<std::string, std::string> EpisodeTexts(const api::PreparedMetadata& meta, bool ptBR) {
  std::string title = trimmedText(meta.EpisodeTitle), overview = trimmedText(meta.EpisodeOverview);
  if (ptBR) {
    if (auto local = api::ExtractLocalizedPTBR(meta)) {
      // Title and overview are replaced separately: a translation that has just a title keeps the
      // original overview.
      if (std::string t = trimmedText(local->EpisodeTitle); !t.empty()) title = std::move(t);
      if (std::string o = trimmedText(local->EpisodeOverview); !o.empty()) overview = std::move(o);
    }
  }
  return {title, overview};
}

std::vector<std::string> EpisodeHeader(std::string_view title, std::string_view overview,
                                       const EpisodeHeaderStyle& style) {
  std::string t = trimmedText(title), o = trimmedText(overview);
  // Without an overview there is no header at all, even when a title is known.
  if (o.empty()) return {};
  auto framed = [&](std::string_view label, std::string_view text) {
    return std::string(style.frame.open) + std::string(label) + std::string(text) + std::string(style.frame.close);
  };
  std::vector<std::string> lines;
  // With title_when_blank a missing title still gives a line, holding the frame and the label
  // alone.
  if (!t.empty() || style.title_when_blank) lines.push_back(framed(style.title_label, t));
  lines.push_back(framed(style.overview_label, o));
  return lines;
}

}  // namespace pomex::trackers::impl::commonhttp
