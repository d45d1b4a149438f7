/*
 * Turns the parsed sections of an older configuration into complete settings, starting from a copy
 * of a template. Convert makes two trees of the template's plain sections: one is read for the
 * expected keys and types, the other is overwritten and decoded back into the settings. Trackers
 * and torrent clients stay outside those trees and are set field by field through setField. The
 * coercion functions bend loosely typed values to the type that the template value or field kind
 * asks for, and what cannot be placed ends up in the notes. ImportFromFile reads the text for
 * importFromData, which parses, converts and then merges in missing tracker defaults.
 */
#include "config/legacy/convert.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/internal.h"

namespace pomex::config::legacy {
namespace {

using Value = json::Value;
using config::fields::Form;
using config::fields::Kind;

// Settings of the sections that the older format cannot set.
const std::set<std::string_view> kNotInOlderFormat = {"input_history_limit", "use_favicons", "favicon_only",
                                                      "scene_detection", "max_menu_items"};

// DEFAULT key -> settings section (YAML keys).
const std::map<std::string, std::string>& KeyMap() {
  // Built once, on first use. If two tables share a key, the section added last wins, so the order
  // of the add calls would then matter.
  static const std::map<std::string, std::string> map = [] {
    std::map<std::string, std::string> m;
    auto add = [&](std::string_view section, auto table) {
      for (const auto& f : table) {
        // A key left out here is later noted as an unknown DEFAULT key, and the template's value
        // stays.
        if (!kNotInOlderFormat.contains(f.yaml)) m[std::string(f.yaml)] = std::string(section);
      }
    };
    add("main_settings", config::fields::MainSettings());
    add("image_hosting", config::fields::ImageHosting());
    add("metadata", config::fields::Metadata());
    add("screenshot_handling", config::fields::ScreenshotHandling());
    add("description_settings", config::fields::Description());
    add("client_setup", config::fields::ClientSetup());
    add("arr_integration", config::fields::ArrIntegration());
    add("torrent_creation", config::fields::TorrentCreation());
    add("post_upload", config::fields::PostUpload());
    return m;
  }();
  return map;
}

// Matched exactly; a client key not listed here is looked up among the client fields under its own
// name.
const std::map<std::string, std::string> kClientAliases = {
    {"rtorrent_url", "url"}, {"rtorrent_label", "category"}, {"VERIFY_WEBUI_CERTIFICATE", "verify_webui_certificate"}};

// The whole trimmed text must be a number: "94" gives 94, while "", "six" and "94 pts" give
// nullopt. strtod also reads "inf" and "nan", so a caller that needs a finite number has to check.
std::optional<double> ReadNumber(const std::string& text) {
  const std::string t(strings::TrimSpace(text));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return v;
}

// Trackers and clients are removed because they are converted record by record; what remains has
// the section-then-key shape that the DEFAULT loop in Convert indexes.
Result<Value> configToSectionMaps(const config::Config& cfg) {
  auto tree = config::ConfigToTree(cfg, Form::kYAML);
  if (!tree) return Unexpected(Errorf("legacy config: marshal config sections: %w", tree.error()));
  tree->erase("trackers");
  tree->erase("torrent_clients");
  return tree;
}

// The tree carries no trackers or clients, so both are saved before decoding and put back
// afterwards, whatever the decoder does with sections it does not find.
Status applySectionMaps(config::Config& cfg, const Value& maps) {
  auto trackers = cfg.Trackers;
  auto clients = cfg.TorrentClients;
  if (auto st = config::ConfigFromTree(maps, Form::kYAML, cfg); !st) {
    return Unexpected(Errorf("legacy config: apply section maps: %w", st.error()));
  }
  cfg.Trackers = std::move(trackers);
  cfg.TorrentClients = std::move(clients);
  return {};
}

// Converts a value to a field's kind; nullopt when it does not convert.
template <class R>
void setField(R& record, const config::fields::Field<R>& f, const Value& v, bool template_absent_optional) {
  Value converted;
  const bool optional = f.kind == Kind::kOptBool || f.kind == Kind::kOptInt;
  // A null normally empties the field. For an optional field that the template leaves unset, it
  // goes on to the coercions instead, which turn null into false or 0: a tracker's inject_delay of
  // None becomes 0, not unset.
  if (v.is_null() && !(optional && template_absent_optional)) {
    converted = nullptr;  // the type's empty value
    if (!optional) {
      switch (f.kind) {
        case Kind::kBool: converted = false; break;
        case Kind::kInt: converted = 0; break;
        case Kind::kFloat: converted = 0.0; break;
        case Kind::kString: converted = ""; break;
        default: converted = Value::array();
      }
    }
  } else {
    switch (f.kind) {
      case Kind::kBool:
      case Kind::kOptBool: converted = coerceToBool(v); break;
      case Kind::kInt:
      case Kind::kOptInt: converted = coerceToInt(v, 0); break;
      case Kind::kFloat: converted = coerceToFloat(v, 0); break;
      case Kind::kString: converted = DefaultText(v); break;
      default: {
        converted = Value::array();
        for (auto& s : coerceToStringList(v)) converted.push_back(s);
      }
    }
  }
  (void)config::fields::ReadValue(converted, f, Form::kYAML, record);
}

std::vector<std::string> migrateTrackers(const Value& older, const config::Config& tmpl, config::Config& out) {
  std::vector<std::string> notes;
  // A null keeps the template's list. A value that is neither text nor a list replaces it with an
  // empty one, because coerceToStringSlice returns nothing for it.
  if (const Value* d = json::FindExact(older, "default_trackers"); d && !d->is_null()) {
    out.Trackers.DefaultTrackers = coerceToStringSlice(*d);
  }
  if (const Value* p = json::FindExact(older, "preferred_tracker"); p && !p->is_null()) {
    out.Trackers.PreferredTracker = std::string(strings::TrimSpace(DefaultText(*p)));
  }
  for (const auto& [id, entry] : older.items()) {
    if (id == "default_trackers" || id == "preferred_tracker" || !entry.is_object()) continue;
    auto tmpl_it = tmpl.Trackers.Trackers.find(id);
    // Ids are compared exactly, so "blu" is unknown even when the template has "BLU".
    if (tmpl_it == tmpl.Trackers.Trackers.end()) {
      notes.push_back("skipped unknown tracker: " + id);
      continue;
    }
    // Starting from the entry already in the output keeps the fields that the older data does not
    // mention. The edited copy is stored back after the loop.
    config::TrackerConfig copy = out.Trackers.Trackers[id];
    const Value tmpl_map = config::trackerConfigToMap(tmpl_it->second, Form::kYAML);
    for (const auto& [key, value] : entry.items()) {
      const auto* f = config::fields::FindByKey(config::fields::Tracker(), Form::kYAML, key);
      if (f == nullptr) {
        notes.push_back(Sprintf("skipped unknown tracker key %s.%s", id, key));
        continue;
      }
      // Indexing a const tree requires the key to exist, so trackerConfigToMap has to supply one
      // for each field FindByKey can return, with null for an unset value.
      const Value& tmpl_value = tmpl_map[key];
      const bool absent_optional = tmpl_value.is_null();
      // The template value shapes the input first, which also supplies its number when text is
      // unreadable; setField then applies the field's own kind.
      setField(copy, *f, coerceValue(value, tmpl_value), absent_optional);
    }
    out.Trackers.Trackers[id] = std::move(copy);
  }
  return notes;
}

std::vector<std::string> migrateTorrentClients(const Value& older, config::Config& out) {
  std::vector<std::string> notes;
  for (const auto& [name, entry] : older.items()) {
    if (!entry.is_object()) continue;
    // A client starts from empty fields, not from the template, so there is no template value to
    // fall back on: null empties a field and unreadable numbers become 0.
    config::TorrentClientConfig client;
    for (const auto& [raw_key, value] : entry.items()) {
      auto alias = kClientAliases.find(raw_key);
      const std::string key = alias == kClientAliases.end() ? raw_key : alias->second;
      const auto* f = config::fields::FindByKey(config::fields::TorrentClient(), Form::kYAML, key);
      if (f == nullptr) {
        // The note names the key as the user wrote it, not its alias.
        notes.push_back(Sprintf("skipped unknown torrent client key %s.%s", name, raw_key));
        continue;
      }
      setField(client, *f, value, false);
    }
    out.TorrentClients[name] = std::move(client);
  }
  return notes;
}

}  // namespace

// Any nonzero number is true, but text must be one of four words after trimming and lowercasing,
// so the number 2 is true and the text "2" is false. Null, lists and objects are false.
bool coerceToBool(const Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    const std::string t = strings::ToLower(strings::TrimSpace(v.get<std::string>()));
    return t == "true" || t == "1" || t == "yes" || t == "on";
  }
  return false;
}

