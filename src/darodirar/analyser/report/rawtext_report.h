// The raw text report: DarodIrar text printed under the internal ("raw") field names, with its
// own orders, derived fields, extra members and DVD rules. renderRawText is declared with the
// text report, which hands it the reports when its option is "raw".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/text_report.h"

namespace pomex::darodirar::analyser {

// Label column of the raw text report.
inline constexpr size_t rawTextLabelWidth = 33;

struct rawTextFieldProjection {
  std::string Label;
  std::string Value;  // before control-character escaping
  int64_t Order = unlistedFieldOrder;
  uint32_t Sequence = 0;
  bool Extension = false;  // no raw rule matched the stored field

  bool operator==(const rawTextFieldProjection&) const = default;
};

struct rawTextStreamProjection {
  StreamKind Kind;
  std::vector<rawTextFieldProjection> Fields;
};

struct rawTextProjection {
  std::string Ref;
  std::vector<rawTextStreamProjection> Streams;
};

struct rawTextRuleResult {
  std::string Label;
  bool Visible = false;
  bool Matched = false;
};

rawTextProjection projectRawTextReport(const Report& report);
rawTextRuleResult rawTextProjectionRule(std::string_view kind, const fieldEntry& entry);
void writeRawTextFields(std::string& out, std::string_view title, const std::vector<rawTextFieldProjection>& fields);
// text padded with blanks to width code points; longer texts unchanged.
std::string padRawTextLabel(std::string_view text, size_t width);
// The "CodecID/Info" text of a codec ID, empty when the table has none.
std::string rawTextCodecIDInfo(std::string_view codec_id);
// Extra members the raw report never prints ("dsurmod" only with the text "0").
bool rawTextHiddenExtraKey(std::string_view key, std::string_view text);

}  // namespace pomex::darodirar::analyser
