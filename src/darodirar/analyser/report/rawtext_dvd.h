// Raw text rules of reports made from DVD-Video sources: dropped and renamed fields, DVD value
// spellings and orders, and extra members under DVD labels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/rawtext_formatters.h"
#include "darodirar/analyser/report/rawtext_report.h"

namespace pomex::darodirar::analyser {

struct rawTextDVDFlags {
  bool DVD = false;
  bool Sourced = false;  // title-set streams name their source VOB in "extra"

  bool operator==(const rawTextDVDFlags&) const = default;
};

rawTextDVDFlags rawTextDVDContext(const fieldStore* store);
std::vector<rawTextFieldProjection> normalizeDVDRawTextFields(const storedStream* stream,
                                                              std::vector<rawTextFieldProjection> fields,
                                                              const rawTextValueTable& table, bool sourced);
bool rawTextDVDExtraVisible(std::string_view kind, std::string_view key, std::string_view text, bool sourced);
std::string rawTextDVDExtraLabel(std::string_view key);
std::string formatDVDRawTextBitRate(std::string_view text);

}  // namespace pomex::darodirar::analyser
