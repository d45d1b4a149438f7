// The DarodIrar field orders: text orders by label, structured orders by key (per kind, per
// container, and the DVD orders). Built once at start, read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pomex::darodirar::analyser {

using StreamKind = std::string;

// A label or key to its position; positions may repeat and may be negative.
class fieldOrderTable {
 public:
  fieldOrderTable() = default;
  void Set(std::string key, int64_t position) { positions_.insert_or_assign(std::move(key), position); }
  std::optional<int64_t> Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key).has_value(); }
  size_t size() const { return positions_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int64_t, Hash, std::equal_to<>> positions_;
};

// The position of every field an order does not list, after every listed one.
inline constexpr int64_t unlistedFieldOrder = 0x100000;

const fieldOrderTable& generalTextOrder();
const fieldOrderTable& streamTextOrder();
const fieldOrderTable& generalStructuredOrder();
const fieldOrderTable& videoStructuredOrder();
const fieldOrderTable& audioStructuredOrder();
const fieldOrderTable& textStructuredOrder();
const fieldOrderTable& menuStructuredOrder();
const fieldOrderTable& dvdAudioStructuredOrder();
const fieldOrderTable& dvdTextStructuredOrder();

// generalTextOrder for "General", streamTextOrder for every other kind.
const fieldOrderTable& textOrderForKind(std::string_view kind);
// The default structured order of a kind (Video's for Image and unknown kinds).
const fieldOrderTable& structuredOrderForKind(std::string_view kind);
// The position of key in table, or unlistedFieldOrder.
int64_t orderPosition(const fieldOrderTable& table, std::string_view key);

// The structured order of a kind in a container (the General "Format" text of the report).
const fieldOrderTable& structuredFieldOrderForContainer(std::string_view kind, std::string_view container);
// Whether key is a regular structured field of kind (Matroska tag conversion).
bool isKnownStructuredField(std::string_view kind, std::string_view key);

}  // namespace pomex::darodirar::analyser
