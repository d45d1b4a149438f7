// The settings sections of config_settings: one JSON text per root section.
#include <nlohmann/json.hpp>

#include <map>

#include "base/format.h"
#include "base/json.h"
#include "db/json_names.h"
#include "db/repository.h"

namespace pomex::db {
namespace {

// The conflict clause makes a save work for new and existing sections alike: the second save of a
// name overwrites its data and updated_at instead of failing.
constexpr std::string_view kUpsertSection =
    "INSERT INTO config_settings (section, data, updated_at) VALUES (?, ?, ?) "
    "ON CONFLICT(section) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at";

// Every section passes through a generic map before it is written, so object keys come out in
// ascending byte order at every depth.
json::Value SortKeys(const json::Value& v) {
  // The map orders the keys by byte value and holds pointers, so no subtree is copied before the
  // recursion rebuilds it. The pointers stay valid because v is not changed meanwhile.
  if (v.is_object()) {
    std::map<std::string, const json::Value*> sorted;
    for (auto it = v.begin(); it != v.end(); ++it) sorted[it.key()] = &it.value();
    json::Value out = json::Value::object();
    for (const auto& [key, member] : sorted) out[key] = SortKeys(*member);
    return out;
  }
  // Element order carries meaning and is kept; only objects inside the array are reordered, so
  // [{"b":1,"a":2}] becomes [{"a":2,"b":1}].
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& element : v) out.push_back(SortKeys(element));
    return out;
  }
  return v;
}

// ConfigSectionLastUpdated reads this text back with ParseRFC3339, so the two formats have to stay
// compatible.
std::string NowText() { return Time::Now().UTC().FormatRFC3339Nano(); }

// Splits the root object into one JSON text per key: {"T":{"b":1,"a":2}} gives the single entry T
// with {"a":2,"b":1}. An empty object gives an empty map, which is not an error here.
Result<std::map<std::string, std::string>> prepareFullConfigSections(const json::Value& value) {
  // Marshalling the whole value first means that a value which cannot be written is reported
  // before the check for an object and before any section is built.
  auto text = json::MarshalChecked(value);
  if (!text) return Unexpected(Errorf("db save full config: marshal: %w", text.error()));
  if (!value.is_object()) {
    return Unexpected(Errorf("db save full config: unmarshal to map: %w",
                             Errorf("json: cannot unmarshal %s into Go value of type map[string]interface {}",
                                    json::KindName(value))));
  }
  std::map<std::string, std::string> sections;
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto section = json::MarshalChecked(SortKeys(it.value()));
    if (!section) return Unexpected(Errorf("db save full config: marshal section %s: %w", it.key(), section.error()));
    sections[it.key()] = *section;
  }
  return sections;
}

// Decoders may report failure by returning a Status or by throwing, as nlohmann conversions do.
// Both end up as an error value, so the callers can add the same prefix to either.
Status Decode(const JSONDecoder& dest, const json::Value& v) {
  try {
    return dest(v);
  } catch (const std::exception& e) {
    return Unexpected(errors::New(e.what()));
  }
}

}  // namespace

// Writes the value with its own key order; unlike the full save, it does not go through SortKeys.
Status SQLiteRepository::SaveConfigSection(const Context& ctx, const std::string& section, const json::Value& value) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (section.empty()) return Unexpected(ErrInvalidInput);
  auto text = json::MarshalChecked(value);
  if (!text) return Unexpected(Errorf("db save config: marshal section %s: %w", section, text.error()));
  if (auto r = execWrite(ctx, "save config section", kUpsertSection, {section, *text, NowText()}); !r) {
    return Unexpected(Errorf("db save config section %s: %w", section, r.error()));
  }
  return {};
}

// Every name is checked and every value marshalled before the transaction starts, so one bad entry
// means nothing is written. As with a single section, keys are not sorted. An empty map succeeds
// without touching the database.
Status SQLiteRepository::SaveConfigSections(const Context& ctx, const std::map<std::string, json::Value>& sections) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (sections.empty()) return {};
  std::map<std::string, std::string> texts;
  for (const auto& [name, value] : sections) {
    if (name.empty()) return Unexpected(ErrInvalidInput);
    auto text = json::MarshalChecked(value);
    if (!text) return Unexpected(Errorf("db save config: marshal section %s: %w", name, text.error()));
    texts[name] = *text;
  }
  return saveFullConfigSections(ctx, texts, nullptr);
}

// Null gets ErrInvalidInput, while other values that are not objects get the unmarshal error from
// prepareFullConfigSections.
Status SQLiteRepository::SaveFullConfig(const Context& ctx, const json::Value& value) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (value.is_null()) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(auto sections, prepareFullConfigSections(value));
  return saveFullConfigSections(ctx, sections, nullptr);
}

Status SQLiteRepository::SaveFullConfigWithPreSave(const Context& ctx, const json::Value& value,
                                                   const PreSaveFunc& pre_save) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (value.is_null()) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(auto sections, prepareFullConfigSections(value));
  // An unset callback is turned into a null pointer, which is how saveFullConfigSections knows to
  // skip it.
  return saveFullConfigSections(ctx, sections, pre_save ? &pre_save : nullptr);
}

