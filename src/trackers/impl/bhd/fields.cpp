// What a BHD upload sends besides the torrent: the form fields, the container check and the
// media dump.
#include <algorithm>
#include <array>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "trackers/bhdmeta/bhdmeta.h"
#include "trackers/impl/bhd/adapter.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/steps/assets.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhd {

namespace {

std::string bhdTrim(std::string_view s) { return std::string(strings::TrimSpace(s)); }

std::string upperTrim(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

// Trims before comparing and keeps the first of equal entries in its original place. The
// comparison is case-sensitive.
std::vector<std::string> dedupeStrings(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& s : list) {
    std::string t = bhdTrim(s);
    if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
  return out;
}

// Entries must be upper case, because resolveRegion raises its input to upper case before
// searching. Their order doesn't matter.
constexpr std::array<std::string_view, 18> kRegions = {"AUS", "CAN", "CEE", "CHN", "ESP", "EUR", "FRA", "GBR", "GER",
                                                       "HKG", "ITA", "JPN", "KOR", "NOR", "NLD", "RUS", "TWN", "USA"};

}  // namespace

// Ignores the tracker settings and gives the same name that prepareUploadState puts in the "name"
// field.
std::string definition::UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig&) const {
  return resolveUploadName(meta);
}

// Takes the first name that isn't blank, from the full release name down to the last element of
// the source path. The result can be empty if none of them gives a usable name.
std::string resolveUploadName(const api::PreparedMetadata& meta) {
  std::string name;
  for (std::string_view c : {std::string_view(meta.ReleaseName), std::string_view(meta.ReleaseNameNoTag),
                             std::string_view(meta.Filename)}) {
    name = bhdTrim(c);
    if (!name.empty()) break;
  }
  if (name.empty()) name = bhdTrim(pathutil::Base(bhdTrim(meta.SourcePath)));
  // A bare "." or "/" is a path element, not a release name.
  if (name == "." || name == "/") name.clear();
  // Runs of whitespace become single spaces, so that the audio text can be found in a name spaced
  // that way.
  std::string audio = strings::Join(strings::Fields(meta.Audio), " ");
  std::string codec = bhdTrim(meta.VideoCodec);
  // For DVD sources the codec goes before the first mention of the audio: with codec "MPEG-2" and
  // audio "DD 2.0", "Film DVD DD 2.0" becomes "Film DVD MPEG-2 DD 2.0". A name that doesn't
  // contain the audio text is left alone.
  if (bhdmeta::isDVDSource(meta.Source) && !audio.empty() && !codec.empty())
    name = strings::Replace(name, audio, codec + " " + audio, 1);
  // Must come after the codec step, which looks for the audio as the metadata spells it; with
  // "DD+" already rewritten, it would find no match.
  return strings::ReplaceAll(name, "DD+", "DDP");
}

// Everything that isn't TV, a blank category included, goes out as "1".
std::string resolveCategoryID(const api::PreparedMetadata& meta) {
  return strings::EqualFold(strings::TrimSpace(meta.ExternalIDs.Category), "TV") ? "2" : "1";
}

// Builds the tag list from independent checks, so one release can carry several tags.
// resolveEdition relies on the exact spelling "Hybrid" used here.
std::vector<std::string> resolveTags(const api::PreparedMetadata& meta) {
  std::vector<std::string> tags;
  const std::string type = upperTrim(meta.Type);
  if (type == "WEBDL" || type == "WEB-DL") tags.push_back("WEBDL");
  if (type == "WEBRIP") tags.push_back("WEBRip");
  if (strings::EqualFold(strings::TrimSpace(meta.Is3D), "3D")) tags.push_back("3D");
  const std::string audio = strings::ToLower(strings::TrimSpace(meta.Audio));
  if (strings::Contains(audio, "dual-audio")) tags.push_back("DualAudio");
  if (strings::Contains(audio, "dubbed")) tags.push_back("EnglishDub");
  const std::string edition = strings::ToLower(meta.Edition);
  if (strings::Contains(edition, "open matte")) tags.push_back("OpenMatte");
  if (meta.Scene) tags.push_back("Scene");
  if (meta.PersonalRelease) tags.push_back("Personal");
  if (strings::Contains(edition, "hybrid")) tags.push_back("Hybrid");
  if (meta.HasCommentary) tags.push_back("Commentary");
  const std::string hdr = upperTrim(meta.HDR);
  if (strings::Contains(hdr, "DV")) tags.push_back("DV");
  // "HDR10+" also contains "HDR", so the longer form is tested first and only one of the two tags
  // is added. "DV HDR" gives DV and HDR10.
  if (strings::Contains(hdr, "HDR10+")) {
    tags.push_back("HDR10+");
  } else if (strings::Contains(hdr, "HDR")) {
    tags.push_back("HDR10");
  }
  if (strings::Contains(hdr, "HLG")) tags.push_back("HLG");
  return dedupeStrings(tags);
}

