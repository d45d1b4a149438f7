// Finalisation of a field store: generated structured fields, structured sequences and type
// orders, computed video facts and the display twins of measured values. Runs once per store.
#pragma once

#include <string>
#include <string_view>

#include "darodirar/analyser/report/field_store.h"

namespace pomex::darodirar::analyser {

void finalizeFieldStore(fieldStore* store);
void finalizeGeneratedReportFields(fieldStore& store);
// Appends a generated structured-only row unless a row of that name exists.
void fillGeneratedStructured(fieldStore& store, streamRef stream, std::string_view key, std::string_view value);
void finalizeComputedStreamFacts(fieldStore& store, streamRef stream);
// The display text of a stored measured value; empty when there is none.
std::string formatCanonicalDisplay(fieldMeasure measure, std::string_view value);

}  // namespace pomex::darodirar::analyser
