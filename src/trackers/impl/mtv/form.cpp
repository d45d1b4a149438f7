/*
 * Turns prepared metadata into the fields of the MTV upload form. buildUploadFields collects the
 * values, and the resolvers it calls share a few helpers: one resolution feeds the id, the SD test
 * and the tags, and one category feeds the id, the tags and the database links. Missing or unknown
 * data gives a fallback value instead of an error, so callers cannot tell from the fields that
 * something was absent. Only the torrent lookup can fail.
 */
#include "trackers/impl/mtv/form.h"

#include <vector>

#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/description.h"

namespace pomex::trackers::impl::mtv {

namespace kit = commonhttp;

namespace {

std::string upperTrimmed(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

}  // namespace

// Each run of white space becomes one dot, which may then meet a dot already in the name: "A .B"
// gives "A..B" and then "A.B".
std::string cleanName(std::string_view text) {
  std::string out = strings::Join(strings::Fields(text), ".");
  out = strings::ReplaceAll(out, "..", ".");  // one pass from the left: "A...B" keeps "A..B"
  return std::string(strings::TrimSpace(out));
}

// Keeps the letter case of the given resolution, so callers that compare it lower it first. The
// UHD field counts only when no resolution is given.
std::string resolveResolution(const api::PreparedMetadata& meta) {
  if (auto r = strings::TrimSpace(meta.Release.Resolution); !r.empty()) return std::string(r);
  if (!strings::TrimSpace(meta.UHD).empty()) return "2160p";
  return "";
}

// Searches for the number, so "480p", "480i" and "576p" all match. An unknown resolution is not SD
// and is therefore treated as HD.
bool isSD(const api::PreparedMetadata& meta) {
  const std::string r = strings::ToLower(resolveResolution(meta));
  return strings::Contains(r, "480") || strings::Contains(r, "576");
}

std::string resolveCategory(const api::PreparedMetadata& meta) {
  std::string c = upperTrimmed(meta.ExternalIDs.Category);
  return c.empty() ? upperTrimmed(meta.DarodIrarCategory) : c;
}

// Dashes and spaces are removed so that "WEB-DL" and "web dl" both become WEBDL, the spelling of
// the keys in resolveSourceID.
std::string resolveType(const api::PreparedMetadata& meta) {
  std::string t = upperTrimmed(meta.Type);
  if (t.empty()) t = upperTrimmed(meta.Release.Type);
  std::string out;
  for (char c : t) {
    if (c != '-' && c != ' ') out.push_back(c);
  }
  return out;
}

std::string resolveUploadName(const api::PreparedMetadata& meta) {
  // The first name that is not blank wins. The source path is used only when all three are blank.
  for (const std::string* s : {&meta.ReleaseName, &meta.ReleaseNameNoTag, &meta.Filename}) {
    if (auto t = strings::TrimSpace(*s); !t.empty()) return cleanName(t);
  }
  // Backslashes are turned first so that a Windows path splits too: "D:\films\Movie 2020" ends up
  // as "Movie.2020".
  const std::string path = pathutil::Clean(strings::ReplaceAll(meta.SourcePath, "\\", "/"));
  return cleanName(pathutil::Base(path));
}

std::string resolveCategoryID(const api::PreparedMetadata& meta) {
  const std::string c = resolveCategory(meta);
  const bool sd = isSD(meta);
  if (c == "MOVIE") return sd ? "2" : "1";
  if (c == "TV") {
    // A pack and a single episode have separate ids, each with its own SD variant: an SD pack is
    // "6", an HD episode "3".
    if (meta.TVPack) return sd ? "6" : "5";
    return sd ? "4" : "3";
  }
  return "0";
}

// Interlaced and progressive forms share an id. A resolution missing from the table, or an empty
// one, gives "10", which is distinct from the "0" listed for some known sizes.
std::string resolveResolutionID(const api::PreparedMetadata& meta) {
  static const std::map<std::string, std::string, std::less<>> ids = {
      {"8640p", "0"},  {"4320p", "4000"}, {"2160p", "2160"}, {"1440p", "1440"}, {"1080p", "1080"}, {"1080i", "1080"},
      {"720p", "720"}, {"576p", "0"},     {"576i", "0"},     {"480p", "480"},   {"480i", "480"},
  };
  auto it = ids.find(strings::ToLower(strings::TrimSpace(resolveResolution(meta))));
  return it == ids.end() ? "10" : it->second;
}

std::string resolveSourceID(const api::PreparedMetadata& meta) {
  // The disc type is asked first and overrides the release type, so a DVD disc gives "1" even when
  // the type says REMUX.
  const auto disc = strings::TrimSpace(meta.DiscType);
  if (strings::EqualFold(disc, "DVD")) return "1";
  if (strings::EqualFold(disc, "BDMV")) return "7";
  static const std::map<std::string, std::string, std::less<>> ids = {
      {"REMUX", "7"}, {"DISC", "1"},   {"WEBDL", "9"},  {"WEBRIP", "10"}, {"HDTV", "1"},
      {"SDTV", "2"},  {"TVRIP", "3"},  {"DVD", "4"},    {"DVDRIP", "5"},  {"BDRIP", "8"},
      {"VHS", "6"},   {"MIXED", "11"}, {"ENCODE", "7"},
  };
  auto it = ids.find(resolveType(meta));
  return it == ids.end() ? "0" : it->second;
}

std::string resolveOriginID(const api::PreparedMetadata& meta) {
  // A personal release keeps this origin even when the scene flag is set too.
  if (meta.PersonalRelease) return "4";
  return meta.Scene ? "2" : "3";
}

// Builds the list in a fixed order. A 1080p movie with audio "DD+ 5.1", codec "AVC" and tag "-GRP"
// gives "1080p hd hd.movie ddp.audio h264 GRP.release p2p.group.release". Spaces separate the
// tags, which is why spaces inside the service and group names become dots.
std::string resolveTags(const api::PreparedMetadata& meta) {
  std::vector<std::string> tags;
  const std::string resolution = strings::ToLower(strings::TrimSpace(resolveResolution(meta)));
  const bool sd = isSD(meta);
  if (!resolution.empty()) tags.push_back(resolution);
  tags.emplace_back(sd ? "sd" : (resolution == "2160p" || resolution == "4320p") ? "uhd" : "hd");
  if (auto service = strings::TrimSpace(meta.ServiceLongName); !service.empty()) {
    std::string s = strings::ToLower(strings::ReplaceAll(service, " ", "."));
    tags.push_back(strings::ReplaceAll(s, "+", "plus") + ".source");
  }
  const std::string category = resolveCategory(meta);
  const std::string size = sd ? "sd" : "hd";
  if (category == "TV") tags.push_back(size + (meta.TVPack ? ".season" : ".episode"));
  if (category == "MOVIE") tags.push_back(size + ".movie");
  // Turning the plus into "p" makes "DD+" read as ddp, the form the codec list looks for.
  std::string audio = strings::ReplaceAll(meta.Audio, "+", "p");
  audio = strings::ToLower(strings::ReplaceAll(strings::ReplaceAll(audio, "-", "."), " ", "."));
  // The first match ends the search, so longer names must stand before those they contain: ddp
  // before dd, dts.hd before dts. "DTS-HD MA 5.1" is compared as "dts.hd.ma.5.1" and gives
  // dts.hd.audio.
  for (std::string_view codec : {"ddp", "dd", "aac", "truehd", "mp3", "mp2", "dts.hd", "dts.x", "dts"}) {
    if (strings::Contains(audio, codec)) {
      tags.push_back(std::string(codec) + ".audio");
      break;
    }
  }
  // Checked apart from the loop, so this tag is added beside the codec's tag and does not replace
  // it.
  if (strings::Contains(strings::ToLower(meta.Audio), "atmos")) tags.emplace_back("atmos.audio");
  std::string codec = strings::ToLower(meta.VideoCodec);
  codec = strings::ReplaceAll(strings::ReplaceAll(codec, "avc", "h264"), "hevc", "h265");
  codec = strings::ReplaceAll(codec, "-", "");
  if (auto c = strings::TrimSpace(codec); !c.empty()) tags.emplace_back(c);
  const std::string tag(strings::TrimSpace(meta.Tag));
  if (tag.empty()) {
    tags.emplace_back("NOGRP.release");
  } else {
    // Only one leading dash is removed; dashes inside the group name stay.
    tags.push_back(std::string(strings::TrimPrefix(strings::ReplaceAll(tag, " ", "."), "-")) + ".release");
  }
  tags.emplace_back(meta.Scene ? "scene.group.release" : "p2p.group.release");
  return strings::Join(tags, " ");
}

std::string resolveGroupDescription(const api::PreparedMetadata& meta) {
  const std::string category = resolveCategory(meta);
  kit::DatabaseLinkStyle style;
  style.imdb = kit::IMDbLink::kRecordOnly;
  style.category = category;
  style.tv = strings::EqualFold(category, "TV");
  return kit::ResolveDatabaseLinks(meta, style).Joined("\n");
}

// Takes the authkey as given and does not check it, so a dry run can pass a fixed text. The number
// of entries is checked by the adapter's dry-run test.
UploadFields buildUploadFields(std::string_view authkey, std::string_view description,
                               const api::PreparedMetadata& meta, const config::TrackerConfig& tc) {
  return {
      {"image", ""},
      {"ignoredupes", "1"},
      {"genre_tags", "---"},
      {"autocomplete_toggle", "on"},
      {"fontfont", "-1"},
      {"fontsize", "-1"},
      {"submit", "true"},
      {"title", resolveUploadName(meta)},
      {"category", resolveCategoryID(meta)},
      {"Resolution", resolveResolutionID(meta)},
      {"source", resolveSourceID(meta)},
      {"origin", resolveOriginID(meta)},
      {"taglist", resolveTags(meta)},
      {"desc", std::string(strings::TrimSpace(description))},
      {"groupDesc", resolveGroupDescription(meta)},
      {"auth", std::string(authkey)},
      {"anonymous", tc.Anon ? "1" : "0"},
  };
}

kit::FileField torrentFilePart(const std::string& torrentPath) {
  // The path on disk and the name sent are separate: the site sees kTorrentFileName whatever the
  // local file is called.
  return kit::FileField{"file_input", std::string(kTorrentFileName), torrentPath, "application/octet-stream", ""};
}

Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (auto found = kit::FindReleaseTorrent(dbPath, meta)) return *found;
  return Unexpected(errors::New("trackers: MTV torrent file not found"));
}

}  // namespace pomex::trackers::impl::mtv
