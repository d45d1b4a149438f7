// The CSV report: per section a title line, one "label,value" line per field and an empty line;
// values pass the CSV guard against formulas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

std::string RenderCSV(const std::vector<Report>& reports);
void writeCSVFields(std::string& out, std::string_view title, const std::vector<Field>& fields);

}  // namespace pomex::darodirar::analyser
