// The media-details step and the refresh of a prepared record.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/regex.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/media_details.h"
#include "metadata/rules_step.h"
#include "metadata/service.h"
#include "metadata/streaming.h"
#include "paths/bdmv_summary.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "trackers/selection.h"

namespace pomex::metadata {
namespace {

// Ignores case and surrounding blanks, so " bdmv " matches "BDMV".
bool discIs(const api::PreparedMetadata& meta, std::string_view kind) {
  return strings::EqualFold(strings::TrimSpace(meta.DiscType), kind);
}

// Gives the lower-case text after the last dot: "Movie.MKV" becomes "mkv". No dot gives "".
std::string containerExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string_view ext = name.substr(dot + 1);
  // A separator after the last dot means the dot belongs to a folder, as in "/rel.2020/movie", so
  // the name has no extension.
  if (ext.find_first_of("/\\") != std::string_view::npos) return "";
  return strings::ToLower(ext);
}

// Null is a normal answer here: for other disc types, for files, and when the temp folder or
// summary is not available. Callers must pass it on as "no disc facts".
std::shared_ptr<discparse::BDInfo> loadBDInfo(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (!discIs(meta, "BDMV") && !discIs(meta, "DVD")) return nullptr;
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return nullptr;
  auto work = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!work) return nullptr;
  // No summary yet (no playlist chosen, nothing scanned) leaves the disc's facts out of the name.
  return paths::ReadBDMVSummary(work->Path, paths::PrimaryBDMVPlaylist(meta), meta.SourcePath).value_or(nullptr);
}

// The picture height of the disc's first video stream ("1080p"), or "" when the summary names
// none. A disc image has no clip file for the media report, so only its summary tells it.
std::string resolutionFromBDInfo(const discparse::BDInfo* bd) {
  if (bd == nullptr || bd->Video.empty()) return "";
  std::string res = strings::ToLower(strings::TrimSpace(bd->Video.front().Resolution));
  // Three or four digits and a scan letter pass, as in "480i" or "2160p"; other wording such as
  // "4k" is dropped rather than reaching the release name. Being static, the pattern is compiled
  // once.
  static const Regexp label = Regexp::MustCompile(R"(^\d{3,4}[ip]$)");
  return label.MatchString(res) ? res : "";
}

}  // namespace

// Discs have a fixed container by type. Otherwise the extension of the largest listed file
// decides, so a small sample or subtitle file does not set it. With no file list, the source path
// is used.
std::string containerFromMeta(const api::PreparedMetadata& meta) {
  std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (disc == "DVD") return "vob";
  if (disc == "BDMV") return "m2ts";
  if (disc == "HDDVD") return "evo";
  if (meta.FileList.empty()) return containerExtension(meta.SourcePath);
  const std::string* best = nullptr;
  std::uintmax_t bestSize = 0;
  for (const auto& f : meta.FileList) {
    std::error_code ec;
    auto size = std::filesystem::file_size(f, ec);
    // On failure file_size returns the largest possible value, which would win the comparison
    // below if the entry were not skipped.
    if (ec) continue;
    // The comparison is strict, so the earlier of two equally large files stays chosen.
    if (!best || size > bestSize) {
      best = &f;
      bestSize = size;
    }
  }
  // When no file size could be read, the first listed name still gives an extension.
  return containerExtension(best ? *best : meta.FileList.front());
}

// Writes the language into the provider records that exist and creates none, so it has to run
// after the providers were mapped. A missing or blank override leaves them alone.
void applyOriginalLanguageOverride(api::PreparedMetadata* meta, const std::optional<std::string>& lang) {
  if (!meta || !lang || strings::TrimSpace(*lang).empty()) return;
  std::string v(strings::TrimSpace(*lang));
  auto& em = meta->ExternalMetadata;
  if (em.TMDB) em.TMDB->OriginalLanguage = v;
  if (em.IMDB) em.IMDB->OriginalLanguage = v;
  if (em.TVDB) em.TVDB->OriginalLanguage = v;
  if (em.TVmaze) em.TVmaze->Language = v;
}

