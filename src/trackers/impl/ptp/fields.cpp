/*
 * Turns prepared release metadata into the text fields of PTP's upload form and then into a
 * multipart body. Small resolvers each derive one value, and buildUploadFields gathers them into a
 * map, adding the title group's own facts only when there is no group id. multipartFields expands
 * the joined list values of that map into repeated parts, and buildMultipartPayload attaches the
 * torrent. The questionnaire is prefilled by the same resolvers, and its answers come back to
 * buildUploadFields, where a non-blank answer beats the resolved value. No state is shared but
 * constant lookup tables.
 */
#include "trackers/impl/ptp/fields.h"

#include <algorithm>
#include <set>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/questionnaire.h"

namespace pomex::trackers::impl::ptp {

namespace kit = commonhttp;

namespace {

// Gives a trimmed copy of the first text that is not blank. The views need to live only for the
// call, so callers may pass temporaries in the braced list.
std::string firstNonBlank(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (auto trimmed = strings::TrimSpace(t); !trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

// A missing key reads as an empty string, so firstNonBlank treats an unanswered question and a
// blank answer alike.
std::string answer(const Answers& answers, std::string_view key) {
  auto it = answers.find(std::string(key));
  return it == answers.end() ? std::string() : it->second;
}

// Keys are lower case, so a lookup must lower-case its text first. Two spellings of forced English
// share id 50, which is why resolveSubtitles removes duplicates by id and not by name.
const std::map<std::string, int64_t, std::less<>>& subtitleIDs() {
  static const std::map<std::string, int64_t, std::less<>> table = {
      {"arabic", 22},         {"brazilian portuguese", 49},
      {"bulgarian", 29},      {"chinese", 14},
      {"croatian", 23},       {"czech", 30},
      {"danish", 10},         {"dutch", 9},
      {"english", 3},         {"english - forced", 50},
      {"english forced", 50}, {"english intertitles", 51},
      {"estonian", 38},       {"finnish", 15},
      {"french", 5},          {"german", 6},
      {"greek", 26},          {"hebrew", 40},
      {"hindi", 41},          {"hungarian", 24},
      {"icelandic", 28},      {"indonesian", 47},
      {"italian", 16},        {"japanese", 8},
      {"korean", 19},         {"latvian", 37},
      {"lithuanian", 39},     {"norwegian", 12},
      {"polish", 17},         {"portuguese", 21},
      {"romanian", 13},       {"russian", 7},
      {"serbian", 31},        {"slovak", 42},
      {"slovenian", 43},      {"spanish", 4},
      {"swedish", 11},        {"thai", 20},
      {"turkish", 18},        {"ukrainian", 34},
      {"vietnamese", 25},
  };
  return table;
}

// Ignores case and outer spaces, so "bdmv" counts as BDMV.
bool discIs(const api::PreparedMetadata& meta, std::string_view kind) {
  return strings::EqualFold(strings::TrimSpace(meta.DiscType), kind);
}

// Every piece of a comma list trimmed and lower-cased, empty ones dropped.
std::vector<std::string> lowerPieces(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& piece : strings::Split(text, ",")) {
    std::string p = strings::ToLower(strings::TrimSpace(piece));
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

// Pads to seven digits: 123456 becomes "0123456". Longer ids keep all their digits, and an unset
// id is sent as a single "0".
std::string imdbField(int64_t id) { return id == 0 ? std::string("0") : Sprintf("%07d", id); }

}  // namespace

// The ids 3 and 50 give "3,50", which multipartFields later splits at the comma into two parts.
std::string joinInts(const std::vector<int64_t>& ids) {
  std::vector<std::string> parts;
  for (int64_t id : ids) parts.push_back(std::to_string(id));
  return strings::Join(parts, ",");
}

// The first matching rule wins: a concert on IMDb, then a documentary by TMDB genres or keywords,
// then the TV category, then the film default. A TV documentary is therefore "Documentary", not
// "Miniseries".
std::string resolveType(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  if (em.IMDB && strings::Contains(strings::ToLower(em.IMDB->Type), "concert")) return "Music";
  if (em.TMDB && (strings::Contains(strings::ToLower(em.TMDB->Genres), "documentary") ||
                  strings::Contains(strings::ToLower(em.TMDB->Keywords), "documentary"))) {
    return "Documentary";
  }
  std::string category = strings::ToLower(strings::TrimSpace(meta.ExternalIDs.Category));
  // The second category is read only when the external one is blank, so an external value other
  // than "tv" settles the matter.
  if (category.empty()) category = strings::ToLower(strings::TrimSpace(meta.DarodIrarCategory));
  if (category == "tv") return meta.TVPack ? "Miniseries" : "Short Film";
  return "Feature Film";
}

// A disc type decides alone. Otherwise the codec text is rewritten piece by piece: "AVC" becomes
// "H.264", and with encode settings present "x264". VideoEncode is used only when VideoCodec is
// blank.
std::string resolveCodec(const api::PreparedMetadata& meta) {
  if (discIs(meta, "BDMV")) return "BD50";
  if (discIs(meta, "DVD")) return "DVD9";
  std::string codec = firstNonBlank({meta.VideoCodec, meta.VideoEncode});
  // One pass: "AVC" and "HEVC" never overlap one another.
  std::string out;
  // The match is case-sensitive, and text that is neither name is copied unchanged. Near the end
  // compare() sees a shorter piece, which simply does not match.
  for (size_t i = 0; i < codec.size();) {
    if (codec.compare(i, 3, "AVC") == 0) {
      out += "H.264";
      i += 3;
    } else if (codec.compare(i, 4, "HEVC") == 0) {
      out += "H.265";
      i += 4;
    } else {
      out += codec[i++];
    }
  }
  // Must follow the loop, since the "H." it replaces is mostly what the loop has just written.
  if (meta.HasEncodeSettings) out = strings::ReplaceAll(out, "H.", "x");
  return out.empty() ? std::string("Other") : out;
}

// The second value is filled only when the resolution is "Other"; buildUploadFields sends it as
// other_resolution.
std::pair<std::string, std::string> resolveResolution(const api::PreparedMetadata& meta) {
  std::string resolution(strings::TrimSpace(meta.Release.Resolution));
  if (resolution.empty()) resolution = "Other";
  if (discIs(meta, "DVD")) {
    // For a DVD the video standard stands in for the resolution: "NTSC DVD" gives "NTSC" and "PAL"
    // stays as it is. With a blank source the code falls through to the release's resolution.
    std::string standard = strings::ReplaceAll(strings::TrimSpace(meta.Source), " DVD", "");
    if (!standard.empty()) return {standard, ""};
  }
  if (strings::EqualFold(resolution, "OTHER")) return {"Other", "Other"};
  return {resolution, ""};
}

// A disc type decides first; otherwise the extension of the first listed file does, or that of the
// source path when the list is empty.
std::string resolveContainer(const api::PreparedMetadata& meta) {
  const std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (disc == "DVD") return "VOB IFO";
  if (disc == "BDMV") return "m2ts";
  std::string_view file = meta.FileList.empty() ? std::string_view(meta.SourcePath) : meta.FileList.front();
  // The dot is searched only in the last path component, so a folder such as "/a.mkv/Film" does
  // not lend its extension to the file. Both kinds of slash are accepted.
  size_t slash = file.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : strings::ToLower(name.substr(dot));
  if (ext == ".mkv") return "MKV";
  if (ext == ".mp4") return "MP4";
  return "Other";
}

// Spaces around the source are ignored but case is not: "Web" gives "WEB", while "WEB" is not a
// key and gives "OtherR".
std::string resolveSource(std::string_view source) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"Blu-ray", "Blu-ray"}, {"BluRay", "Blu-ray"}, {"HD DVD", "HD-DVD"}, {"HDDVD", "HD-DVD"}, {"HDTV", "HDTV"},
      {"UHDTV", "HDTV"},      {"NTSC", "DVD"},       {"PAL", "DVD"},       {"Web", "WEB"},
  };
  auto it = table.find(strings::TrimSpace(source));
  return it == table.end() ? std::string("OtherR") : it->second;
}

// Ids keep the order in which their languages first appear: Swedish, English, Swedish gives 11, 3.
// Unknown languages are skipped, and the fallback id is added only if nothing was recognised.
std::vector<int64_t> resolveSubtitles(const api::PreparedMetadata& meta) {
  std::vector<int64_t> ids;
  for (const std::string& lang : meta.SubtitleLanguages) {
    auto it = subtitleIDs().find(strings::ToLower(strings::TrimSpace(lang)));
    if (it == subtitleIDs().end()) continue;
    if (std::find(ids.begin(), ids.end(), it->second) == ids.end()) ids.push_back(it->second);
  }
  if (ids.empty()) ids.push_back(kNoSubtitlesID);
  return ids;
}

// Parts are appended in a fixed order and joined with " / ", so the order of the blocks below is
// the order in the title. With nothing to tell the result is empty, and buildUploadFields then
// leaves out the remaster flag.
std::string resolveRemasterTitle(const api::PreparedMetadata& meta) {
  std::vector<std::string> parts;
  const std::string distributor = strings::ToUpper(strings::TrimSpace(meta.Distributor));
  if (distributor == "CC" || distributor == "CRITERION" || distributor == "CRITERION COLLECTION") {
    parts.push_back("The Criterion Collection");
  } else if (distributor == "MOC" || distributor == "MASTERS OF CINEMA") {
    parts.push_back("Masters of Cinema");
  } else if (distributor == "WAC" || distributor == "WARNER ARCHIVE" || distributor == "WARNER ARCHIVE COLLECTION") {
    parts.push_back("Warner Archive Collection");
  }
  const std::string edition(strings::TrimSpace(meta.Edition));
  const std::string lowEdition = strings::ToLower(edition);
  // Only one edition label is given, the first that matches: "Director's Cut Extended" yields just
  // "Director's Cut". An edition with none of these words is passed on in its own spelling.
  if (strings::Contains(lowEdition, "director's cut")) {
    parts.push_back("Director's Cut");
  } else if (strings::Contains(lowEdition, "extended")) {
    parts.push_back("Extended Edition");
  } else if (strings::Contains(lowEdition, "theatrical")) {
    parts.push_back("Theatrical Cut");
  } else if (strings::Contains(lowEdition, "uncut")) {
    parts.push_back("Uncut");
  } else if (strings::Contains(lowEdition, "unrated")) {
    parts.push_back("Unrated");
  } else if (!edition.empty()) {
    parts.push_back(edition);
  }
  if (strings::EqualFold(strings::TrimSpace(meta.Type), "REMUX")) parts.push_back("Remux");
  const std::string audio(strings::TrimSpace(meta.Audio));
  if (strings::Contains(audio, "DTS:X")) parts.push_back("DTS:X");
  if (strings::Contains(audio, "Atmos")) parts.push_back("Dolby Atmos");
  if (strings::Contains(audio, "Dual")) parts.push_back("Dual Audio");
  if (strings::Contains(audio, "Dubbed")) parts.push_back("English Dub");
  // The bit depth is mentioned only when no HDR format is set.
  if (meta.HDR.empty() && meta.BitDepth == "10") parts.push_back("10-bit");
  if (strings::Contains(meta.HDR, "DV")) parts.push_back("Dolby Vision");
  // "HDR10+" also contains "HDR", so it has to be tested first or it would be labelled HDR10.
  // Dolby Vision is tested apart, so "DV HDR" gives both labels.
  if (strings::Contains(meta.HDR, "HDR10+")) {
    parts.push_back("HDR10+");
  } else if (strings::Contains(meta.HDR, "HDR")) {
    parts.push_back("HDR10");
  }
  if (strings::Contains(meta.HDR, "HLG")) parts.push_back("HLG");
  if (meta.HasCommentary) parts.push_back("With Commentary");
  return strings::Join(parts, " / ");
}

// Title and year are taken together from TMDB, or from IMDb when the TMDB title is blank. The
// release's own title and year fill whatever is still missing, so a TMDB title without a year gets
// the release year.
std::pair<std::string, std::string> resolveGroupTitleYear(const api::PreparedMetadata& meta) {
  std::string title;
  int64_t year = 0;
  const auto& em = meta.ExternalMetadata;
  if (em.TMDB) {
    title = std::string(strings::TrimSpace(em.TMDB->Title));
    year = em.TMDB->Year;
  }
  if (title.empty() && em.IMDB) {
    title = std::string(strings::TrimSpace(em.IMDB->Title));
    year = em.IMDB->Year;
  }
  if (title.empty()) title = std::string(strings::TrimSpace(meta.Release.Title));
  if (year == 0) year = meta.Release.Year;
  return {title, year == 0 ? std::string() : std::to_string(year)};
}

// The IMDb cover is used when TMDB has no poster. This value prefills the questionnaire;
// buildUploadFields takes its poster as an argument.
std::string resolvePoster(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  if (em.TMDB) {
    if (auto p = strings::TrimSpace(em.TMDB->Poster); !p.empty()) return std::string(p);
  }
  if (em.IMDB) return std::string(strings::TrimSpace(em.IMDB->Cover));
  return "";
}

std::string resolveOverview(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  if (em.TMDB) {
    if (auto p = strings::TrimSpace(em.TMDB->Overview); !p.empty()) return std::string(p);
  }
  if (em.IMDB) return std::string(strings::TrimSpace(em.IMDB->Plot));
  return "";
}

// TMDB's list is returned untouched, blank names included, because multipartFields drops those
// later. IMDb names are trimmed and filtered here, and are read only when TMDB lists nobody.
std::vector<std::string> resolveDirectors(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  if (em.TMDB && !em.TMDB->Directors.empty()) return em.TMDB->Directors;
  std::vector<std::string> names;
  if (em.IMDB) {
    for (const auto& person : em.IMDB->Directors) {
      if (auto n = strings::TrimSpace(person.Name); !n.empty()) names.emplace_back(n);
    }
  }
  return names;
}

// Genres from TMDB come first, then the release's genre, then "action", so the result is never
// empty. "Action, Science Fiction, action" gives "action, science fiction".
std::string resolveTags(const api::PreparedMetadata& meta) {
  std::vector<std::string> tags;
  if (meta.ExternalMetadata.TMDB) tags = lowerPieces(meta.ExternalMetadata.TMDB->Genres);
  if (tags.empty() && !strings::TrimSpace(meta.Release.Genre).empty()) tags = lowerPieces(meta.Release.Genre);
  if (tags.empty()) tags.push_back("action");
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (std::string& t : tags) {
    // insert copies the tag into the set, so the tag itself can still be moved into the list.
    if (seen.insert(t).second) unique.push_back(std::move(t));
  }
  return strings::Join(unique, ", ");
}

// Fills the fields common to both kinds of upload, then returns early for an existing group. Only
// a new group needs a title and a poster, and lacking either is an error.
Result<FieldMap> buildUploadFields(std::string_view description, std::string_view groupID, const Answers& answers,
                                   std::string_view poster, const api::PreparedMetadata& meta) {
  FieldMap f;
  const std::string remaster = resolveRemasterTitle(meta);
  const auto [resolution, otherResolution] = resolveResolution(meta);
  f["submit"] = "true";
  f["remaster_year"] = "";
  // These three are always "Other"; the real values go into other_codec, other_container and
  // other_source.
  f["codec"] = "Other";
  f["container"] = "Other";
  f["source"] = "Other";
  f["nfo_text"] = "";
  f["trumpable[]"] = "";
  f["remaster_title"] = remaster;
  f["type"] = resolveType(meta);
  f["other_codec"] = resolveCodec(meta);
  f["other_container"] = resolveContainer(meta);
  f["resolution"] = resolution;
  f["other_source"] = resolveSource(meta.Source);
  f["release_desc"] = std::string(description);
  f["subtitles[]"] = joinInts(resolveSubtitles(meta));
  f["imdb"] = imdbField(meta.ExternalIDs.IMDBID);
  if (resolution == "Other" && !otherResolution.empty()) f["other_resolution"] = otherResolution;
  // Flags are sent as "on" or left out altogether; there is no "off" value.
  if (!remaster.empty()) f["remaster"] = "on";
  if (meta.Scene) f["scene"] = "on";
  if (meta.PersonalRelease) f["internalrip"] = "on";
  if (!groupID.empty()) {
    f["groupid"] = std::string(groupID);
    return f;
  }
  const auto [groupTitle, groupYear] = resolveGroupTitleYear(meta);
  // A user's answer wins over the metadata, but a blank one falls back to it. The same holds for
  // year, tags, description and trailer below.
  const std::string title = firstNonBlank({answer(answers, "title"), groupTitle});
  if (title.empty()) return Unexpected(errors::New("trackers: PTP missing title for new group upload"));
  f["title"] = title;
  f["year"] = firstNonBlank({answer(answers, "year"), groupYear});
  f["image"] = std::string(strings::TrimSpace(poster));
  f["tags"] = firstNonBlank({answer(answers, "tags"), resolveTags(meta)});
  f["album_desc"] = firstNonBlank({answer(answers, "album_desc"), resolveOverview(meta)});
  const std::string youtube = meta.ExternalMetadata.TMDB ? meta.ExternalMetadata.TMDB->YouTube : std::string();
  f["trailer"] = firstNonBlank({answer(answers, "trailer"), youtube});
  if (auto directors = resolveDirectors(meta); !directors.empty()) {
    // Newline is the separator that multipartFields splits on, so a name may hold a comma.
    f["artist[]"] = strings::Join(directors, "\n");
    f["importance[]"] = "1";
  }
  // Checked after the title, so when both are missing the title error is the one reported. A
  // "poster" answer is not read here; it has to arrive through the poster argument.
  if (f["image"].empty()) return Unexpected(errors::New("trackers: PTP missing poster for new group upload"));
  return f;
}

Result<kit::FormFields> multipartFields(const FieldMap& fields) {
  kit::FormFields out;
  for (const auto& [name, value] : fields) {  // std::map: ascending byte order
    if (name == "artist[]") {
      for (const std::string& piece : strings::Split(value, "\n")) {
        // Blank names are dropped, but a kept name is sent with its spaces as they are.
        if (!strings::TrimSpace(piece).empty()) out.Add(name, piece);
      }
    } else if (name == "subtitles[]" || name == "trumpable[]") {
      // trumpable[] always holds nothing, so it never gives a part.
      for (const std::string& piece : strings::Split(value, ",")) {
        if (auto p = strings::TrimSpace(piece); !p.empty()) out.Add(name, std::string(p));
      }
    } else {
      // Empty values are written too, so nfo_text and remaster_year appear as empty parts.
      out.Add(name, value);
    }
  }
  return out;
}

// Reads the whole torrent into memory, up to kMaxMultipartFileBytes. The returned content type
// belongs to this body, as it carries the boundary, so the two must be sent together.
Result<kit::MultipartPayload> buildMultipartPayload(const FieldMap& fields, std::string_view torrentPath,
                                                    std::string_view fileField) {
  POMEX_ASSIGN_OR_RETURN(kit::FormFields form, multipartFields(fields));
  auto content = files::ReadFile(std::string(torrentPath), kit::kMaxMultipartFileBytes);
  if (!content) return Unexpected(Errorf("trackers: PTP open torrent file: %w", content.error()));
  // The part gets a fixed file name, so the torrent's name on disk is not sent as its file name.
  kit::FileField file{std::string(fileField), std::string(kTorrentPartName), "", "application/octet-stream",
                      std::move(*content)};
  auto body = kit::BuildMultipartForm(form, {file});
  if (!body) return Unexpected(Errorf("trackers: PTP close multipart writer: %w", body.error()));
  return kit::MultipartPayload{body->Encode(), body->ContentType()};
}

// Returns a copy, or an empty map when there are no answers for the tracker, so callers need no
// null check.
Answers questionnaireAnswers(std::string_view tracker, const api::PreparedMetadata& meta) {
  auto found = kit::QuestionnaireAnswers::For(meta, tracker);
  return found.Map() ? *found.Map() : Answers{};
}

// Gives nothing for an existing group, whose title facts are not sent. The prefilled values come
// from the resolvers that buildUploadFields falls back on, so form and upload agree.
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(std::string_view groupID,
                                                            const api::PreparedMetadata& meta) {
  if (!strings::TrimSpace(groupID).empty()) return std::nullopt;
  const auto [title, year] = resolveGroupTitleYear(meta);
  const std::string youtube =
      meta.ExternalMetadata.TMDB ? std::string(strings::TrimSpace(meta.ExternalMetadata.TMDB->YouTube)) : "";
  auto q = [](std::string key, std::string label, std::string_view kind, std::string placeholder, bool required) {
    kit::Question question;
    question.key = std::move(key);
    question.label = std::move(label);
    question.kind = std::string(kind);
    question.placeholder = std::move(placeholder);
    question.required = required;
    return question;
  };
  kit::QuestionnaireBuilder b(kTrackerID);
  // The keys of title, year, tags, trailer and album_desc must match those buildUploadFields looks
  // up; a renamed key would make its answer go unnoticed.
  b.Ask(q("title", "Group Title", kit::kQuestionText, "", true), title);
  b.Ask(q("year", "Year", kit::kQuestionText, "Release year", false), year);
  b.Ask(q("poster", "Poster URL", kit::kQuestionText, "", true), resolvePoster(meta));
  b.Ask(q("tags", "Tags", kit::kQuestionText, "Comma separated tags", true), resolveTags(meta));
  b.Ask(q("trailer", "Trailer URL", kit::kQuestionText, "YouTube trailer URL", false), youtube);
  b.Ask(q("album_desc", "Group Description", kit::kQuestionTextarea, "", false), resolveOverview(meta));
  return b.BuildAlways();
}

// Takes the first name that is not blank, and otherwise the last component of the source path, so
// "/media/Some Folder/" gives "Some Folder".
std::string resolveUploadName(const api::PreparedMetadata& meta) {
  if (std::string name = firstNonBlank({meta.ReleaseName, meta.ReleaseNameNoTag, meta.Filename}); !name.empty()) {
    return name;
  }
  return pathutil::Base(meta.SourcePath);
}

}  // namespace pomex::trackers::impl::ptp
