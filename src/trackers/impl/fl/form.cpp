/*
 * Turns a release's metadata into the values of the FL upload form. A stored questionnaire answer
 * for the name, when it is not blank, wins over the name derived from the release, and the same
 * answer fills the question shown back. formFields gathers the resolved category, media text,
 * genres and switches, while the name and description reach it ready-made. No state is kept
 * between calls; answers travel as a pointer into the metadata, null when there are none.
 */
#include <array>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/fl/adapter.h"

namespace pomex::trackers::impl::fl {

namespace {

std::string trimmedText(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// An entry must match as a whole once trimmed and lowercased: " RO " counts, "ro-RO" does not.
bool anyRomanian(const std::vector<std::string>& languages) {
  for (const std::string& l : languages) {
    std::string v = strings::ToLower(strings::TrimSpace(l));
    if (v == "romanian" || v == "ro") return true;
  }
  return false;
}

bool discOrRemux(const api::PreparedMetadata& meta) {
  return strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") ||
         strings::EqualFold(strings::TrimSpace(meta.Type), "REMUX");
}

// The containers a release file comes in: only these end a file name, so a folder name such as
// Film.2020.1080p.BluRay-GRP keeps its last dotted piece.
constexpr std::array<std::string_view, 14> kMediaExtensions = {"mkv", "mp4", "m4v",  "avi", "ts",  "m2ts", "mts",
                                                               "iso", "mpg", "mpeg", "vob", "wmv", "webm", "mov"};

std::string answerName(Answers answers) {
  // No answers, no "name" entry and a blank entry all come out as "", so callers need a single
  // test.
  if (!answers) return "";
  auto it = answers->find("name");
  return it == answers->end() ? "" : trimmedText(it->second);
}

}  // namespace

std::string categoryOf(const api::PreparedMetadata& meta) {
  std::string c = trimmedText(meta.ExternalIDs.Category);
  return c.empty() ? trimmedText(meta.DarodIrarCategory) : c;
}

bool hasRomanianAudio(const api::PreparedMetadata& meta) { return anyRomanian(meta.AudioLanguages); }
bool hasRomanianSub(const api::PreparedMetadata& meta) { return anyRomanian(meta.SubtitleLanguages); }

Answers answersOf(const api::PreparedMetadata& meta) {
  // The result points into meta's own map, so it must not outlive meta or a change to that map.
  auto it = meta.TrackerQuestionnaireAnswers.find(std::string(kTrackerID));
  return it == meta.TrackerQuestionnaireAnswers.end() ? nullptr : &it->second;
}

std::string resolveName(Answers answers, const api::PreparedMetadata& meta) {
  if (std::string a = answerName(answers); !a.empty()) return a;
  std::string name = trimmedText(meta.ReleaseName);
  // These run while the name still has its spaces, since " DV " matches only between two of them.
  // "Film 2160p DV HDR10+ DD+ 5.1-GRP" becomes "Film 2160p DoVi HDR DDP 5.1-GRP".
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{" DV ", " DoVi "},
                          {"BluRay REMUX", "Remux"},
                          {"BluRay Remux", "Remux"},
                          {"PQ10", "HDR"},
                          {"HDR10+", "HDR"},
                          {"DD+", "DDP"}})
    name = strings::ReplaceAll(name, from, to);
  // Splitting on whitespace first makes a run of spaces one dot; the outer Trim drops dots left at
  // either end.
  return std::string(strings::Trim(strings::Join(strings::Fields(name), "."), "."));
}

std::string resolveTorrentFileName(std::string_view name, const api::PreparedMetadata& meta) {
  std::string tag = meta.Tag;
  if (strings::HasPrefix(tag, "-")) tag.erase(0, 1);
  // For this group's anime the caller's name is returned as given and meta.Filename is not looked
  // at.
  if (meta.Anime && strings::EqualFold(strings::TrimSpace(tag), "SubsPlease")) return std::string(name);
  std::string file = trimmedText(meta.Filename);
  size_t sep = file.find_last_of("/\\");
  size_t dot = file.rfind('.');
  // A dot before the last separator belongs to a folder: in "a.b/film" nothing is cut.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return file;
  std::string ext = strings::ToLower(file.substr(dot + 1));
  for (std::string_view known : kMediaExtensions)
    if (ext == known) return file.substr(0, dot);
  return file;
}

