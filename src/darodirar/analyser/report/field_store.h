// The canonical field store: one report (or one builder's stream) as ordered stored streams of
// field rows. Every writer projects a store, never the public report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/sync.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

using fillMode = uint8_t;
inline constexpr fillMode fillOverwrite = 0;
inline constexpr fillMode fillIfEmpty = 1;
inline constexpr fillMode fillAppend = 2;

// Position of a stored stream in its store; out of range designates no stream.
using streamRef = int64_t;

struct storedStream {
  StreamKind Kind;
  StreamKind TextKind;  // the title of the section in the text report
  std::vector<fieldEntry> Fields;
  int64_t TextSequence = 0;
  int64_t StructuredSequence = 0;
  int64_t TypeOrder = 0;
  bool StructuredAlreadyOrdered = false;
  std::optional<fieldOrderTable> StructuredOrder;  // the stream's own structured order
  bool TextAlreadyOrdered = false;
  bool SkipStreamOrder = false;
  bool SkipComputed = false;
  bool HideTypeOrderXML = false;
  bool DirectCanonical = false;  // the rows came from a canonical seed
};

class fieldStore {
 public:
  fieldStore() = default;
  fieldStore(const fieldStore&) = delete;
  fieldStore& operator=(const fieldStore&) = delete;

  // Appends an empty stream of kind and returns its position.
  streamRef Prepare(const StreamKind& kind);
  // Fills the first row of name per mode, or appends a row with the schema's spec for name.
  void Fill(streamRef stream, std::string_view name, std::string_view value, fillMode mode);
  // The value of the first row named name.
  std::optional<std::string> Get(streamRef stream, std::string_view name) const;
  // Removes every row named name.
  void Clear(streamRef stream, std::string_view name);
  // Gives the last structured row of key a structured override (parsed as JSON with parse).
  void OverrideStructured(streamRef stream, std::string_view key, std::string_view value, bool parse);

  // The stream at ref, or nullptr.
  storedStream* At(streamRef ref);
  const storedStream* At(streamRef ref) const;
  // Appends a row to a stream, giving it the next sequence number.
  void AppendRow(storedStream& stream, fieldEntry entry);
  uint32_t TakeSequence() { return nextSequence++; }

  std::string ref;
  std::vector<storedStream> streams;
  uint32_t nextSequence = 0;
  std::shared_ptr<Stream> legacyGeneral;
  std::vector<Stream> legacyStreams;
  std::shared_ptr<const legacyReportState> legacySnapshot;
  bool finalized = false;
  Once xmlOnce;
  mutable std::shared_mutex projectionMu;
};

}  // namespace pomex::darodirar::analyser
