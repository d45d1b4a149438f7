// Pieces of the descriptions the adapters write, each shaped by parameters so that a site's own
// text is a choice of options, not a copy: the program's signature line and its strippers, image
// strippers, the database links, the release's technical report and the episode header. (The
// running time and diacritic stripping are in runtime.h.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/error.h"

namespace pomex::trackers::impl::commonhttp {

// ---- Signatures

// The program's project page, which the signatures link to. The strippers also know it under
// the project's second owner name.
inline constexpr std::string_view kProjectPageURL = "https://github.com/pomex-app/pomex";
inline constexpr std::string_view kSignatureText = "Uploaded by pomex";

// An alignment around a description part; open and close blank for none.
struct BlockFrame {
  std::string_view open;
  std::string_view close;
};
inline constexpr BlockFrame kNoFrame{"", ""};
inline constexpr BlockFrame kRightFrame{"[right]", "[/right]"};
inline constexpr BlockFrame kAlignRightFrame{"[align=right]", "[/align]"};
inline constexpr BlockFrame kCenterFrame{"[center]", "[/center]"};
inline constexpr BlockFrame kAlignCenterFrame{"[align=center]", "[/align]"};

struct SignatureStyle {
  BlockFrame frame = kRightFrame;
  int size = 0;  // above 0: the text in "[size=N]" inside the link
  std::string_view text = kSignatureText;
};
// "[url=<project page>]text[/url]".
std::string ProjectLink(std::string_view text);
// frame.open + "[url=<project page>]" + ["[size=N]"] + text + ["[/size]"] + "[/url]" + frame.close;
// so {kCenterFrame, 2} gives "[center][url=...][size=2]Uploaded by pomex[/size][/url][/center]".
std::string SignatureLine(const SignatureStyle& style = {});

// Every block of the program's own signature removed: "[right]" or "[align=right]", a link to
// the project page (either owner), anything up to the link's end, "[/right]" or "[/align]";
// any case, across lines. Not trimmed.
std::string StripOwnSignature(std::string_view text);
// The text trimmed, then each form removed wherever it occurs, in order, trimming after each
// removal (fixed signature texts such as frame + ProjectLink("pomex") + frame close).
std::string StripFixedForms(std::string_view text, const std::vector<std::string>& forms);

// ---- Images and empty blocks

struct ImageStrip {
  bool linked = true;  // "[url=...][img...]...[/img][/url]"
  bool bare = true;    // "[img...]...[/img]" (removed after the linked ones)
  // Only images whose addresses (the link's too) begin with http:// or https://.
  bool web_addresses_only = false;
};
std::string StripImages(std::string_view text, const ImageStrip& how = {});

enum class EmptyBlocks {
  kCentre,        // "[center]" or "[align=center]" holding only white space
  kAnyAlignment,  // also right and left, in both spellings
};
std::string StripEmptyBlocks(std::string_view text, EmptyBlocks which);

// ---- Database links

inline constexpr std::string_view kIMDbSite = "https://www.imdb.com";
inline constexpr std::string_view kTMDBSite = "https://www.themoviedb.org";
inline constexpr std::string_view kTVDBSite = "https://www.thetvdb.com";
inline constexpr std::string_view kTVmazeSite = "https://www.tvmaze.com";
inline constexpr std::string_view kMALSite = "https://myanimelist.net";
inline constexpr std::string_view kAniListSite = "https://anilist.co";

// "<IMDb>/title/tt0012345" (seven digits at least), "/" appended when asked; "" for an id of 0 or less.
std::string IMDbTitleURL(int64_t id, bool trailingSlash = false);
// "<TMDB>/<kind>/<id>": kind lower-cased and trimmed, "movie" when blank; "" for no id.
std::string TMDBTitleURL(std::string_view kind, int64_t id);
// "<TVDB>/?id=<id>", with "&tab=series" when asked; "" for no id.
std::string TVDBSeriesURL(int64_t id, bool seriesTab = false);
// "<TVmaze>/shows/<id>"; "" for no id.
std::string TVmazeShowURL(int64_t id);
// "<site>/anime/<id>" (MyAnimeList by default; some sites want AniList with the MAL id); "" for no id.
std::string AnimeURL(int64_t malID, std::string_view site = kMALSite);

// Whether the release is a series for the links: no category hint (ExternalIDs.Category,
// DarodIrarCategory, Release.Category) says "MOVIE", and one says "TV", or it is a season pack,
// or it has a season or an episode number.
bool IsTVRelease(const api::PreparedMetadata& meta);

enum class IMDbLink {
  kRecordThenID,       // the record's IMDbURL when not blank, else the id's page
  kRecordWhenPresent,  // the record's IMDbURL (even blank) when there is a record, else the id's page
  kRecordOnly,         // the record's IMDbURL only
  kIDOnly,             // the id's page only
};

struct DatabaseLinkStyle {
  IMDbLink imdb = IMDbLink::kRecordThenID;
  bool imdb_trailing_slash = false;
  // TMDB's kind; unset: ExternalIDs.Category.
  std::optional<std::string> category{};
  // Whether the TVDB link is given; unset: IsTVRelease.
  std::optional<bool> tv{};
  bool tvdb_series_tab = false;
  bool anime = true;  // the MyAnimeList link
};

struct DatabaseLinks {
  std::string imdb, tmdb, tvdb, tvmaze, anime;  // "" when not given
  // The links given, in this order: IMDb, TMDB, TVDB, TVmaze, MyAnimeList.
  std::vector<std::string> Lines() const;
  // Lines joined with sep ("" when none).
  std::string Joined(std::string_view sep = "\n") const;
};
DatabaseLinks ResolveDatabaseLinks(const api::PreparedMetadata& meta, const DatabaseLinkStyle& style = {});

// ---- The technical report

enum class ReportKind { kNone, kBDInfo, kDarodIrar, kDVDVOB };

struct ReleaseReport {
  ReportKind kind = ReportKind::kNone;
  std::string text;  // trimmed
  bool empty() const { return text.empty(); }
};

struct ReportRules {
  // A DVD: the VOB set's report (held in the record) before the report file.
  bool dvd_vob_first = false;
  // The VOB set's report at all (some sites read it for DVDs only: dvd_vob_first with this off).
  bool vob_fallback = true;
  // A Blu-ray without its summary goes on to the report file instead of giving nothing.
  bool bdmv_falls_back = false;
  // A Blu-ray: the prepared BDInfo record's "summary" text before the summary file.
  bool bdinfo_record_first = false;
  // A report file that exists but cannot be read fails (ReportReadError) instead of counting as
  // empty; a missing file is never a failure.
  bool strict = false;
};

// A strict read's failure: the report it was after (kBDInfo or kDarodIrar) and the cause, whose
// words it keeps, so each site words it its own way.
class ReportReadError final : public ErrorNode {
 public:
  ReportReadError(ReportKind kind, Error cause) : kind_(kind), cause_(std::move(cause)) {}
  std::string Message() const override { return cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }
  ReportKind kind() const { return kind_; }
  const Error& cause() const { return cause_; }

