// Fixed tables of the raw text report: display labels to raw names, the raw rule of each schema
// field, the per-kind orders of ordinary and DVD reports and the AC-3 service-kind names.
// Built once at first use and read-only afterwards.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/field_order.h"

namespace pomex::darodirar::analyser {

struct rawTextFieldRule {
  std::string Label;  // empty: never printed
  bool Visible = false;
};

// Raw names longer than 32 characters are cut to 32.
const std::map<std::string, std::string, std::less<>>& rawTextLabels();
const std::map<std::string, rawTextFieldRule, std::less<>>& rawTextFieldRules();
const std::map<std::string, std::string, std::less<>>& ac3ServiceKindNames();

const fieldOrderTable& rawTextGeneralOrder();
const fieldOrderTable& rawTextImageOrder();
const fieldOrderTable& rawTextTextOrder();
const fieldOrderTable& rawTextStreamOrder();
const fieldOrderTable& dvdRawTextVideoOrder();
const fieldOrderTable& dvdRawTextAudioOrder();
const fieldOrderTable& dvdRawTextTextOrder();
const fieldOrderTable& dvdRawTextMenuOrder();
const fieldOrderTable& dvdRawTextGeneralOrder();

// The order table a kind picks in ordinary and in DVD reports.
const fieldOrderTable& rawTextOrderForKind(std::string_view kind);
const fieldOrderTable& dvdRawTextOrderForKind(std::string_view kind);

// The rawTextLabels value of label, or empty when the table has none.
std::string rawTextLabelFor(std::string_view label);

}  // namespace pomex::darodirar::analyser