// Gives the edition text and whether it is custom, or nothing when no edition is left. The flag
// decides which form field prepareUploadState fills.
std::optional<std::pair<std::string, bool>> resolveEdition(const std::vector<std::string>& tags,
                                                           const api::PreparedMetadata& meta) {
  std::string text = bhdTrim(meta.Edition);
  // Hybrid is already sent as a tag, so it is taken out of the text; an edition of just "Hybrid"
  // then leaves no edition field at all.
  if (std::find(tags.begin(), tags.end(), "Hybrid") != tags.end())
    text = bhdTrim(strings::ReplaceAll(text, "Hybrid", ""));
  if (text.empty()) return std::nullopt;
  const std::string lower = strings::ToLower(text);
  // The first word in list order wins, not the first in the text: "Extended Director's Cut" gives
  // "Director".
  for (std::string_view word :
       {"collector", "director", "extended", "limited", "special", "theatrical", "uncut", "unrated"}) {
    if (strings::Contains(lower, word)) {
      std::string known(word);
      // Raises the first letter by ASCII arithmetic, which holds because the words in the list
      // start with a lower-case letter.
      known[0] = static_cast<char>(known[0] - 'a' + 'A');
      return std::make_pair(known, false);
    }
  }
  return std::make_pair(text, true);
}

// An unknown region gives an empty string, and the caller then leaves the field out instead of
// failing the upload.
std::string resolveRegion(std::string_view region) {
  std::string r = upperTrim(region);
  return std::find(kRegions.begin(), kRegions.end(), r) != kRegions.end() ? r : "";
}

// Checks only the four types named here; other types pass with any container. An empty container
// passes too, so unknown metadata doesn't block an upload.
Status validateBHDContainer(const api::PreparedMetadata& meta) {
  const std::string type = upperTrim(meta.Type);
  if (type != "REMUX" && type != "WEBDL" && type != "ENCODE" && type != "WEBRIP") return OkStatus();
  const std::string container = strings::ToLower(strings::TrimSpace(meta.Container));
  if (container.empty() || container == "mkv" || container == "mp4") return OkStatus();
  return Unexpected(errors::New(Sprintf(
      "trackers: BHD container %q is not allowed for %s: only MKV and MP4 are permitted", meta.Container, meta.Type)));
}

// Picks the report that suits the source: DarodIrar text for a DVD, BDInfo for a BDMV and the text
// file for the rest, other disc types included. Unlike in buildDiscSection, a missing report is an
// error here.
Result<std::string> resolveMediaDump(std::string_view dbPath, const api::PreparedMetadata& meta) {
  const std::string disc = upperTrim(meta.DiscType);
  if (disc == "DVD") {
    std::string text = bhdTrim(meta.DVDVOBDarodIrarText);
    if (text.empty()) text = bhdTrim(commonhttp::ReadOptionalFile(bhdTrim(meta.DarodIrarTextPath)));
    if (text.empty())
      return Unexpected(
          errors::New("trackers: BHD missing DVD DarodIrar text; generate or attach DVD DarodIrar before uploading"));
    return text;
  }
  if (disc == "BDMV") {
    std::string text = readBDInfoNoErr(dbPath, meta);
    if (text.empty())
      return Unexpected(errors::New("trackers: BHD missing BDInfo text; generate or attach BDInfo before uploading"));
    return text;
  }
  std::string path = bhdTrim(meta.DarodIrarTextPath);
  if (path.empty())
    return Unexpected(
        errors::New("trackers: BHD missing darodirar text; generate or attach DarodIrar before uploading"));
  // The read is capped in size, and its failure stops the upload, as this file is the only source
  // of the dump on this path.
  auto data = files::ReadFile(path, commonhttp::kMaxOptionalFileBytes);
  if (!data) return Unexpected(Errorf("trackers: BHD read darodirar: %w", data.error()));
  return *data;
}

