/*
 * Imports settings by one of two routes, picked by the name's extension: .py goes to the legacy
 * converter, while YAML and JSON are parsed to a tree, merged over the embedded defaults, decoded
 * to Config and decrypted. Both routes end in finalize, which may switch tracker options off and
 * add notes. A failed stage ends the import with an error that names the stage, so half-merged
 * settings never reach the caller. The size limit is checked before any parsing.
 */
#include "config/importer/importer.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"
#include "config/legacy/convert.h"
#include "config/secrets.h"

namespace pomex::config::importer {
namespace {

using Value = json::Value;
using fields::Form;

// An empty path is the root: "" with "trackers" gives "trackers", and that with "BLU" gives
// "trackers.BLU". mergeConfigMapAt picks its rules by comparing these strings.
std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// Lists each known client key with a null value, so that the merge finds the key present and
// overwrites it, while a misspelt key is refused as unknown. The path also tells the form:
// "torrent_clients" is the YAML spelling, and otherwise the JSON names are used.
Value torrentClientSchemaMap(const std::string& path) {
  Value out = Value::object();
  for (const auto& f : fields::TorrentClient()) out[std::string(path == "torrent_clients" ? f.yaml : f.name)] = nullptr;
  return out;
}

// An error passes through untouched. New notes go after those the legacy converter left.
Result<Imported> finalize(Result<Imported> result) {
  if (!result) return result;
  for (const auto& id : DisableUnsupportedTrackerImageRehosts(&result->settings)) {
    result->notes.push_back("disabled unsupported img_rehost for tracker: " + id);
  }
  return result;
}

Result<Config> parseNativeTree(const Value& overlay_in, const TreePlaces* places, const Config& defaults, Form form) {
  const bool yaml = form == Form::kYAML;
  // The defaults are written in the overlay's own form because the merge compares keys exactly.
  auto base = ConfigToTree(defaults, form);
  if (!base) {
    return Unexpected(yaml ? Errorf("import config: marshal yaml defaults: %w", base.error())
                           : Errorf("import config: marshal json defaults: %w", base.error()));
  }
  (*base)[yaml ? "torrent_clients" : "TorrentClients"] = Value::object();
  // An empty YAML document arrives as null and leaves the defaults as they are.
  if (!overlay_in.is_null()) {
    if (!overlay_in.is_object()) {
      Error err = yaml ? fields::YAMLTypeError(overlay_in, "map[string]interface {}", fields::Where{"", places})
                       : json::TypeError(overlay_in, "", "map[string]interface {}");
      return Unexpected(yaml ? Errorf("import config: unmarshal yaml: %w", err) : Errorf("import config: unmarshal json: %w", err));
    }
    if (auto st = mergeConfigMapAt(*base, overlay_in, ""); !st) {
      return Unexpected(yaml ? Errorf("import config: merge yaml: %w", st.error())
                             : Errorf("import config: merge json: %w", st.error()));
    }
  }
  Config cfg;
  // The merged values that can fail a typed read are the file's: their places are its own.
  if (auto st = ConfigFromTree(*base, form, cfg, places); !st) {
    return Unexpected(yaml ? Errorf("import config: unmarshal merged yaml: %w", st.error())
                           : Errorf("import config: unmarshal merged json: %w", st.error()));
  }
  // Decryption works on the decoded Config, not on the tree, so it has to follow the typed read.
  auto opened = DecryptImportedConfigSecrets(&cfg);
  if (!opened) return Unexpected(Errorf("import config: decrypt secrets: %w", opened.error()));
  return opened;
}

Result<Config> parseNative(std::string_view name, std::string_view content) {
  auto defaults = LoadEmbeddedDefaultConfig();
  if (!defaults) return Unexpected(Errorf("import config: load defaults: %w", defaults.error()));
  // Default clients must not mix with the file's. parseNativeTree then puts an empty object under
  // the clients' key, without which the merge would refuse that section as unknown.
  defaults->TorrentClients.clear();
  const std::string ext = fileExtension(name);
  Result<Config> cfg = Unexpected(Error());
  if (ext == ".yml" || ext == ".yaml") {
    // The file is named: a refusal at start or of an import says which file and where.
    TreePlaces places;
    auto overlay = ParseYAMLTree(content, &places);
    if (!overlay) return Unexpected(Errorf("import config: unmarshal yaml: %s: %w", name, overlay.error()));
    cfg = parseNativeTree(*overlay, &places, *defaults, Form::kYAML);
  } else if (ext == ".json") {
    auto overlay = ParseJSONTree(content);
    if (!overlay) return Unexpected(Errorf("import config: unmarshal json: %s: %w", name, overlay.error()));
    cfg = parseNativeTree(*overlay, nullptr, *defaults, Form::kJSON);
  } else {
    return Unexpected(Errorf("import config: unsupported file extension %q (supported: .py, .yaml, .yml, .json)", ext));
  }
  if (!cfg) return cfg;
  // Runs after the merge, so it sees the file's trackers along with the default ones.
  if (auto r = MergeMissingTrackerDefaultsWithReport(&*cfg); !r) {
    return Unexpected(Errorf("import config: merge tracker defaults: %w", r.error()));
  }
  return cfg;
}

Result<Imported> FromNative(std::string_view name, std::string_view content) {
  auto cfg = parseNative(name, content);
  if (!cfg) return Unexpected(cfg.error());
  return Imported{std::move(*cfg), {}};
}

Result<Imported> FromLegacy(Result<legacy::Imported> r) {
  if (!r) return Unexpected(r.error());
  return Imported{std::move(r->settings), std::move(r->notes)};
}

Error TooLarge(uint64_t size) {
  return Errorf("import config: file is too large (%d bytes, limit %d)", size, static_cast<uint64_t>(kMaxImportBytes));
}

}  // namespace

// The dot stays in the result, as the callers compare with ".py" or ".yaml": "config.YML" gives
// ".yml", "a.d/config" gives "".
std::string fileExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  if (name.find_first_of("/\\", dot) != std::string_view::npos) return "";
  return strings::ToLower(name.substr(dot));
}