// A set override wins even when its value is false, since the test is on presence and not on the
// value. Absent ones keep the detected value.
void applyMetadataOverrides(api::PreparedMetadata* meta) {
  if (!meta) return;
  const auto& o = meta->MetadataOverrides;
  // A distributor override that is present but blank clears the detected distributor.
  if (o.Distributor) meta->Distributor = std::string(strings::TrimSpace(*o.Distributor));
  applyOriginalLanguageOverride(meta, o.OriginalLanguage);
  if (o.PersonalRelease) meta->PersonalRelease = *o.PersonalRelease;
  if (o.Commentary) meta->HasCommentary = *o.Commentary;
  if (o.WebDV) meta->WebDV = *o.WebDV;
  if (o.StreamOptimized) meta->StreamOptimized = *o.StreamOptimized ? 1 : 0;
  if (o.Anime) meta->Anime = *o.Anime;
}

// Works on the record in place and can be repeated for a new choice of trackers. Despite the
// Status result, no path here reports an error.
Status ApplyRequestScopedAudioPolicy(api::PreparedMetadata* meta, api::Logger& logger, const config::Config& cfg) {
  if (!meta) return {};
  meta->Audio = applyAudioLanguagePrefix(meta->Audio, *meta);
  // The previous run's marks go first. Otherwise a tracker that the new policy no longer objects
  // to would stay blocked.
  meta->BlockedTrackers = removeTrackerBlockReason(meta->BlockedTrackers, "audio");
  meta->TrackerRuleFailures = removeTrackerRule(meta->TrackerRuleFailures, "audio_bloat");
  auto trackers = trackers::ResolveTrackersWithDefaults(meta->Trackers, meta->TrackersRemove, cfg, &logger);
  applyAudioBloatPolicy(meta, trackers, logger);
  return {};
}

// Sets the flag where the encode-settings check does not apply, using the same cases as
// ApplyMediaDetails. An encode that failed the check keeps false, as the tracks are not at hand
// here to test it again.
void normalizeDarodIrarSettings(api::PreparedMetadata* meta) {
  if (!meta || meta->ValidDarodIrarSettings) return;
  if (discIs(*meta, "BDMV") || !strings::EqualFold(meta->Type, "ENCODE") ||
      strings::EqualFold(meta->VideoCodec, "AV1")) {
    meta->ValidDarodIrarSettings = true;
  }
}

