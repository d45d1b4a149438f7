/*
 * Decides which entries of a tracker's search result count as dupes of the release being prepared.
 * The release is reduced once to a set of facts, and each entry then runs through an ordered list
 * of rules where the first return settles it, so moving a rule changes results. Along the way the
 * rules note in one shared record why an entry matched, and that record can name an entry a later
 * rule drops. Per-tracker switches turn some of the rules on or off.
 */
#include "trackers/dupechecking/filter.h"

#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::dupechecking {

namespace {

const std::vector<std::string_view> kWebTerms = {"web-dl", "web -dl", "webdl", "web dl"};
const std::vector<std::string_view> kBlurayTerms = {"blu-ray", "blu ray", "bluray", "blu -ray"};
const std::vector<int64_t> kHDResolutions = {1080, 720, 2160};

// The rules only read these facts. releaseFactsOf leaves primarySize at 0; FilterDupes fills it
// before the first entry is judged.
struct releaseFacts {
  std::string resolution;
  bool sd = false;
  std::string tag;
  bool disc = false;
  bool dvdDisc = false;
  bool dvdrip = false;
  bool webdl = false;
  std::string source;
  bool repack = false;
  bool remux = false;
  std::string encoder;
  int64_t primarySize = 0;
  hdrTerms hdr;
  std::string season;
  std::string episode;
  std::vector<std::string> localNames;
  int64_t localFileCount = 0;
  bool bdmv = false;
  bool series = false;
};

releaseFacts releaseFactsOf(const api::PreparedMetadata& meta) {
  releaseFacts f;
  f.resolution = std::string(strings::TrimSpace(meta.Release.Resolution));
  f.sd = isSDResolution(f.resolution);
  std::string_view tag = meta.Tag;
  // Removes one leading hyphen and turns the others into spaces, then lowercases: "-My-Group"
  // becomes "my group", which the rules look for in the normalized entry name.
  if (!tag.empty() && tag.front() == '-') tag.remove_prefix(1);
  std::string t(strings::TrimSpace(tag));
  for (char& c : t) {
    if (c == '-') c = ' ';
  }
  f.tag = strings::ToLower(t);
  f.disc = !strings::TrimSpace(meta.DiscType).empty();
  f.dvdDisc = strings::EqualFold(meta.DiscType, "DVD");
  f.bdmv = strings::EqualFold(meta.DiscType, "BDMV");
  f.dvdrip = strings::EqualFold(meta.Type, "DVDRIP");
  f.webdl = strings::EqualFold(meta.Type, "WEBDL");
  f.source = std::string(strings::TrimSpace(meta.Source));
  std::string lowerName = strings::ToLower(meta.ReleaseName);
  f.repack = strings::Contains(lowerName, "repack");
  f.remux = strings::Contains(lowerName, "remux");
  f.encoder = strings::ToLower(strings::TrimSpace(meta.VideoEncode));
  f.hdr = refineHDRTerms(meta.HDR);
  std::tie(f.season, f.episode) = resolveSeasonEpisode(meta);
  std::tie(f.localNames, f.localFileCount) = resolveFileNames(meta);
  f.series = strings::EqualFold(meta.ExternalIDs.Category, "TV") || strings::EqualFold(meta.DarodIrarCategory, "TV");
  return f;
}

// Fills only fields that are still empty, each from the first entry that has a value for it, so
// the fields may come from different entries. A file count of 0 means not set.
void recordMatch(api::DupeMatch& m, const api::DupeEntry& e, std::string_view reason) {
  if (m.MatchedName.empty()) m.MatchedName = e.Name;
  if (m.MatchedLink.empty()) m.MatchedLink = e.Link;
  if (m.MatchedDownload.empty()) m.MatchedDownload = e.Download;
  if (m.MatchedReason.empty()) m.MatchedReason = std::string(reason);
  if (m.FileCountMatch == 0 && e.FileCount > 0) m.FileCountMatch = e.FileCount;
  if (m.MatchedID.empty()) m.MatchedID = e.ID;
}

// The entry rules in order; true keeps the entry.
bool keepEntry(const api::DupeEntry& e, const releaseFacts& f, const api::PreparedMetadata& meta,
               const FilterRules& rules, size_t entryCount, api::DupeMatch& m) {
  static const Regexp kFileExtension = Regexp::MustCompile(R"(\.\w{2,4}$)");
  std::string name(strings::TrimSpace(e.Name));
  std::string norm = normalizeFilename(name);
  hdrTerms entryHDR = refineHDRFromEntry(norm, e);
  // Both sizes must be known, so a missing size never equals another missing size.
  bool sameSize = e.SizeKnown && meta.SourceSize > 0 && e.SizeBytes == meta.SourceSize;

  // 1. trumpable
  if (rules.trumpable && e.Trumpable && !e.Res.empty() && e.Res == f.resolution) {
    // Being trumpable is only noted; the entry still has to pass the rules below.
    m.TrumpableID = e.ID;
    recordMatch(m, e, "trumpable_id");
  }
  // 2. file names
  if (!f.disc) {
    bool substringRule = rules.filesByContainment;
    for (const std::string& local : f.localNames) {
      std::string localLower = strings::ToLower(local);
      for (const std::string& file : e.Files) {
        bool hit =
            substringRule ? strings::Contains(localLower, strings::ToLower(file)) : strings::EqualFold(file, local);
        if (!hit) continue;
        // A name hit alone doesn't decide. The entry is kept at once only if its file count also
        // equals the local one; otherwise the hit stays recorded and the checks go on.
        m.FilenameMatch = e.Name;
        recordMatch(m, e, "filename");
        if (e.FileCount > 0 && e.FileCount == f.localFileCount) {
          m.FileCountMatch = e.FileCount;
          recordMatch(m, e, "file_count");
          return true;
        }
      }
      if (substringRule && sameSize) {
        m.SizeMatch = e.Name;
        recordMatch(m, e, "size");
        return true;
      }
    }
    if (rules.sizeIsDupe && sameSize) {
      m.SizeMatch = e.Name;
      recordMatch(m, e, "size");
      return true;
    }
  }
  // 3, 4. disc size and single files
  if (f.disc && sameSize) {
    m.SizeMatch = e.Name;
    recordMatch(m, e, "size");
    return true;
  }
  if (f.disc && e.FileCount == 1) return false;
  // 5. a repack replaces the group's own earlier release
  if (f.repack && !strings::Contains(norm, "repack") && !f.tag.empty() && strings::Contains(norm, f.tag)) return false;
  // 6, 7. exact names
  if (rules.exactName && e.Name == rules.exactName(meta)) {
    m.FilenameMatch = e.Name;
    return true;
  }
  // 8, 9. disc releases against file listings
  if (f.disc && strings::HasSuffix(strings::ToLower(name), ".m2ts")) return true;
  // The .m2ts check has to come before this one, because this pattern accepts extensions of two to
  // four characters and would drop those names.
  if (f.disc && kFileExtension.MatchString(name)) return false;
  // 10, 11.
  if (f.sd && rules.sdAgainstHD && containsResolution(name, kHDResolutions)) return true;
  // Keeps 2160p entries for a 1080 release with HDR; the resolution rule further down could
  // otherwise drop them for not naming the release's own resolution.
  if (!f.hdr.empty() && strings::Contains(strings::ToLower(f.resolution), "1080") &&
      strings::Contains(strings::ToLower(name), "2160p")) {
    return true;
  }
  // 12. DVD discs judged by their group
  if (rules.dvdByGroup && f.dvdDisc) return f.tag.empty() || strings::Contains(norm, f.tag);
  // 13. source family
  if (f.webdl) {
    bool web = containsAny(norm, kWebTerms);
    if (strings::Contains(norm, "hdtv") && !web) return false;
    if (containsAny(norm, kBlurayTerms) && !web) return false;
  } else if (containsAny(norm, kWebTerms)) {
    return false;
  }
  // 14-16.
  bool dvdLike = f.dvdDisc || strings::Contains(strings::ToUpper(f.source), "DVD") || f.dvdrip;
  if (rules.episodeResolution && episodeResolutionMismatch(name, f.season, f.episode, meta, f.resolution)) return false;
  // DVD-like releases are exempt from the resolution and HDR checks. For the rest the resolution
  // must appear in the name in the same letter case, and an empty one is not checked.
  if (!dvdLike) {
    if (!f.resolution.empty() && !strings::Contains(name, f.resolution)) return false;
    if (!hdrMatches(entryHDR, f.hdr, rules.dvIsHDR, meta)) return false;
  }
  // 17.
  if (f.dvdDisc && rules.dvdAgainstHD && containsResolution(name, kHDResolutions)) return true;
  // 18. remux against non-remux
  if (f.remux != strings::Contains(norm, "remux")) return false;
  // 19. series
  if (f.series) {
    auto [matched, pack] = isSeasonEpisodeMatch(norm, f.season, f.episode);
    if (!matched) return false;
    if (pack && !f.episode.empty()) {
      // A season pack already covers the wanted episode, so the entry is kept here and the
      // single-entry rules 20 and 21 no longer apply to it.
      m.SeasonPackExists = true;
      m.SeasonPackName = name;
      m.SeasonPackLink = e.Link;
      m.SeasonPackID = e.ID;
      m.SeasonPackContainsEpisode = true;
      return true;
    }
  }
  // 20. a 1080p x264 encode at least 20% larger than the only listed release is not its dupe
  if (entryCount == 1 && !f.bdmv && rules.largerEncode && f.primarySize > 0 &&
      strings::Contains(f.resolution, "1080") && strings::Contains(f.encoder, "x264") && e.SizeKnown &&
      e.SizeBytes > 0 && static_cast<double>(f.primarySize - e.SizeBytes) / static_cast<double>(e.SizeBytes) >= 0.2) {
    // With 12 GB locally and 10 GB listed, (12 - 10) / 10 is 0.2 and the entry is dropped; at 11
    // GB it is 0.1 and goes on. A smaller local file gives a negative value and also goes on.
    return false;
  }
  // 21. the group alone
  if (entryCount == 1 && !f.bdmv && rules.singleByGroup && !f.tag.empty()) return strings::Contains(norm, f.tag);
  return true;
}

}  // namespace

filterResult FilterDupes(const std::vector<api::DupeEntry>& raw, const api::PreparedMetadata& meta,
                         std::string_view tracker, const config::Config&, api::Logger*) {
  filterResult out;
  if (raw.empty()) return out;
  releaseFacts f = releaseFactsOf(meta);
  f.primarySize = resolvePrimaryFileSize(meta);
  FilterRules rules = Searches().FilterRulesOf(tracker);
  for (const api::DupeEntry& e : raw) {
    // The rules get the size of the raw list, so the single-entry rules depend on what the tracker
    // returned, not on what is left after filtering.
    if (keepEntry(e, f, meta, rules, raw.size(), out.match)) out.kept.push_back(e);
  }
  return out;
}

}  // namespace pomex::trackers::dupechecking
