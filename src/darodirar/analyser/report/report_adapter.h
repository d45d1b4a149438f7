// The bridge between the public report and its canonical field store: attaching a finished
// report's store, choosing (or rebuilding) the store every writer projects, the compatibility
// snapshots of public streams, and the Matroska deferred facts.
#pragma once

#include <memory>
#include <vector>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The public view of one stream, and of a report.
struct legacyStreamState {
  StreamKind Kind;
  std::vector<Field> Fields;
  std::map<std::string, std::string> JSON;
  std::map<std::string, std::string> JSONRaw;
  bool JSONSkipStreamOrder = false;
  bool JSONSkipComputed = false;
  bool JSONSkipFrameRateRatio = false;
  bool JSONPreserveDisplayAR = false;

  bool operator==(const legacyStreamState&) const = default;
};

struct legacyReportState {
  std::string Ref;
  legacyStreamState General;
  std::vector<legacyStreamState> Streams;

  bool operator==(const legacyReportState&) const = default;
};

// Builds, finalises and attaches the report's store; rewrites the public JSON tables.
void attachCanonicalStore(Report* report);
std::shared_ptr<fieldStore> reportToFieldStore(bool take_seeds, const Report& report);
// The attached store while the public view is unchanged, else one rebuilt from the public view.
std::shared_ptr<fieldStore> canonicalStoreForReport(const Report& report);
Report publicReportMutationDelta(const Report& report, const legacyReportState& snapshot);
void publishCanonicalCompatibilitySnapshot(Report* report, const fieldStore* store);
Stream publishCanonicalStreamCompatibilitySnapshot(const fieldStore& store, Stream stream);
// Rebuilds a public stream's text fields and JSON tables from its (edited) seed.
void refreshCanonicalCompatibilitySnapshot(Stream* stream);
void appendCanonicalSeed(fieldStore& store, size_t stream, const std::vector<fieldEntry>& seed);
void appendLegacyTextFields(fieldStore& store, size_t stream, const std::vector<Field>& fields);
void appendLegacyStructuredFields(fieldStore& store, size_t stream, const std::vector<jsonKV>& fields, bool xml);
// Copies stored are deep (a snapshot); shallow ones are only compared, so they copy as well.
legacyReportState captureLegacyReportState(bool deep, const Report& report);
legacyStreamState captureLegacyStreamState(bool deep, const Stream& stream);
Stream cloneLegacyStream(const Stream& stream);
// The report's container format: seed "Format", then JSON "Format", then the text "Format".
std::string reportContainerFormat(const Report& report);

}  // namespace pomex::darodirar::analyser
