// Raw text fields derived from a stream's structured values ("/String" forms the store keeps only
// in plain form, and facts no parser stores), in their fixed order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/rawtext_extra.h"
#include "darodirar/analyser/report/rawtext_formatters.h"

namespace pomex::darodirar::analyser {

// Only fields with a non-empty value; the projection keeps a field whose label is still free.
std::vector<rawTextDerivedField> rawTextStructuredDerivations(std::string_view kind, const rawTextValueTable& table,
                                                              int64_t file_size);

}  // namespace pomex::darodirar::analyser
