// The structured projection: a field store as ordered lists of keys and value trees, one list
// per stream, for the JSON and XML writers and the compatibility snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

struct structuredField {
  std::string Key;
  structuredNode Value;
};

struct structuredStream {
  StreamKind Kind;
  int64_t TypeOrder = 0;
  std::vector<structuredField> Fields;
};

using structuredTarget = uint8_t;
inline constexpr structuredTarget structuredTargetJSON = 0;
inline constexpr structuredTarget structuredTargetXML = 1;

struct structuredProjection {
  std::string Ref;
  std::vector<structuredStream> Streams;
};

// The report's store (attached or rebuilt) projected for target; XML first gets the store's
// one-time XML-only rows (ensureLegacyXMLProjection).
structuredProjection projectStructuredReportFor(structuredTarget target, const Report& report);
// Holds the store's reader lock for the whole projection.
structuredProjection projectStructuredStore(const fieldStore& store, structuredTarget target);
// The structured text of an entry's value: durations in seconds, mode words as codes.
std::string projectCanonicalStructuredValue(std::string_view kind, const fieldEntry& entry);

// Once per store: XML-only rows for the streams converted from the public view, under the
// store's writer lock.
void ensureLegacyXMLProjection(fieldStore& store);

}  // namespace pomex::darodirar::analyser
