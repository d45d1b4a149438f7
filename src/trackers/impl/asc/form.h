// The ASC upload form: its fields, the questions put to the user when the overview or the
// genres are missing, and the checks that hold an upload back.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "config/config.h"
#include "trackers/adapter.h"
#include "trackers/impl/asc/content.h"

namespace pomex::trackers::impl::asc {

using FormFields = std::map<std::string, std::string>;

struct Payload {
  FormFields fields;
  std::string uploadTitle;  // the field "name"
};

Payload buildPayload(const std::string& description, const api::PreparedMetadata& m, const config::TrackerConfig& tc,
                     const DescriptionAssets& assets, const GenreText& genres);
// The open questions (overview, then genres); none when both are known.
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const api::PreparedMetadata& m, const GenreText& genres);
// "" when the form may be sent, else why not: the cookies first, then the required fields.
std::string validatePayload(const Context& ctx, const FormFields& fields, const std::string& dbPath,
                            const api::PreparedMetadata& m);

// The "layout" field: the setting trimmed, "2" when blank.
std::string layoutSetting(const config::TrackerConfig& tc);

}  // namespace pomex::trackers::impl::asc