// The first matching rule decides, so the order matters. A 2160p REMUX of a series gives 27
// because TV is asked before disc or remux; the same REMUX as a film gives 26, and a 2160p encode
// gives 6.
int resolveCategoryID(const api::PreparedMetadata& meta) {
  std::string res = trimmedText(meta.Release.Resolution);
  bool sd = res == "480p" || res == "576p";
  bool uhd = res == "2160p";
  if (meta.Anime) return 24;
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "DVD")) return hasRomanianSub(meta) ? 3 : 2;
  if (strings::ToUpper(categoryOf(meta)) == "TV") return uhd ? 27 : sd ? 23 : 21;
  if (discOrRemux(meta)) return uhd ? 26 : 20;
  if (uhd) return 6;
  if (sd) return 1;
  return hasRomanianSub(meta) ? 19 : 4;
}

std::string resolveMedia(const api::PreparedMetadata& meta) {
  // A string summary ends the search even when it is blank; the text file and then the VOB text
  // are tried only without one.
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV") && meta.BDInfo.get()) {
    if (const json::Value* summary = json::FindExact(*meta.BDInfo.get(), "summary"); summary && summary->is_string())
      return trimmedText(summary->get<std::string>());
  }
  if (std::string text = trimmedText(commonhttp::ReadOptionalFile(strings::TrimSpace(meta.DarodIrarTextPath)));
      !text.empty())
    return text;
  return trimmedText(meta.DVDVOBDarodIrarText);
}

// The presence of a provider record decides, not its content: an IMDB record with blank genres
// still gives "".
std::string resolveGenres(const api::PreparedMetadata& meta) {
  if (meta.ExternalMetadata.IMDB) return trimmedText(meta.ExternalMetadata.IMDB->Genres);
  if (meta.ExternalMetadata.TMDB) return trimmedText(meta.ExternalMetadata.TMDB->Genres);
  return trimmedText(meta.Release.Genre);
}

api::TrackerQuestionnaire buildQuestionnaire(Answers answers, std::string_view name) {
  std::string value = answerName(answers);
  // Same precedence as resolveName, so the question is prefilled with the stored answer when there
  // is one.
  if (value.empty()) value = trimmedText(name);
  api::TrackerQuestionnaire q;
  q.Tracker = std::string(kTrackerID);
  api::TrackerQuestionnaireField field;
  field.Key = "name";
  field.Label = "FileList Name";
  field.Kind = "text";
  field.Value = value;
  field.Required = true;
  q.Fields.push_back(std::move(field));
  return q;
}

std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& name, const std::string& description) {
  std::map<std::string, std::string> f = {
      {"name", name},
      {"type", Sprintf("%d", static_cast<int64_t>(resolveCategoryID(meta)))},
      {"descr", description},
      {"nfo", resolveMedia(meta)},
  };
  // Both fields depend on a positive IMDb id; without one neither key is in the form, rather than
  // being sent empty.
  if (meta.ExternalIDs.IMDBID > 0) {
    f["imdbid"] = Sprintf("%d", meta.ExternalIDs.IMDBID);
    f["description"] = resolveGenres(meta);
  }
  // An anonymous upload leaves the uploader name out even when one is configured.
  if (std::string uploader = trimmedText(tc.UploaderName); !uploader.empty() && !tc.Anon) f["epenis"] = uploader;
  if (hasRomanianAudio(meta)) f["materialro"] = "on";
  // Switches are present as "on" or absent; no "off" value is written.
  if (discOrRemux(meta) || meta.TVPack) f["freeleech"] = "on";
  return f;
}

}  // namespace pomex::trackers::impl::fl
