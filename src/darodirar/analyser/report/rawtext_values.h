// Values of the raw text report: a stream's structured value table and the raw value printed
// beside each raw name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/rawtext_formatters.h"

namespace pomex::darodirar::analyser {

// Scalar structured values by key; a canonical row beats a projected one, the first row wins.
rawTextValueTable rawTextStructuredValues(const storedStream& stream);
// The raw value of the field labelled label whose display text is display.
std::string rawTextValue(std::string_view kind, std::string_view label, std::string_view display,
                         const rawTextValueTable& table, int64_t file_size);

}  // namespace pomex::darodirar::analyser
