// The canonical stream builder through which parsers put one stream's fields into a field
// store, and the stream snapshot that turns a stored stream into a public Stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder {
 public:
  canonicalStreamBuilder() = default;
  canonicalStreamBuilder(std::shared_ptr<fieldStore> store, streamRef ref) : store(std::move(store)), ref(ref) {}

  // A field shown in JSON and XML under key with value, and in the text report under label with
  // display (its "/String" twin).
  void Fill(std::string_view key, std::string_view value, std::string_view label, std::string_view display);
  // A text-only line.
  void Text(std::string_view label, std::string_view value);
  void ReplaceText(std::string_view label, std::string_view value);
  // A generated structured-only field, unless a row of that name exists.
  void Structured(std::string_view key, std::string_view value);
  void DirectStructured(std::string_view key, std::string_view value);
  // Shown in JSON but not in XML.
  void StructuredJSONOnly(std::string_view key, std::string_view value);
  // What JSON and XML print for the field, its value (and text form) unchanged.
  void OverrideStructured(std::string_view key, std::string_view value);
  void SetStructuredDecimals(std::string_view key, uint8_t decimals);
  void StructuredNode(std::string_view key, const structuredNode& node);
  void OverrideStructuredNode(std::string_view key, const structuredNode& node);
  bool HasStructured(std::string_view key) const;
  void ImportCanonicalSeed(const std::vector<fieldEntry>& seed);
  Stream Snapshot(bool skip_stream_order, bool skip_computed, bool dvd_order, bool hide_type_order_xml);

  std::shared_ptr<fieldStore> store;
  streamRef ref = 0;

 private:
  storedStream* stream() const;
};

canonicalStreamBuilder newCanonicalStreamBuilder(const StreamKind& kind);

// A public Stream from a stored stream: text fields, canonical seed, JSON tables; finalises the
// store (once).
Stream canonicalStreamSnapshot(fieldStore* store, streamRef stream, bool skip_stream_order, bool skip_computed,
                               bool dvd_order, bool hide_type_order_xml);

}  // namespace pomex::darodirar::analyser