bool isLegacyConfigFile(std::string_view name) { return fileExtension(name) == ".py"; }

// The first rule that fits a key wins: descend into an object, overwrite another value, then judge
// keys that base lacks by their path. An error leaves base partly merged, so the caller has to
// drop it.
Status mergeConfigMapAt(Value& base, const Value& overlay, const std::string& path) {
  for (const auto& [key, value] : overlay.items()) {
    const std::string at = Join(path, key);
    if (base.contains(key) && base[key].is_object()) {
      // A null does not wipe a section: "metadata: null" keeps its defaults.
      if (value.is_null()) continue;
      if (!value.is_object()) return Unexpected(Errorf("cannot replace config object %q with %s", at, KindOf(value)));
      POMEX_RETURN_IF_ERROR(mergeConfigMapAt(base[key], value, at));
      continue;
    }
    // The type is not compared here; a mismatch fails later in ConfigFromTree, which can name the
    // value's place.
    if (base.contains(key)) {
      base[key] = value;
      continue;
    }
    // Inside a tracker entry unknown keys are kept, such as trackers.BLU.custom_knob. The closing
    // dot keeps the tracker map itself out of this rule.
    if (strings::HasPrefix(path, "trackers.") || strings::HasPrefix(path, "Trackers.Trackers.")) {
      base[key] = value;
      continue;
    }
    // These maps are keyed by the user's names, so a new key is a new entry. A null one adds
    // nothing.
    if (path == "trackers" || path == "Trackers.Trackers" || path == "torrent_clients" || path == "TorrentClients") {
      if (value.is_null()) continue;
      if (!value.is_object()) return Unexpected(Errorf("cannot replace config object %q with %s", at, KindOf(value)));
      // A client starts from the schema, so its unknown keys fail; a tracker can start empty,
      // since the rule above accepts any key below it.
      Value fresh = (path == "torrent_clients" || path == "TorrentClients") ? torrentClientSchemaMap(path) : Value::object();
      POMEX_RETURN_IF_ERROR(mergeConfigMapAt(fresh, value, at));
      base[key] = std::move(fresh);
      continue;
    }
    if (path.empty()) return Unexpected(Errorf("unknown config section %q", key));
    return Unexpected(Errorf("unknown config key %q", at));
  }
  return {};
}

namespace {

// The file's own size is named: what a capped read got says nothing of it.
Status checkImportSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Unexpected(Errorf("import config: stat file: %w", files::MakePathError("stat", path, errno)));
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxImportBytes) return Unexpected(TooLarge(static_cast<uint64_t>(st.st_size)));
  return {};
}

}  // namespace

Result<std::string> ReadImportFile(const std::string& path) {
  POMEX_RETURN_IF_ERROR(checkImportSize(path));
  // A file that grew since the check fails the capped read, which names the limit.
  auto content = files::ReadFile(path, kMaxImportBytes);
  if (!content) return Unexpected(Errorf("import config: read file: %w", content.error()));
  return content;
}

Result<Imported> ImportFromFile(const std::string& path) {
  // The converter is given the path, not the text, so the size check stands on its own here.
  if (isLegacyConfigFile(path)) {
    POMEX_RETURN_IF_ERROR(checkImportSize(path));
    return finalize(FromLegacy(legacy::ImportFromFile(path)));
  }
  POMEX_ASSIGN_OR_RETURN(std::string content, ReadImportFile(path));
  // Only the last path element is passed on, so errors name the file without its directories.
  return finalize(FromNative(std::filesystem::path(path).filename().string(), content));
}

Result<Imported> ImportFromContent(std::string_view name, std::string_view content) {
  // Exactly kMaxImportBytes still passes.
  if (content.size() > kMaxImportBytes) return Unexpected(TooLarge(content.size()));
  if (isLegacyConfigFile(name)) return finalize(FromLegacy(legacy::importFromData(content)));
  return finalize(FromNative(name, content));
}

}  // namespace pomex::config::importer