// Takes the record by value and returns the completed one, or the first error. Steps run in
// dependency order: track and disc facts first, then overrides, audio policy, the name, scene
// detection and the tracker rules. Moving a step up can make it read fields that are not set yet.
Result<api::PreparedMetadata> Service::ApplyMediaDetails(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  api::Logger& log = *logger_;
  std::vector<darodIrarTrack> tracks;
  // Without a JSON path the track list stays empty and the later steps go on with it; a document
  // that cannot be loaded ends the step.
  if (!meta.DarodIrarJSONPath.empty()) {
    auto doc = loadDarodIrarDoc(meta.DarodIrarJSONPath);
    if (!doc) return Unexpected(doc.error());
    tracks = std::move(*doc);
  }
  auto [uniqueID, validID] = validateDarodIrarUniqueID(tracks, meta);
  meta.DarodIrarUniqueID = uniqueID;
  meta.ValidDarodIrar = validID;
  if (!validID) log.Warnf("metadata: darodirar validation failed (missing unique id)");
  auto [audioLangs, subLangs] = extractDarodIrarLanguages(tracks);
  meta.AudioLanguages = audioLangs;
  meta.SubtitleLanguages = subLangs;
  if (!audioLangs.empty() || !subLangs.empty()) {
    log.Debugf("metadata: media languages audio=%v subs=%v", audioLangs, subLangs);
  }
  // Kept in a local until the method ends, because the helpers below borrow the raw pointer, which
  // may be null.
  auto bd = loadBDInfo(cfg_.MainSettings.DBPath, meta);
  meta.Container = containerFromMeta(meta);
  log.Debugf("metadata: media details container=%q", meta.Container);
  auto audio = audioFromMedia(tracks, bd.get(), meta);
  meta.Audio = audio.Description;
  meta.Channels = audio.Channels;
  meta.HasCommentary = audio.Commentary;
  log.Debugf("metadata: media details audio=%q channels=%q commentary=%t", meta.Audio, meta.Channels,
             meta.HasCommentary);
  meta.Is3D = threeDFromBDInfo(bd.get());
  log.Debugf("metadata: media details 3d=%q", meta.Is3D);
  auto [source, type] = sourceAndType(tracks, meta);
  // An empty result means "not determined" and keeps the earlier value. The record and its Release
  // part are set together so they do not drift apart.
  if (!source.empty()) meta.Source = meta.Release.Source = source;
  if (!type.empty()) meta.Type = meta.Release.Type = type;
  if (discIs(meta, "DVD")) {
    api::DVDDarodIrar dvd = extractDVDDarodIrar(meta);
    // A DVD's own resolution replaces the one already in Release, unless it is blank or "OTHER".
    // Other media below only fill a blank resolution.
    if (!strings::TrimSpace(dvd.Resolution).empty() && !strings::EqualFold(dvd.Resolution, "OTHER")) {
      meta.Release.Resolution = dvd.Resolution;
    }
    dvd.SourcePath = meta.SourcePath;
    dvd.IFOPath = meta.DVDIFOPath;
    dvd.VOBPath = meta.DVDVOBPath;
    dvd.VOBSet = meta.DVDVOBSet;
    dvd.DarodIrarJSON = meta.DarodIrarJSONPath;
    dvd.DarodIrarText = meta.DarodIrarTextPath;
    // The VOB text report is preferred, and the JSON one stands in when the text is blank.
    std::string_view raw = strings::TrimSpace(meta.DVDVOBDarodIrarText);
    if (raw.empty()) raw = strings::TrimSpace(meta.DVDVOBDarodIrarJSON);
    dvd.VOBDarodIrarRaw = std::string(raw);
    dvd.UpdatedAt = Time::Now().UTC();
    // The repository is optional. When there is one, a failed save ends the whole step.
    if (repo_) {
      if (auto st = repo_->SaveDVDDarodIrar(ctx, dvd); !st) {
        return Unexpected(Errorf("metadata: persist dvd darodirar details: %w", st.error()));
      }
    }
  } else if (strings::TrimSpace(meta.Release.Resolution).empty()) {
    if (auto res = resolutionFromDarodIrar(tracks, meta.SourcePath); !res.empty()) {
      meta.Release.Resolution = res;
      log.Debugf("metadata: resolution derived from darodirar %q", res);
    } else if (auto fromDisc = resolutionFromBDInfo(bd.get()); discIs(meta, "BDMV") && !fromDisc.empty()) {
      // Second choice for BDMV discs, reached when the tracks gave no resolution.
      meta.Release.Resolution = fromDisc;
      log.Debugf("metadata: resolution derived from bdinfo %q", fromDisc);
    }
  }
  log.Debugf("metadata: media details source=%q type=%q resolution=%q", meta.Source, meta.Type,
             meta.Release.Resolution);
  meta.UHD = uhdFromMeta(meta);
  meta.HDR = hdrFromMedia(tracks, bd.get(), meta);
  log.Debugf("metadata: media details uhd=%q hdr=%q", meta.UHD, meta.HDR);
  // The record is moved into the call, so meta must not be read again until the result has been
  // assigned back.
  auto withBluray = applyBlurayMetadata(ctx, bd.get(), std::move(meta));
  if (!withBluray) return Unexpected(withBluray.error());
  meta = std::move(*withBluray);
  if (const auto& b = meta.ExternalMetadata.Bluray) {
    log.Debugf("metadata: bluray candidates=%d selected=%q best_score=%.1f threshold=%.1f", b->Candidates.size(),
               b->SelectedReleaseID, b->BestScore, b->Threshold);
  }
  meta.Distributor = std::string(strings::TrimSpace(meta.Distributor));
  log.Debugf("metadata: media details distributor=%q", meta.Distributor);
  // Disc codecs come from the summary. Other media use the tracks together with meta.Type, which
  // is why the type is settled above.
  if (discIs(meta, "BDMV")) {
    meta.Region = regionFromBDInfo(bd.get(), meta.Region);
    meta.VideoCodec = videoCodecFromBDInfo(bd.get());
  } else {
    auto enc = videoEncodeFromMedia(tracks, meta.Type);
    meta.VideoEncode = enc.Encode;
    meta.VideoCodec = enc.Codec;
    meta.HasEncodeSettings = enc.Settings;
    meta.BitDepth = enc.BitDepth;
  }
  log.Debugf("metadata: media details region=%q video_encode=%q video_codec=%q bit_depth=%q", meta.Region,
             meta.VideoEncode, meta.VideoCodec, meta.BitDepth);
  // editionFromMeta takes its own copy of the record, so assigning two of the record's fields from
  // its result does not disturb its input.
  std::tie(meta.Edition, meta.Repack) = editionFromMeta(tracks, meta);
  // Drops any value carried in with the record; the override applied below can set it again.
  meta.WebDV = false;
  log.Debugf("metadata: media details edition=%q repack=%q webdv=%t", meta.Edition, meta.Repack, meta.WebDV);
  // The default is valid. Only an "ENCODE" that is neither BDMV nor AV1 has its settings checked.
  meta.ValidDarodIrarSettings = true;
  if (!discIs(meta, "BDMV") && strings::EqualFold(meta.Type, "ENCODE") &&
      !strings::EqualFold(meta.VideoCodec, "AV1")) {
    meta.ValidDarodIrarSettings = validateDarodIrarSettings(tracks);
    if (!meta.ValidDarodIrarSettings) log.Warnf("metadata: darodirar validation failed (missing encode settings)");
  }
  // Reduces any non-zero value to 1, the same 0 or 1 that the override writes.
  if (meta.StreamOptimized != 0) meta.StreamOptimized = 1;
  log.Debugf("metadata: media details stream_optimized=%d", meta.StreamOptimized);
  auto svc = resolveService(meta);
  // Service values fill gaps only; a service already on the record stays.
  if (meta.Service.empty() && !svc.Code.empty()) meta.Service = svc.Code;
  if (meta.ServiceLongName.empty() && !svc.LongName.empty()) meta.ServiceLongName = svc.LongName;
  if (meta.Filename.empty() && !svc.Name.empty()) meta.Filename = svc.Name;
  log.Debugf("metadata: media details service=%q service_longname=%q", meta.Service, meta.ServiceLongName);
  // Has to follow detection: HasCommentary and WebDV, for example, were assigned above and would
  // overwrite an override applied earlier.
  applyMetadataOverrides(&meta);
  POMEX_RETURN_IF_ERROR(ApplyRequestScopedAudioPolicy(&meta, log, cfg_));
  POMEX_RETURN_IF_ERROR(RebuildReleaseName(&meta, log));
  // The search scores candidates on the built name; the NFO's service then feeds the name again.
  POMEX_ASSIGN_OR_RETURN(meta, applySceneDetection(ctx, std::move(meta)));
  POMEX_RETURN_IF_ERROR(RebuildReleaseName(&meta, log));
  // Runs on the finished record, after the last rebuild of the name.
  auto rules = applyTrackerRules(ctx, cfg_, &log, repo_.get(), std::move(meta));
  if (!rules) return Unexpected(rules.error());
  return std::move(*rules);
}

