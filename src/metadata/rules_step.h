// The tracker rules step: every target tracker's rule failures into the record and the database.
#pragma once

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::metadata {

// logger and repo may be null.
Result<api::PreparedMetadata> applyTrackerRules(const Context& ctx, const config::Config& cfg, api::Logger* logger,
                                                api::MetadataRepository* repo, api::PreparedMetadata meta);
Status persistRuleFailures(const Context& ctx, api::MetadataRepository* repo, std::string_view sourcePath,
                           std::string_view tracker, const std::vector<api::RuleFailure>& failures);

}  // namespace pomex::metadata