 private:
  ReportKind kind_;
  Error cause_;
};

// The Blu-ray quick summary of the first selected playlist in the release working folder; ""
// when it does not exist. Fails on the folders ("trackers: resolve tmp root: %w", "trackers:
// resolve release tmp dir: %w") and on a summary that cannot be read ("trackers: read text file: %w").
Result<std::string> ReadBDInfo(std::string_view dbPath, const api::PreparedMetadata& meta);
// The release's technical report by the rules: for a Blu-ray its summary (kBDInfo), for a DVD
// the report file and the VOB set's report in the order asked, otherwise the report file (then
// the VOB report when vob_fallback). Without a database or source path no summary is looked for.
Result<ReleaseReport> ReadReleaseReport(std::string_view dbPath, const api::PreparedMetadata& meta,
                                        const ReportRules& rules = {});
// The text of ReadReleaseReport with the default rules; "" on any failure.
std::string ReadBDinfoOrDarodIrar(std::string_view dbPath, const api::PreparedMetadata& meta);

// ---- The episode header

struct EpisodeHeaderStyle {
  BlockFrame frame = kCenterFrame;
  std::string_view title_label{};     // before the title ("Title: ")
  std::string_view overview_label{};  // before the overview ("Overview: ")
  bool title_when_blank = true;       // the title line even when the title is blank
};
// The episode's title and overview, each trimmed; with ptBR the TMDB record's "pt-BR" texts
// replace them where those are not blank.
std::pair<std::string, std::string> EpisodeTexts(const api::PreparedMetadata& meta, bool ptBR = false);
// The title line and the overview line, each in the frame; none when the overview is blank.
std::vector<std::string> EpisodeHeader(std::string_view title, std::string_view overview,
                                       const EpisodeHeaderStyle& style = {});

}  // namespace pomex::trackers::impl::commonhttp
