// The one-time XML enrichment of a store: XML-only structured rows for the streams converted
// from the public view, with duplicate rows of one key merged so each key shows once in XML.
// ensureLegacyXMLProjection itself is declared with the structured projection.
#pragma once

#include <string_view>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {

// xml selects the projection a merge looks at: ShowXML when set, ShowStructured otherwise.
void mergeStoredCanonicalScalarProjections(storedStream& stream, bool xml);
storedStream& mergeStoredStructuredScalarProjection(storedStream& stream, std::string_view key, bool xml);
storedStream& mergeStoredStructuredObjectProjection(storedStream& stream, std::string_view key, bool xml);

}  // namespace pomex::darodirar::analyser