// Fractions are cut toward zero: "-3.9" is read as -3.9 and gives -3. Unreadable text, null, lists
// and objects give the fallback.
int64_t coerceToInt(const Value& v, int64_t fallback) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return static_cast<int64_t>(std::trunc(v.get<double>()));
  if (v.is_string()) {
    if (auto n = ReadNumber(v.get<std::string>()); n && std::isfinite(*n)) return static_cast<int64_t>(std::trunc(*n));
  }
  return fallback;
}

double coerceToFloat(const Value& v, double fallback) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    if (auto n = ReadNumber(v.get<std::string>())) return *n;
  }
  return fallback;
}

// A lone number or boolean becomes a list of one, while blank text splits into an empty list.
Value coerceToSlice(const Value& v) {
  if (v.is_array()) return v;
  Value out = Value::array();
  if (v.is_string()) {
    for (auto& piece : config::splitCSV(v.get<std::string>())) out.push_back(piece);
    return out;
  }
  out.push_back(v);
  return out;
}

// Differs from coerceToStringList for a lone value such as 5: the result here is empty, there it
// is a list holding "5".
std::vector<std::string> coerceToStringSlice(const Value& v) {
  if (v.is_string()) return config::splitCSV(v.get<std::string>());
  std::vector<std::string> out;
  if (v.is_array()) {
    for (const auto& e : v) out.push_back(DefaultText(e));
  }
  return out;
}

