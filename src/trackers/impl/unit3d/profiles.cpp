/*
 * Maps a site id to the resolvers and the extra-field function that set the site apart from the
 * generic upload form. One table, built at the first lookup and constant afterwards, answers both
 * the lookup by id and the list of ids. A lookup hands out a copy, so a caller can keep or change
 * its profile without touching the table. The extra-field functions keep no state: they read the
 * request and write into the field map they are given.
 */
#include "trackers/impl/unit3d/profiles.h"

#include "base/strings.h"
#include "trackers/impl/unit3d/specials_sites.h"

namespace pomex::trackers::impl::unit3d {

namespace {

using ProfileTable = std::map<std::string, unit3DSiteProfile, std::less<>>;

// The null function leaves the slot empty; calling an empty std::function throws, so it has to be
// tested before use.
unit3DSiteProfile resolversOf(std::string_view id) { return {unit3DSiteResolvers(id), nullptr}; }

unit3DSiteProfile withExtras(std::string_view id, decltype(unit3DSiteProfile::applyAdditionalPayload) extras) {
  unit3DSiteProfile p = resolversOf(id);
  p.applyAdditionalPayload = std::move(extras);
  return p;
}

// Built once; read by every upload without locks afterwards.
const ProfileTable& profileTable() {
  static const ProfileTable table = [] {
    ProfileTable t;
    // Keys must be in upper case, because the lookup raises the wanted id to upper case before it
    // searches. A repeated id would be ignored, since emplace keeps the first entry.
    for (std::string_view id : {"A4K", "BLU", "CBR", "EMUW", "IHD", "ITT", "LDU", "OE", "OTW", "R4E", "RF", "RHD",
                                "STC", "TIK", "TLZ", "TOS", "UTP", "YUS", "ZNTH"})
      t.emplace(std::string(id), resolversOf(id));
    t.emplace("ACM", withExtras("ACM", applyACMExtras));
    // SHRI shares ACM's extra fields but keeps its own resolvers.
    t.emplace("SHRI", withExtras("SHRI", applyACMExtras));
    t.emplace("AITHER", withExtras("AITHER", applyAITHERExtras));
    t.emplace("LST", withExtras("LST", applyLSTExtras));
    t.emplace("PT", withExtras("PT", applyPTExtras));
    return t;
  }();
  return table;
}

}  // namespace

std::optional<unit3DSiteProfile> unit3DSiteProfileFor(std::string_view tracker) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  if (id.empty()) return std::nullopt;
  const ProfileTable& t = profileTable();
  auto it = t.find(id);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> unit3DProfileIDs() {
  std::vector<std::string> ids;
  for (const auto& [id, _] : profileTable()) ids.push_back(id);
  return ids;
}

// A value that is not a plain number leaves its field out: region "12" is sent, "USA" is not, nor
// is distributor "-1".
void applyACMExtras(const UploadRequest& req, std::map<std::string, std::string>& fields) {
  if (auto region = numericValue(req.Meta.Region)) fields["region_id"] = *region;
  if (auto distributor = numericValue(req.Meta.Distributor)) fields["distributor_id"] = *distributor;
}

void applyAITHERExtras(const UploadRequest& req, std::map<std::string, std::string>& fields) {
  std::string hdr = strings::ToUpper(strings::TrimSpace(req.Meta.HDR));
  fields["dv"] = strings::Contains(hdr, "DV") ? "1" : "0";
  // HDR10+ must be tested first because it also contains "HDR". "DV HDR10+" thus gives dv "1" and
  // hdr10p "1" without hdr, while "HLG" sets hdr.
  if (strings::Contains(hdr, "HDR10+")) {
    fields["hdr10p"] = "1";
  } else if (strings::Contains(hdr, "HDR") || strings::Contains(hdr, "HLG")) {
    fields["hdr"] = "1";
  }
}

void applyLSTExtras(const UploadRequest& req, std::map<std::string, std::string>& fields) {
  fields["draft_queue_opt_in"] = req.TrackerConfig.Draft ? "1" : "0";
  // No id and the id "0" are different answers: the edition "Other" sends "0", while "Remastered"
  // sends no field.
  if (auto edition = resolveLSTEditionID(req.Meta.Edition)) fields["edition_id"] = *edition;
}

void applyPTExtras(const UploadRequest& req, std::map<std::string, std::string>& fields) {
  // Both flags are always written. "Brazilian Portuguese" alone gives "0".
  fields["audio_pt"] = hasEuropeanPortuguese(req.Meta.AudioLanguages) ? "1" : "0";
  fields["legenda_pt"] = hasEuropeanPortuguese(req.Meta.SubtitleLanguages) ? "1" : "0";
}

}  // namespace pomex::trackers::impl::unit3d
