// The JSON member builder of reports whose streams were built from display fields: display
// labels mapped to JSON keys, the stream's own JSON values laid over them, container
// corrections and computed members, sorted by the container's key order.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/report/field_order.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Display fields to JSON members; only "General" changes the result.
std::vector<jsonKV> mapStreamFieldsToJSON(std::string_view kind, const std::vector<Field>& fields);

jsonMediaOut buildJSONMedia(const Report& report);
std::vector<jsonKV> buildJSONGeneralFields(const Report& report);
std::vector<jsonKV> buildJSONStreamFields(int64_t index, int64_t type_order, std::string_view container,
                                          const Stream& stream);
std::vector<jsonKV> sortJSONFieldsForContainer(std::string_view kind, std::vector<jsonKV> fields,
                                               std::string_view container);
std::vector<jsonKV> sortJSONFieldsWithOrder(std::vector<jsonKV> fields, const fieldOrderTable& order);
// The General JSON "Format", else the General text field "Format".
std::string jsonContainerFormat(const Stream& general);

// An object whose members keep their order and their raw value text.
struct orderedJSONMember {
  std::string key;
  std::string value;
};
Result<std::vector<orderedJSONMember>> parseOrderedJSONObject(std::string_view text);
std::string renderOrderedJSONObject(const std::vector<orderedJSONMember>& members);
std::string orderJSONExtra(std::string_view text, const fieldOrderTable& order);
const fieldOrderTable& aviJSONExtraOrder();
const fieldOrderTable& matroskaJSONExtraOrder();
std::map<std::string, std::string> withAVIJSONExtraOrder(const std::map<std::string, std::string>& raw);
std::map<std::string, std::string> withMatroskaJSONExtraOrder(const std::map<std::string, std::string>& raw);

std::vector<jsonKV> applyJSONExtras(std::vector<jsonKV> fields, const std::map<std::string, std::string>& text,
                                    const std::map<std::string, std::string>& raw);
std::vector<jsonKV> normalizeContainerComputedJSON(std::string_view kind, std::vector<jsonKV> fields,
                                                   std::string_view container, bool preserve_display_ar);
std::vector<jsonKV> buildJSONComputedFields(std::string_view kind, const std::vector<jsonKV>& fields,
                                            std::string_view container, bool skip_frame_rate_ratio);

}  // namespace pomex::darodirar::analyser