// Brings a prepared record up to date without reading the tracks or disc summary again. Marks that
// depend on the request are cleared, then policy, name, rules and claims are worked out anew.
Result<api::PreparedMetadata> Service::RefreshPreparedMetadata(const Context& ctx, api::PreparedMetadata meta) {
  api::Logger& log = *logger_;
  meta.BlockedTrackers = removeTrackerBlockReason(meta.BlockedTrackers, "audio");
  // Old claim marks are dropped here because ApplyTrackerClaims runs again at the end.
  meta.BlockedTrackers = removeTrackerBlockReason(meta.BlockedTrackers, "claim");
  meta.TrackerRuleFailures = removeTrackerRule(meta.TrackerRuleFailures, "claim_active");
  // The file name's mark replaces HDR only while HDR still equals what the release tags give. A
  // value that differs, such as one found in the media, is kept.
  if (std::string mark = filenameHDRFromMeta(meta);
      !mark.empty() && meta.HDR == normalizeFilenameHDRTokens(meta.Release.HDR)) {
    meta.HDR = mark;
  }
  // Done before the rules, so that they receive the corrected flag.
  normalizeDarodIrarSettings(&meta);
  POMEX_RETURN_IF_ERROR(ApplyRequestScopedAudioPolicy(&meta, log, cfg_));
  POMEX_RETURN_IF_ERROR(RebuildReleaseName(&meta, log));
  auto rules = applyTrackerRules(ctx, cfg_, &log, repo_.get(), std::move(meta));
  if (!rules) return Unexpected(rules.error());
  // Claims come last, on the record that the rules returned.
  return ApplyTrackerClaims(ctx, std::move(*rules));
}

}  // namespace pomex::metadata
