// Field tables of the settings records: each field's name (its JSON key), its YAML key, its kind
// and where it lives. The generic readers and writers of both forms, the secret walk, the schema
// maps and the older-format conversion all work from these tables. Internal to the settings code.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "config/config.h"
#include "config/tree.h"

namespace pomex::config::fields {

enum class Form { kYAML, kJSON };

enum class Kind { kBool, kInt, kFloat, kString, kCSV, kStringList, kStrings, kOptBool, kOptInt };

template <class R>
struct Field {
  using Ptr = std::variant<bool R::*, int64_t R::*, double R::*, std::string R::*, std::vector<std::string> R::*,
                           std::optional<bool> R::*, std::optional<int64_t> R::*>;
  std::string_view name;  // the JSON key
  std::string_view yaml;  // the YAML key
  Kind kind;
  Ptr ptr;

  std::string_view Key(Form f) const { return f == Form::kYAML ? yaml : name; }
};

// One value's tree form.
template <class R>
Tree WriteValue(const R& r, const Field<R>& f) {
  return std::visit(
      [&](auto p) -> Tree {
        const auto& v = r.*p;
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::optional<bool>> || std::is_same_v<T, std::optional<int64_t>>) {
          return v ? Tree(*v) : Tree(nullptr);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          Tree a = Tree::array();
          for (const auto& s : v) a.push_back(s);
          return a;
        } else {
          return Tree(v);
        }
      },
      f.ptr);
}

// Every field, zero values included, in table order.
template <class R>
Tree WriteRecord(const R& r, std::span<const Field<R>> table, Form form) {
  Tree out = Tree::object();
  for (const auto& f : table) out[std::string(f.Key(form))] = WriteValue(r, f);
  return out;
}

// Where a value being read stands: its key path in the document and, when the document was
// read from text, the places of the document's values. A refusal names both, never the value: a
// key out of line lands a secret exactly where a number was expected.
struct Where {
  std::string path;
  const TreePlaces* places = nullptr;

  Where At(std::string_view key) const { return {path.empty() ? std::string(key) : path + "." + std::string(key), places}; }
};

// "yaml: unmarshal errors:\n  line 3, column 24: main_settings.screens: cannot unmarshal !!str
// into int64", the place and the path as far as they are known.
Error YAMLTypeError(const Tree& v, std::string_view go_type, const Where& at = {});

// Decodes one value into a field following the form's rules.
Status ReadKind(const Tree& v, Kind kind, Form form, std::string_view field, void* out, const Where& at = {});

template <class R>
Status ReadValue(const Tree& v, const Field<R>& f, Form form, R& r, const Where& at = {}) {
  return std::visit([&](auto p) { return ReadKind(v, f.kind, form, f.name, &(r.*p), at); }, f.ptr);
}

// Decodes the keys of obj that the table knows into r: YAML keys exactly, JSON keys as Go's
// decoder matches them. Other keys are ignored; a value of the wrong kind fails the read. at is
// where obj stands.
template <class R>
Status ReadRecord(const Tree& obj, std::span<const Field<R>> table, Form form, R& r, const Where& at = {}) {
  if (obj.is_null()) return {};
  if (!obj.is_object()) {
    if (form == Form::kJSON) return Unexpected(json::TypeError(obj, "", "struct"));
    return Unexpected(YAMLTypeError(obj, "struct", at));
  }
  for (const auto& [key, value] : obj.items()) {
    const Field<R>* match = nullptr;
    for (const auto& f : table) {
      if (f.Key(form) == key) {
        match = &f;
        break;
      }
    }
    // Go's decoder falls back to a case-insensitive match; YAML keys match exactly.
    if (match == nullptr && form == Form::kJSON) {
      const std::string folded = json::FoldKey(key);
      for (const auto& f : table) {
        if (json::FoldKey(f.name) == folded) {
          match = &f;
          break;
        }
      }
    }
    if (match == nullptr) continue;
    POMEX_RETURN_IF_ERROR(ReadValue(value, *match, form, r, at.At(key)));
  }
  return {};
}

template <class R>
const Field<R>* FindByKey(std::span<const Field<R>> table, Form form, std::string_view key) {
  for (const auto& f : table) {
    if (f.Key(form) == key) return &f;
  }
  return nullptr;
}

// The tables.
std::span<const Field<MainSettingsConfig>> MainSettings();
std::span<const Field<ImageHostingConfig>> ImageHosting();
std::span<const Field<MetadataConfig>> Metadata();
std::span<const Field<ScreenshotHandlingConfig>> ScreenshotHandling();
std::span<const Field<DescriptionSettingsConfig>> Description();
std::span<const Field<ClientSetupConfig>> ClientSetup();
std::span<const Field<ArrIntegrationConfig>> ArrIntegration();
std::span<const Field<TorrentCreationConfig>> TorrentCreation();
std::span<const Field<PostUploadConfig>> PostUpload();
std::span<const Field<LoggingConfig>> Logging();
std::span<const Field<TrackerConfig>> Tracker();
std::span<const Field<TorrentClientConfig>> TorrentClient();

// The root sections: field name and YAML key, in root order.
struct Section {
  std::string_view name;
  std::string_view yaml;
};
std::span<const Section> Sections();

}  // namespace pomex::config::fields
