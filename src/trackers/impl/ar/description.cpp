/*
 * Turns a release's metadata and assets into one BBCode text. buildDescription asks the helpers
 * for each section in display order, drops those that come back empty and joins the rest with
 * blank lines; a description marked final bypasses all of this. The resolvers walk the metadata
 * sources in a fixed order and end with the release's own field. A technical report that can't be
 * read costs its section, not the whole description.
 */
#include "trackers/impl/ar/description.h"

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/description.h"

namespace pomex::trackers::impl::ar {

namespace kit = commonhttp;

namespace {

// 64 shifted left by 20 bits is 67,108,864 bytes (64 MiB), the limit given for reading a report
// file.
constexpr size_t kMaxReportBytes = size_t{64} << 20;

// cleanNotes looks for this exact markup around "Screenshots" to find an earlier section in the
// notes, so a change here needs the same change in its pattern.
std::string head(std::string_view label) { return Sprintf("[color=red][size=4]%s[/size][/color]", label); }

// Takes pointers so that a caller can pass nullptr for a metadata source that is absent. Blank
// texts are passed over like absent ones, and the result is empty when nothing is left.
std::string firstTrimmed(std::initializer_list<const std::string*> texts) {
  for (const std::string* t : texts) {
    if (t && !strings::TrimSpace(*t).empty()) return std::string(strings::TrimSpace(*t));
  }
  return "";
}

}  // namespace

// The path is trimmed before use, and %w keeps the read error inside the new one for callers that
// test for it.
Result<std::string> readTextFile(std::string_view path) {
  auto text = files::ReadFile(std::string(strings::TrimSpace(path)), kMaxReportBytes);
  if (!text) return Unexpected(Errorf("trackers: AR read text file: %w", text.error()));
  return text;
}

Result<std::string> readBDSummary(std::string_view dbPath, const api::PreparedMetadata& meta) {
  return kit::ReadBDInfo(dbPath, meta);
}

// With blank TMDB genres and "Drama" from IMDb the result is "Drama": sources are not merged, the
// first with text wins.
std::string resolveGenres(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  std::string g = firstTrimmed({em.TMDB ? &em.TMDB->Genres : nullptr, em.IMDB ? &em.IMDB->Genres : nullptr,
                                em.TVDB ? &em.TVDB->Genres : nullptr, em.TVmaze ? &em.TVmaze->Genres : nullptr});
  return g.empty() ? std::string(strings::TrimSpace(meta.Release.Genre)) : g;
}

// Same order of sources as the genres, though the text sits in Plot for IMDb and in Summary for
// TVmaze. The episode's overview is the last resort.
std::string resolveOverview(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  std::string o = firstTrimmed({em.TMDB ? &em.TMDB->Overview : nullptr, em.IMDB ? &em.IMDB->Plot : nullptr,
                                em.TVDB ? &em.TVDB->Overview : nullptr, em.TVmaze ? &em.TVmaze->Summary : nullptr});
  return o.empty() ? std::string(strings::TrimSpace(meta.EpisodeOverview)) : o;
}

std::string resolveIMDbURL(const api::PreparedMetadata& meta) {
  return kit::ResolveDatabaseLinks(meta, {.imdb = kit::IMDbLink::kRecordThenID}).imdb;
}

// The style option makes the TVDB link open on the series tab, as in ?id=7&tab=series.
std::string buildDatabaseLinks(const api::PreparedMetadata& meta) {
  kit::DatabaseLinkStyle style;
  style.tvdb_series_tab = true;
  return kit::ResolveDatabaseLinks(meta, style).Joined("\n");
}

// A shot needs both addresses, one for the link and one for the image, and is left out if either
// is blank. The centring tags are added only around at least one shot; otherwise the result is
// empty and the caller drops the heading too.
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& shots) {
  std::string elements;
  for (const auto& s : shots) {
    if (strings::TrimSpace(s.RawURL).empty() || strings::TrimSpace(s.ImgURL).empty()) continue;
    elements += "[url=" + s.RawURL + "][img]" + s.ImgURL + "[/img][/url]";
  }
  return elements.empty() ? std::string() : "[align=center]" + elements + "[/align]";
}

