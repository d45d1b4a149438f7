// HDB's category, codec and medium ids and the release type they are read from.
#include "base/strings.h"
#include "trackers/impl/hdb/adapter.h"

namespace pomex::trackers::impl::hdb {

namespace {

std::string upperTrim(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

// The category hints in the order the movie and TV tests read them.
std::vector<std::string_view> categoryHints(const api::PreparedMetadata& meta) {
  // The views point into meta, so the list must not outlive it.
  std::vector<std::string_view> hints = {meta.ExternalIDs.Category, meta.DarodIrarCategory, meta.Release.Category};
  if (meta.ReleaseNameOverrides.Category) hints.push_back(*meta.ReleaseNameOverrides.Category);
  return hints;
}

// The whole trimmed word must match, case aside; a hint that merely contains it does not count.
bool anyHintIs(const api::PreparedMetadata& meta, std::string_view word) {
  for (std::string_view h : categoryHints(meta))
    if (strings::EqualFold(strings::TrimSpace(h), word)) return true;
  return false;
}

}  // namespace

// Makes spellings comparable: "web-dl" and "WEB DL" both become "WEBDL". Dots are kept, unlike in
// the path search below.
std::string normalizeHDBType(std::string_view text) {
  std::string t = upperTrim(text);
  std::string out;
  for (char c : t)
    if (c != '-' && c != ' ' && c != '_') out += c;
  return out;
}

// Lets resolveHDBType treat a category word found in a type field as no type.
bool isHDBCategoryType(std::string_view text) {
  std::string t = upperTrim(text);
  return t == "MOVIE" || t == "TV";
}

std::string inferHDBTypeFromSource(std::string_view source) {
  std::string t = normalizeHDBType(source);
  // The first word found wins. A bare "WEB" matches none and gives an empty string.
  for (std::string_view word : {"WEBDL", "WEBRIP", "HDTV"})
    if (strings::Contains(t, word)) return std::string(word);
  return "";
}

std::string inferHDBTypeFromPath(std::string_view path) {
  std::string t = upperTrim(path);
  std::string squeezed;
  for (char c : t)
    if (c != '.' && c != '-' && c != '_' && c != ' ') squeezed += c;
  for (std::string_view word : {"REMUX", "WEBDL", "WEBRIP", "HDTV", "DVDRIP"})
    if (strings::Contains(squeezed, word)) return std::string(word);
  return "";
}

bool isHDBMovieCategory(const api::PreparedMetadata& meta) { return anyHintIs(meta, "MOVIE"); }

// Movie wins when the hints disagree, so the two tests are never both true.
bool isHDBTVCategory(const api::PreparedMetadata& meta) {
  return !isHDBMovieCategory(meta) && anyHintIs(meta, "TV");
}

// The first non-blank category decides, and Release.Category is not consulted. Genres are read
// only when that word is neither TV nor MOVIE, with documentary tested before concert and music
// video.
int hdbCategoryID(const api::PreparedMetadata& meta) {
  std::string word;
  for (std::string_view c : {std::string_view(meta.ExternalIDs.Category), std::string_view(meta.DarodIrarCategory),
                             meta.ReleaseNameOverrides.Category ? std::string_view(*meta.ReleaseNameOverrides.Category)
                                                                : std::string_view()}) {
    word = upperTrim(c);
    if (!word.empty()) break;
  }
  if (word == "TV") return 2;
  if (word == "MOVIE") return 1;
  const auto& tmdb = meta.ExternalMetadata.TMDB;
  if (tmdb && (strings::Contains(strings::ToLower(tmdb->Genres), "documentary") ||
               strings::Contains(strings::ToLower(tmdb->Keywords), "documentary")))
    return 3;
  if (const auto& imdb = meta.ExternalMetadata.IMDB) {
    std::string type = strings::ToLower(imdb->Type);
    if (strings::Contains(type, "concert") ||
        (strings::Contains(type, "video") && strings::Contains(strings::ToLower(imdb->Genres), "music")))
      return 4;
  }
  return 0;
}

int hdbCodecID(const api::PreparedMetadata& meta) {
  std::string codec = upperTrim(meta.VideoCodec);
  // The encode field is read only when the codec is blank. Encoder names such as "x265" are not in
  // the list and give 0.
  if (codec.empty()) codec = upperTrim(meta.VideoEncode);
  if (codec == "AVC" || codec == "H.264") return 1;
  if (codec == "MPEG-2") return 2;
  if (codec == "VC-1") return 3;
  if (codec == "XVID") return 4;
  if (codec == "HEVC" || codec == "H.265") return 5;
  if (codec == "VP9") return 6;
  return 0;
}

std::string resolveHDBType(const api::PreparedMetadata& meta) {
  std::string t = normalizeHDBType(meta.Type);
  // Captures t by reference, so each step below sees the result of the one before. A step runs
  // only while t is empty or a category word; the order of the steps is therefore their
  // precedence.
  auto open = [&t] { return t.empty() || isHDBCategoryType(t); };
  if (open() && meta.ReleaseNameOverrides.Type) t = normalizeHDBType(*meta.ReleaseNameOverrides.Type);
  if (open()) t = normalizeHDBType(meta.Release.Type);
  // A type given in the metadata still wins over the disc.
  if (open() && !strings::TrimSpace(meta.DiscType).empty()) t = "DISC";
  if (open()) t = inferHDBTypeFromSource(meta.Source);
  if (open()) t = inferHDBTypeFromPath(meta.SourcePath);
  // Last resort: any sign of video, down to a resolution or file extension, counts as an encode.
  // With none, the result is empty.
  if (open() && !strings::TrimSpace(meta.VideoEncode).empty()) t = "ENCODE";
  if (open() && (!strings::TrimSpace(meta.VideoCodec).empty() || !strings::TrimSpace(meta.Release.Resolution).empty() ||
                 !strings::TrimSpace(meta.Release.Ext).empty()))
    t = "ENCODE";
  return t;
}

int hdbMediumID(const api::PreparedMetadata& meta) {
  std::string disc = upperTrim(meta.DiscType);
  // These discs decide before the type is looked at. Other discs usually resolve to "DISC", which
  // has no medium and gives 0.
  if (disc == "BDMV" || disc == "HD DVD") return 1;
  std::string type = resolveHDBType(meta);
  // Encode settings mean the broadcast was re-encoded, so it shares 3 with ENCODE and WEBRIP.
  if (type == "HDTV") return meta.HasEncodeSettings ? 3 : 4;
  if (type == "REMUX") return 5;
  if (type == "WEBDL") return 6;
  if (type == "ENCODE" || type == "WEBRIP") return 3;
  return 0;
}

}  // namespace pomex::trackers::impl::hdb