// Upserts the given sections in one transaction. Rows for sections missing from the map are left
// as they are, so a full save does not delete old sections.
Status SQLiteRepository::saveFullConfigSections(const Context& ctx, const std::map<std::string, std::string>& sections,
                                                const PreSaveFunc* pre_save) {
  // Taken once, so all sections of one save carry the same updated_at.
  const std::string now = NowText();
  return withWriteTx(ctx, "save full config", [&](Tx& tx) -> Status {
    // Runs before the upserts and in their transaction: an error here keeps the sections from
    // being written, and a row it writes for a section that is also in the map is overwritten
    // below.
    if (pre_save != nullptr) POMEX_RETURN_IF_ERROR((*pre_save)(ctx, tx));
    for (const auto& [name, text] : sections) {
      if (auto r = tx.Exec(ctx, kUpsertSection, {name, text, now}); !r) {
        return Unexpected(Errorf("db save full config section %s: %w", name, r.error()));
      }
    }
    return {};
  });
}

// dest is assigned only after the row has been found and parsed, so on failure it keeps its old
// value.
Status SQLiteRepository::LoadConfigSection(const Context& ctx, const std::string& section, json::Value& dest) {
  return LoadConfigSection(ctx, section, [&dest](const json::Value& v) -> Status {
    dest = v;
    return {};
  });
}

Status SQLiteRepository::LoadConfigSection(const Context& ctx, const std::string& section, const JSONDecoder& dest) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (section.empty()) return Unexpected(ErrInvalidInput);
  std::string data;
  {
    // rows lives only in this block, so the query is finished before the text is parsed and the
    // caller's decoder runs.
    auto rows = db_->Query(ctx, "SELECT data FROM config_settings WHERE section = ?", {section});
    if (!rows) return Unexpected(Errorf("db load config section %s: %w", section, rows.error()));
    if (!rows->Next()) {
      // Next returns false both at the end and on failure. Err has to be asked first, or a failed
      // read would look like a missing section.
      if (auto err = rows->Err(); !err) return Unexpected(Errorf("db load config section %s: %w", section, err.error()));
      return Unexpected(ErrNotFound);
    }
    data = rows->Text(0);
  }
  auto parsed = json::Parse(data);
  if (!parsed) return Unexpected(Errorf("db load config section %s: unmarshal: %w", section, parsed.error()));
  if (auto decoded = Decode(dest, *parsed); !decoded) {
    return Unexpected(Errorf("db load config section %s: unmarshal: %w", section, decoded.error()));
  }
  return {};
}

Status SQLiteRepository::LoadFullConfig(const Context& ctx, json::Value& dest) {
  return LoadFullConfig(ctx, [&dest](const json::Value& v) -> Status {
    dest = v;
    return {};
  });
}

// Reads all rows, joins them into one object keyed by section name, and hands that to dest in a
// single call. One bad row fails the whole load, and dest is then not called.
Status SQLiteRepository::LoadFullConfig(const Context& ctx, const JSONDecoder& dest) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (!dest) return Unexpected(ErrInvalidInput);
  std::map<std::string, std::string> sections;
  {
    auto rows = db_->Query(ctx, "SELECT section, data FROM config_settings");
    if (!rows) return Unexpected(Errorf("db load full config: query: %w", rows.error()));
    while (rows->Next()) {
      // Checked before Text so that a NULL column is reported as a scan error and not read as
      // text.
      if (rows->IsNull(0) || rows->IsNull(1)) {
        return Unexpected(Errorf("db load full config: scan: %w", errors::New("converting NULL to string is unsupported")));
      }
      std::string name = rows->Text(0);
      std::string data = rows->Text(1);
      // Checked on the raw text, because repeated names can no longer be seen once it is parsed
      // into a value.
      if (auto valid = validateJSONNoDuplicateObjectNames(data); !valid) {
        return Unexpected(Errorf("db load full config section %s: %w", name, valid.error()));
      }
      sections[std::move(name)] = std::move(data);
    }
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db load full config: rows: %w", err.error()));
  }
  if (sections.empty()) return Unexpected(ErrNotFound);
  json::Value all = json::Value::object();
  // The map yields names in byte order whatever order the query returned, so the joined object
  // comes out the same for the same rows.
  for (const auto& [name, data] : sections) {
    auto parsed = json::Parse(data);
    if (!parsed) return Unexpected(Errorf("db load full config: marshal sections: %w", parsed.error()));
    all[name] = std::move(*parsed);
  }
  if (auto decoded = Decode(dest, all); !decoded) {
    return Unexpected(Errorf("db load full config: unmarshal to dest: %w", decoded.error()));
  }
  return {};
}

Result<Time> SQLiteRepository::ConfigSectionLastUpdated(const Context& ctx, const std::string& section) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  std::string text;
  {
    auto rows = db_->Query(ctx, "SELECT updated_at FROM config_settings WHERE section = ?", {section});
    if (!rows) return Unexpected(Errorf("db config section last updated: %w", rows.error()));
    if (!rows->Next()) {
      if (auto err = rows->Err(); !err) return Unexpected(Errorf("db config section last updated: %w", err.error()));
      return Unexpected(ErrNotFound);
    }
    text = rows->Text(0);
  }
  // Fails for rows whose updated_at was written in another form, such as 2024-01-01 00:00:00.
  auto parsed = Time::ParseRFC3339(text);
  if (!parsed) return Unexpected(Errorf("db config section last updated: parse timestamp: %w", parsed.error()));
  return *parsed;
}

}  // namespace pomex::db