std::vector<std::string> coerceToStringList(const Value& v) {
  if (v.is_string()) return config::splitCSV(v.get<std::string>());
  if (v.is_array()) return coerceToStringSlice(v);
  return {DefaultText(v)};
}

// Null is settled first: it clears a text setting but leaves any other at the template's value. A
// null template gives no type to aim for, so the value passes unchanged.
Value coerceValue(const Value& v, const Value& tmpl) {
  if (v.is_null()) return tmpl.is_string() ? Value("") : tmpl;
  if (tmpl.is_null()) return v;
  if (tmpl.is_array()) return coerceToSlice(v);
  if (tmpl.is_boolean()) return coerceToBool(v);
  if (tmpl.is_number_integer()) return coerceToInt(v, tmpl.get<int64_t>());
  if (tmpl.is_number_float()) return coerceToFloat(v, tmpl.get<double>());
  if (tmpl.is_string()) return DefaultText(v);
  return v;
}

Result<Imported> Convert(const Config* parsed, const config::Config* tmpl) {
  if (parsed == nullptr) return Unexpected(errors::New("legacy config is nil"));
  if (tmpl == nullptr) return Unexpected(errors::New("template config is nil"));
  auto tmpl_maps = configToSectionMaps(*tmpl);
  if (!tmpl_maps) return Unexpected(Errorf("build template map: %w", tmpl_maps.error()));
  Imported out;
  out.settings = config::cloneConfig(*tmpl);
  // Template clients must not appear among the imported ones; the result holds just the clients
  // that the older data defines.
  out.settings.TorrentClients.clear();
  auto maps = configToSectionMaps(out.settings);
  if (!maps) return Unexpected(Errorf("build output map: %w", maps.error()));
  for (const auto& [key, value] : parsed->Default.items()) {
    auto it = KeyMap().find(key);
    if (it == KeyMap().end()) {
      out.notes.push_back("skipped unknown DEFAULT key: " + key);
      continue;
    }
    const std::string& section = it->second;
    if (!tmpl_maps->contains(section)) {
      out.notes.push_back(Sprintf("skipped DEFAULT key %s: section %s not in template", key, section));
      continue;
    }
    // Checked before indexing, since indexing a mutable tree with a missing key would insert a
    // null, and the value would then pass through without a type. For a key that is present,
    // "screens": "6" meets an integer and is stored as 6.
    if (!(*tmpl_maps)[section].contains(key)) {
      out.notes.push_back(Sprintf("skipped DEFAULT key %s: not found in template section %s", key, section));
      continue;
    }
    (*maps)[section][key] = coerceValue(value, (*tmpl_maps)[section][key]);
  }
  if (auto st = applySectionMaps(out.settings, *maps); !st) return Unexpected(Errorf("apply section maps: %w", st.error()));
  for (auto& n : migrateTrackers(parsed->Trackers, *tmpl, out.settings)) out.notes.push_back(std::move(n));
  for (auto& n : migrateTorrentClients(parsed->TorrentClients, out.settings)) out.notes.push_back(std::move(n));
  return out;
}

// Parser errors pass up without an added prefix, as they already carry their own.
Result<Imported> importFromData(std::string_view content) {
  POMEX_ASSIGN_OR_RETURN(Config parsed, ParseLegacyConfig(content));
  auto defaults = config::LoadEmbeddedDefaultConfig();
  if (!defaults) return Unexpected(Errorf("load embedded default config: %w", defaults.error()));
  POMEX_ASSIGN_OR_RETURN(Imported out, Convert(&parsed, &*defaults));
  if (auto r = config::MergeMissingTrackerDefaultsWithReport(&out.settings); !r) {
    return Unexpected(Errorf("merge tracker defaults: %w", r.error()));
  }
  return out;
}

Result<Imported> ImportFromFile(const std::string& path) {
  auto content = files::ReadFile(path, kMaxLegacyFileBytes);
  if (!content) return Unexpected(Errorf("read legacy config: %w", content.error()));
  return importFromData(*content);
}

}  // namespace pomex::config::legacy
