// The user's per-group tag overrides and mixed group tags of season packs.
#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "metadata/internal.h"

namespace pomex::metadata {

namespace {

// Handed to ReadFile as its size limit: 16 << 20 is 16,777,216 bytes, or 16 MiB.
constexpr size_t kMaxTagsFileBytes = size_t{16} << 20;

// Value has a meaning only while Set is true: a missing or null field leaves both false, an
// explicit false turns on Set alone.
struct boolString {
  bool Value = false;
  bool Set = false;
};

struct tagOverrideEntry {
  std::string Type, Source, InName, Template;
  boolString PersonalRelease;
};

// Any text is accepted: " TRUE " gives true, while "yes" gives an explicit false. Null counts as
// not set; a number, array or object is an error.
Result<boolString> readBoolString(const json::Value& v) {
  if (v.is_null()) return boolString{};
  if (v.is_boolean()) return boolString{v.get<bool>(), true};
  if (v.is_string()) {
    return boolString{strings::EqualFold(strings::TrimSpace(v.get_ref<const std::string&>()), "true"), true};
  }
  return Unexpected(errors::New("personalrelease: invalid value"));
}

// A missing key and a null both read as empty text, so callers cannot tell them apart. Any other
// type fails with the key named in the message.
Result<std::string> readText(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string())
    return Unexpected(
        Errorf("json: cannot unmarshal %s into field %s of type string", std::string(it->type_name()), key));
  return it->get<std::string>();
}

// Members keyed by group tag; std::map keeps the keys sorted, which fixes the order in which
// several name matches are tried.
Result<std::map<std::string, tagOverrideEntry>> decodeTagOverrides(std::string_view data) {
  auto doc = json::Parse(data);
  if (!doc) return Unexpected(doc.error());
  if (!doc->is_object()) return Unexpected(errors::New("json: cannot unmarshal into tag overrides: not an object"));
  std::map<std::string, tagOverrideEntry> out;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    if (!it.value().is_object()) {
      // A null entry is kept with empty fields, so a later lookup still finds it and yields an
      // override.
      if (it.value().is_null()) {
        out[it.key()] = {};
        continue;
      }
      return Unexpected(errors::New("json: cannot unmarshal into tag override entry"));
    }
    // One field of the wrong type rejects the whole file, not just its own entry.
    tagOverrideEntry e;
    POMEX_ASSIGN_OR_RETURN(e.Type, readText(it.value(), "type"));
    POMEX_ASSIGN_OR_RETURN(e.Source, readText(it.value(), "source"));
    POMEX_ASSIGN_OR_RETURN(e.InName, readText(it.value(), "in_name"));
    POMEX_ASSIGN_OR_RETURN(e.Template, readText(it.value(), "template"));
    if (auto pr = it.value().find("personalrelease"); pr != it.value().end()) {
      POMEX_ASSIGN_OR_RETURN(e.PersonalRelease, readBoolString(*pr));
    }
    out[it.key()] = std::move(e);
  }
  return out;
}

}  // namespace

// A name match may first replace the tag; the resulting tag is then looked up. With tag "-ABC",
// path "Show.XYZ" and an entry "XYZ" whose in_name is also "XYZ", the tag becomes "-XYZ" and that
// entry supplies the override.
Result<TagOverrideResult> ApplyTagOverrides(std::string_view releasePath, std::string_view tag,
                                            std::string_view tagsPath) {
  TagOverrideResult out{std::string(tag), std::nullopt};
  if (strings::TrimSpace(tagsPath).empty()) return out;
  auto data = files::ReadFile(std::string(tagsPath), kMaxTagsFileBytes);
  if (!data) {
    if (errors::Is(data.error(), files::ErrNotExist)) return out;
    return Unexpected(Errorf("metadata: read tag overrides: %w", data.error()));
  }
  auto entries = decodeTagOverrides(*data);
  if (!entries) return Unexpected(Errorf("metadata: unmarshal tag overrides: %w", entries.error()));
  for (const auto& [key, e] : *entries) {
    // The empty key is left out because it would be found in every path. If "AB" and "ABC" both
    // match, "AB" wins because it sorts first.
    if (!key.empty() && e.InName == key && strings::Contains(releasePath, key)) {
      out.Tag = "-" + key;
      break;
    }
  }
  // Tested after the name match, since a release that came without a tag may just have gained one.
  if (out.Tag.empty()) return out;
  std::string key(strings::TrimPrefix(out.Tag, "-"));
  auto it = entries->find(key);
  // The lookup is exact, including case. On a miss the tag is still returned, but without an
  // override.
  if (it == entries->end()) return out;
  api::TagOverride o;
  o.Type = std::string(strings::TrimSpace(it->second.Type));
  o.Source = std::string(strings::TrimSpace(it->second.Source));
  o.Template = std::string(strings::TrimSpace(it->second.Template));
  o.PersonalRelease = it->second.PersonalRelease.Set && it->second.PersonalRelease.Value;
  out.Override = o;
  return out;
}

// Reduces a tag to a comparison key: "-NoGrp" becomes "nogrp", a placeholder for no group, and so
// yields an empty key.
std::string normalizeSeasonPackGroupTag(std::string_view tag) {
  std::string key = strings::ToLower(strings::TrimSpace(strings::TrimPrefix(tag, "-")));
  if (key == "unk" || key == "nogrp" || key == "nogroup" || key == "unknown") return "";
  return key;
}

SeasonPackGroupTags DetectSeasonPackGroupTags(const api::PreparedMetadata& meta) {
  if (!meta.TVPack || meta.FileList.size() < 2) return {};
  std::vector<std::string> keys, groups;
  for (const auto& f : meta.FileList) {
    std::string g(strings::TrimSpace(ParseReleaseInfo(f).Group));
    if (g.empty()) continue;
    std::string k = normalizeSeasonPackGroupTag(g);
    // Both lists grow together, and the first spelling of a group is the one shown: "NTb", "ntb",
    // "FLUX" leave the keys ntb and flux and the groups NTb and FLUX.
    if (k.empty() || std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
    keys.push_back(k);
    groups.push_back(g);
  }
  if (keys.size() < 2) return {};
  // Sorting without regard to case keeps the notice from following file order. It also ends the
  // pairing of groups with keys, which are not used after this.
  std::stable_sort(groups.begin(), groups.end(), [](const std::string& a, const std::string& b) {
    return strings::ToLower(a) < strings::ToLower(b);
  });
  SeasonPackGroupTags out;
  out.Mixed = true;
  out.Groups = groups;
  out.Notice = Sprintf("Season pack contains mixed group tags (%s); trackers with mixed-origin support will use Mixed.",
                       strings::Join(groups, ", "));
  return out;
}

}  // namespace pomex::metadata