std::string cleanNotes(std::string_view notes) {
  // Compiled once and kept for later calls. The flags ignore case and let the dot cross line
  // breaks, and each lazy match ends at the first closing tag, so text after a block survives.
  static const Regexp kPatterns[] = {
      Regexp::MustCompile(R"((?is)\[center\]\[spoiler=Scene NFO:\].*?\[/center\])"),
      Regexp::MustCompile(R"((?is)\[center\]\[spoiler=FraMeSToR NFO:\].*?\[/center\])"),
      Regexp::MustCompile(
          R"((?is)\[color=red\]\[size=4\]Screenshots\[/size\]\[/color\]\s*\[align=center\].*?\[/align\])"),
  };
  std::string text(strings::TrimSpace(notes));
  if (text.empty()) return "";
  // The pairs go first: replacing lone \r first would turn each \r\n into two line breaks.
  text = strings::ReplaceAll(strings::ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  for (const Regexp& re : kPatterns) text = re.ReplaceAllString(text, "");
  text = kit::StripOwnSignature(text);
  // Trimmed again because a removed block can leave line breaks at either end.
  return std::string(strings::TrimSpace(text));
}

std::string buildDescription(std::string_view dbPath, const api::PreparedMetadata& meta,
                             const DescriptionAssets& assets) {
  // A final text gets no title or sections, and a blank one stays empty.
  if (assets.Final) return std::string(strings::TrimSpace(assets.Description));
  std::vector<std::string> parts;
  // Held in a local because firstTrimmed takes addresses. It is the last choice for the title and
  // keeps the extension: /media/Film.mkv gives Film.mkv.
  const std::string base = pathutil::Base(meta.SourcePath);
  const std::string title = firstTrimmed({&meta.ReleaseName, &meta.Release.Title, &base});
  parts.push_back(Sprintf("[color=green][size=6]%s[/size][/color]", title));
  if (std::string links = buildDatabaseLinks(meta); !links.empty()) parts.push_back(head("Links") + "\n" + links);

  const std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  std::string report;
  std::string label = "DARODIRAR";
  // A read error becomes an empty text here, which later leaves the report section out.
  auto fileText = [](std::string_view path) { return readTextFile(path).value_or(std::string()); };
  if (disc == "DVD") {
    // For a DVD the report already held in the metadata is preferred, and the file is read only
    // when that is blank.
    report = std::string(strings::TrimSpace(meta.DVDVOBDarodIrarText));
    if (report.empty()) report = fileText(meta.DarodIrarTextPath);
  } else if (disc == "BDMV") {
    // A Blu-ray disc uses its disc summary alone; there is no fallback to the text file.
    report = readBDSummary(dbPath, meta).value_or(std::string());
    label = "BDINFO";
  } else {
    report = fileText(meta.DarodIrarTextPath);
  }
  if (auto r = strings::TrimSpace(report); !r.empty()) {
    parts.push_back(Sprintf("[color=red][size=4]%s[/size][/color]\n[hide][code]%s[/code][/hide]", label, r));
  }
  if (std::string plot = resolveOverview(meta); !plot.empty()) parts.push_back(head("PLOT") + "\n" + plot);
  if (std::string genres = resolveGenres(meta); !genres.empty()) parts.push_back(head("Genres") + "\n" + genres);
  if (std::string shots = buildScreenshotSection(assets.Screenshots); !shots.empty()) {
    parts.push_back(head("Screenshots") + "\n" + shots);
  }
  if (meta.ExternalMetadata.TMDB) {
    if (auto yt = strings::TrimSpace(meta.ExternalMetadata.TMDB->YouTube); !yt.empty()) {
      parts.push_back(head("Youtube") + "\n" + std::string(yt));
    }
  }
  if (std::string notes = cleanNotes(assets.Description); !notes.empty()) parts.push_back(head("Notes") + "\n" + notes);
  return std::string(strings::TrimSpace(strings::Join(parts, "\n\n")));
}

}  // namespace pomex::trackers::impl::ar
