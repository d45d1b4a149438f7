// The trackers' metadata requirements, and the check for a source renamed since its release.
#include "trackers/rules_metadata.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "pathutil/pathutil.h"
#include "trackers/catalog.h"
#include "trackers/rules_internal.h"

namespace pomex::trackers {

namespace {

constexpr std::string_view kModifiedReleaseDefaultReason =
    "source appears renamed or modified from its original release name; verify the file hash and source provenance";

// Lower case, because arrRenameToken lowers the name before the search. The braced forms need the
// hyphen; the others do not, so "[tmdb" matches "[tmdb-603]" and "[tmdbid=603]" alike.
constexpr std::array<std::string_view, 9> kRenameTokens = {"{tmdb-", "{imdb-", "{tvdb-", "[tmdb", "(tmdb",
                                                           "[imdb", "(imdb", "[tvdb", "(tvdb"};
constexpr std::array<std::string_view, 12> kRenameVideoExtensions = {
    ".mkv", ".mp4", ".avi", ".ts", ".m2ts", ".m4v", ".mov", ".wmv", ".mpg", ".mpeg", ".vob", ".iso"};
// Upper case to match the upper-cased group in skipsStandardRenameCheck.
constexpr std::array<std::string_view, 2> kRenameExemptGroups = {"HIDT", "SPHD"};

struct FieldLabel {
  std::string_view field;
  std::string_view label;
};
// A field with no row here is left out of the messages metadataFieldList builds.
constexpr std::array<FieldLabel, 10> kMetadataFieldLabels = {{
    {"tmdb", "fetched TMDB metadata"},
    {"imdb", "fetched IMDb metadata"},
    {"tvdb", "fetched TVDB metadata"},
    {"tvdb_title", "TVDB series title"},
    {"tvmaze", "fetched TVmaze metadata"},
    {"poster", "metadata poster"},
    {"tmdb_id_only", "TMDB ID"},
    {"imdb_id_only", "IMDb ID"},
    {"tvdb_id_only", "TVDB ID"},
    {"tvmaze_id_only", "TVmaze ID"},
}};

MetadataRequirement metadataReq(std::string_view scope, std::vector<MetadataField> anyOf) {
  return MetadataRequirement{std::string(scope), std::move(anyOf), ""};
}

bool metadataNotBlank(std::string_view s) { return !strings::TrimSpace(s).empty(); }

// Looks at the ids' source path alone, so the id-only fields can hold while the fetched records
// belong to another source.
bool idsBelongToRelease(const api::PreparedMetadata& meta) {
  return sourceMatches(meta.ExternalIDs.SourcePath, meta.SourcePath);
}

// The provider record when the metadata is current and the record carries the release's id.
template <class Record>
const Record* matchingRecord(const api::PreparedMetadata& meta, const std::optional<Record>& rec, int64_t id,
                             int64_t Record::*recordID) {
  // The pointer returned leads into meta and must not outlive it. An id of 0 counts as unset, so a
  // release without one does not match a record that also holds 0.
  if (!providerMetadataCurrent(meta) || !rec) return nullptr;
  return id > 0 && id == (*rec).*recordID ? &*rec : nullptr;
}

const api::TMDBMetadata* matchingTMDBMetadata(const api::PreparedMetadata& meta) {
  return matchingRecord(meta, meta.ExternalMetadata.TMDB, meta.ExternalIDs.TMDBID, &api::TMDBMetadata::TMDBID);
}
const api::IMDBMetadata* matchingIMDBMetadata(const api::PreparedMetadata& meta) {
  return matchingRecord(meta, meta.ExternalMetadata.IMDB, meta.ExternalIDs.IMDBID, &api::IMDBMetadata::IMDBID);
}
const api::TVDBMetadata* matchingTVDBMetadata(const api::PreparedMetadata& meta) {
  return matchingRecord(meta, meta.ExternalMetadata.TVDB, meta.ExternalIDs.TVDBID, &api::TVDBMetadata::TVDBID);
}
const api::TVmazeMetadata* matchingTVmazeMetadata(const api::PreparedMetadata& meta) {
  return matchingRecord(meta, meta.ExternalMetadata.TVmaze, meta.ExternalIDs.TVmazeID, &api::TVmazeMetadata::TVmazeID);
}

// One poster from one matching record is enough; a record for another id does not count. For
// TVmaze the medium size alone will do.
bool matchingMetadataPoster(const api::PreparedMetadata& meta) {
  if (!providerMetadataCurrent(meta)) return false;
  if (const auto* tmdb = matchingTMDBMetadata(meta); tmdb && metadataNotBlank(tmdb->Poster)) return true;
  if (const auto* imdb = matchingIMDBMetadata(meta); imdb && metadataNotBlank(imdb->Cover)) return true;
  if (const auto* tvdb = matchingTVDBMetadata(meta); tvdb && metadataNotBlank(tvdb->Poster)) return true;
  if (const auto* tvmaze = matchingTVmazeMetadata(meta);
      tvmaze && (metadataNotBlank(tvmaze->Poster) || metadataNotBlank(tvmaze->PosterMedium)))
    return true;
  return false;
}

bool fieldListHas(const std::vector<MetadataField>& fields, std::string_view field) {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

void MetadataPolicyRegistry::Register(std::string_view tracker, TrackerMetadataPolicy policy) {
  rows_.Set(tracker, std::move(policy));
}

std::optional<TrackerMetadataPolicy> MetadataPolicyRegistry::Find(std::string_view tracker) const {
  return rows_.Find(tracker);
}

MetadataPolicyRegistry& MetadataPolicies() {
  static MetadataPolicyRegistry registry;
  return registry;
}

// A registered policy wins over the default. A UNIT3D tracker without one gets a single
// requirement, fetched TMDB metadata whatever the category; other kinds get an empty answer.
MetadataPolicyLookup MetadataPolicyFor(std::string_view tracker) {
  const std::string id = NormalizeTrackerID(tracker);
  if (std::optional<TrackerMetadataPolicy> registered = MetadataPolicies().Find(id))
    return {std::move(*registered), true};
  if (TrackerKind(id) == kKindUnit3D) return {TrackerMetadataPolicy{false, {metadataReq("any", {"tmdb"})}}, true};
  return {};
}

// Ids and fetched records each carry their own source path, so both must belong to the release. A
// blank path counts as belonging.
bool providerMetadataCurrent(const api::PreparedMetadata& meta) {
  return sourceMatches(meta.ExternalIDs.SourcePath, meta.SourcePath) &&
         sourceMatches(meta.ExternalMetadata.SourcePath, meta.SourcePath);
}

// Tells two strengths of field apart: "tmdb" needs a current record with the release's id and a
// title, while "tmdb_id_only" needs just a positive id on a matching source. An unknown field name
// is never present, so a requirement naming only such fields cannot be met.
bool metadataFieldPresent(std::string_view field, const api::PreparedMetadata& meta) {
  if (field == "tmdb") {
    const auto* rec = matchingTMDBMetadata(meta);
    return rec && metadataNotBlank(rec->Title);
  }
  if (field == "imdb") {
    const auto* rec = matchingIMDBMetadata(meta);
    return rec && metadataNotBlank(rec->Title);
  }
  // Both names pass the same test; they differ in the failure evaluateMetadataRequirements
  // reports.
  if (field == "tvdb" || field == "tvdb_title") {
    const auto* rec = matchingTVDBMetadata(meta);
    return rec && (metadataNotBlank(rec->NameEnglish) || metadataNotBlank(rec->Name));
  }
  if (field == "tvmaze") {
    const auto* rec = matchingTVmazeMetadata(meta);
    return rec && metadataNotBlank(rec->Name);
  }
  if (field == "poster") return matchingMetadataPoster(meta);
  const bool own = idsBelongToRelease(meta);
  if (field == "tmdb_id_only") return own && meta.ExternalIDs.TMDBID > 0;
  if (field == "imdb_id_only") return own && meta.ExternalIDs.IMDBID > 0;
  if (field == "tvdb_id_only") return own && meta.ExternalIDs.TVDBID > 0;
  if (field == "tvmaze_id_only") return own && meta.ExternalIDs.TVmazeID > 0;
  return false;
}

// Unknown fields are skipped, and with none left the text is "metadata". The fields tmdb, imdb and
// tvdb give "fetched TMDB metadata, fetched IMDb metadata or fetched TVDB metadata".
std::string metadataFieldList(const std::vector<MetadataField>& fields) {
  std::vector<std::string> labels;
  for (const MetadataField& f : fields) {
    for (const auto& entry : kMetadataFieldLabels)
      if (entry.field == f) labels.emplace_back(entry.label);
  }
  if (labels.empty()) return "metadata";
  if (labels.size() == 1) return labels[0];
  const std::string last = labels.back();
  labels.pop_back();
  return Sprintf("%s or %s", strings::Join(labels, ", "), last);
}

// Each requirement in scope adds at most one failure, and holds when one of its fields is present.
// With no policy hasPolicy stays false, which lets evaluateRulesWith tell that case from a policy
// that is met.
MetadataRequirementsResult evaluateMetadataRequirements(std::string_view tracker, const api::PreparedMetadata& meta) {
  MetadataPolicyLookup lookup = MetadataPolicyFor(tracker);
  if (!lookup.found) return {};
  MetadataRequirementsResult result;
  result.hasPolicy = true;
  const std::string category = strings::ToLower(strings::TrimSpace(resolveCategory(meta)));
  const bool known = category == kMetadataScopeMovie || category == kMetadataScopeTV;
  // Without a known category the scoped requirements cannot be chosen, so a policy that insists on
  // one stops here with a single blocking failure. Other policies go on, but their movie and TV
  // requirements are then skipped.
  if (lookup.policy.RequireKnownCategory && !known) {
    result.failures.push_back(makeRuleFailure("require_metadata_category",
                                              "missing category required to select tracker metadata requirements",
                                              api::kRuleFailureBlocking));
    return result;
  }
  for (const MetadataRequirement& r : lookup.policy.Requirements) {
    if (r.Scope != kMetadataScopeAny && r.Scope != category) continue;
    // An empty list never holds, so a requirement without fields is reported as missing.
    const bool holds = std::any_of(r.AnyOf.begin(), r.AnyOf.end(),
                                   [&meta](const MetadataField& f) { return metadataFieldPresent(f, meta); });
    if (holds) continue;
    // Only the exact warning value softens a failure; another severity is turned into blocking.
    const bool warning = r.Severity == api::kRuleFailureWarning;
    const std::string_view severity = warning ? api::kRuleFailureWarning : api::kRuleFailureBlocking;
    const auto worded = [&r](std::string fallback) { return r.Message.empty() ? fallback : r.Message; };
    // The order decides the rule name when a list mixes fields: {"poster", "tvdb_title"} is
    // reported as require_tvdb_title. A requirement's own message replaces the wording, not the
    // rule name.
    if (fieldListHas(r.AnyOf, "tvdb_title")) {
      result.failures.push_back(
          makeRuleFailure("require_tvdb_title", worded("missing required TVDB series title"), severity));
    } else if (fieldListHas(r.AnyOf, "poster")) {
      result.failures.push_back(
          makeRuleFailure("require_metadata_poster", worded("missing required metadata poster"), severity));
    } else if (warning) {
      result.failures.push_back(makeRuleFailure("require_metadata_id",
                                                worded("missing recommended " + metadataFieldList(r.AnyOf)), severity));
    } else {
      result.failures.push_back(
          makeRuleFailure("require_metadata_id", worded("missing required " + metadataFieldList(r.AnyOf)), severity));
    }
  }
  return result;
}


bool skipsStandardRenameCheck(std::string_view group) {
  const std::string g = strings::ToUpper(strings::TrimSpace(group));
  return std::find(kRenameExemptGroups.begin(), kRenameExemptGroups.end(), g) != kRenameExemptGroups.end();
}

// The table's order decides, not the place in the name: "X {imdb-tt1} {tmdb-2}" gives "{tmdb-".
std::string arrRenameToken(std::string_view name) {
  const std::string lower = strings::ToLower(name);
  for (std::string_view token : kRenameTokens)
    if (strings::Contains(lower, token)) return std::string(token);
  return "";
}

// Takes the last path element of the source and of the video, so a renamed folder is noticed as
// well as a renamed file. "/in/My.Film-GRP" and "/in/My.Film-GRP/My.Film-GRP.mkv" give the one
// name "My.Film-GRP".
std::vector<std::string> candidateReleaseNames(const api::PreparedMetadata& meta) {
  std::vector<std::string> out;
  for (const std::string* path : {&meta.SourcePath, &meta.VideoPath}) {
    std::string element(strings::TrimSpace(pathutil::Base(strings::TrimSpace(*path))));
    // The root and the empty path name no release; a backslash is an ordinary character here.
    if (element.empty() || element == "." || element == "/" || element == "\\") continue;
    // Only a listed extension is cut. In the folder name "Show.S01.1080p.WEB-GRP" the last dot
    // starts ".web-grp" once lowered, which is not listed, so the group at the end survives for
    // isRenamedReleaseName.
    if (auto dot = element.rfind('.'); dot != std::string::npos) {
      const std::string ext = strings::ToLower(std::string_view(element).substr(dot));
      if (std::find(kRenameVideoExtensions.begin(), kRenameVideoExtensions.end(), ext) !=
          kRenameVideoExtensions.end())
        element.resize(dot);
    }
    if (std::find(out.begin(), out.end(), element) == out.end()) out.push_back(std::move(element));
  }
  return out;
}

// With the group "grp", "My Film 2020-GRP" counts as renamed. "My.Film.2020-GRP" has no blank and
// "My Film (2020)-GRP" has brackets, so neither does. The caller must pass a group: an empty one
// leaves "-" as the suffix.
bool isRenamedReleaseName(std::string_view name, std::string_view group) {
  if (name.empty()) return false;
  if (name.find_first_of(" \t") == std::string_view::npos) return false;
  if (name.find_first_of("()[]{}") != std::string_view::npos) return false;
  return strings::HasSuffix(strings::ToUpper(name), "-" + strings::ToUpper(group));
}

// The order of the exits matters. Personal and disc releases are let off before the scene flag is
// read, while an exempt group is let off only from the name checks after it.
RenameVerdict isRenamedRelease(const api::PreparedMetadata& meta) {
  if (meta.PersonalRelease) return {};
  if (metadataNotBlank(meta.DiscType)) return {};
  if (meta.SceneRenamed) {
    std::string reason(strings::TrimSpace(meta.SceneRenamedReason));
    if (reason.empty()) reason = std::string(kModifiedReleaseDefaultReason);
    return {true, reason};
  }
  const std::string group(strings::TrimSpace(meta.Release.Group));
  if (skipsStandardRenameCheck(group)) return {};
  const std::vector<std::string> names = candidateReleaseNames(meta);
  for (const std::string& n : names)
    if (!arrRenameToken(n).empty()) return {true, std::string(kModifiedReleaseDefaultReason)};
  if (!group.empty()) {
    for (const std::string& n : names)
      if (isRenamedReleaseName(n, group)) return {true, std::string(kModifiedReleaseDefaultReason)};
  }
  return {};
}

}  // namespace pomex::trackers