// Gathers all that an upload needs or returns the first error. The key, TMDB id and container are
// checked first, so that a hopeless upload fails before assets are fetched and reports are read.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  const config::TrackerConfig& tc = req.TrackerConfig;
  const api::PreparedMetadata& meta = req.Meta;
  if (strings::TrimSpace(tc.APIKey).empty())
    return Unexpected(errors::New(
        "trackers: BHD missing api_key; configure the BHD api_key in tracker settings before uploading"));
  if (meta.ExternalIDs.TMDBID == 0)
    return Unexpected(
        errors::New("trackers: BHD missing tmdb id; refresh metadata or set a TMDB id before uploading"));
  POMEX_RETURN_IF_ERROR(validateBHDContainer(meta));

  DescriptionAssets assets = AssetsOrEmpty(ctx, AssetsOf(req, kTrackerID), AssetPolicy::Tell::kUnavailable);
  // AssetsOrEmpty returns plain assets with no error to inspect, so a cancellation during that
  // call has to be looked for here.
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));

  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  uploadState st;
  st.description = buildDescription(meta, req.AppConfig, assets);
  POMEX_ASSIGN_OR_RETURN(st.mediaDump, resolveMediaDump(dbPath, meta));
  auto torrent = ResolveUploadTorrentPath(dbPath, meta);
  if (!torrent) return Unexpected(Errorf("trackers: %w", torrent.error()));
  st.torrentPath = std::move(*torrent);

  std::vector<std::string> tags = resolveTags(meta);
  // The tags must be resolved first, because the edition text depends on whether Hybrid is among
  // them.
  auto edition = resolveEdition(tags, meta);
  auto source = bhdmeta::Source(meta.Source);
  if (!source) return Unexpected(errors::New(Sprintf("trackers: BHD unsupported source %q", meta.Source)));

  // A reference into the state being returned, so filling the map fills st.fields directly.
  std::map<std::string, std::string>& f = st.fields;
  f["name"] = resolveUploadName(meta);
  f["category_id"] = resolveCategoryID(meta);
  f["type"] = bhdmeta::Type(meta);
  f["source"] = *source;
  // Sent as plain digits without the "tt" prefix or padding; "1" is sent when there is no IMDb id.
  f["imdb_id"] = meta.ExternalIDs.IMDBID > 0 ? Sprintf("%d", meta.ExternalIDs.IMDBID) : "1";
  f["tmdb_id"] = Sprintf("%d", meta.ExternalIDs.TMDBID);
  f["description"] = st.description;
  f["anon"] = tc.Anon ? "1" : "0";
  f["sd"] = bhdmeta::IsSD(meta) ? "1" : "0";
  // Either draft setting is enough to keep the upload from going live.
  f["live"] = (tc.Draft || tc.DraftDefault) ? "0" : "1";
  // From here on a field is added only when it applies, unlike anon, sd and live above, which are
  // sent as "0" or "1" each time.
  if (IsInternalGroup(kTrackerID, req.AppConfig, meta)) f["internal"] = "1";
  if (meta.TVPack) f["pack"] = "1";
  if (strings::EqualFold(strings::TrimSpace(meta.SeasonStr), "S00")) f["special"] = "1";
  if (std::string region = resolveRegion(meta.Region); !region.empty()) f["region"] = region;
  // Exactly one of the two keys is set: a recognised edition word goes in "edition", free text in
  // "custom_edition".
  if (edition) f[edition->second ? "custom_edition" : "edition"] = edition->first;
  if (!tags.empty()) f["tags"] = strings::Join(tags, ",");
  return st;
}

}  // namespace pomex::trackers::impl::bhd
