// The enrichment steps on the metadata service. Until media details, tracker data and claims
// land here they pass the record on unchanged, so the pipeline runs through.
#include "metadata/internal.h"
#include "metadata/service.h"

namespace pomex::metadata {

Result<api::PreparedMetadata> Service::ApplyTrackerClaims(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  return meta;
}
Result<api::PreparedMetadata> Service::EnrichTrackerData(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  return meta;
}
}  // namespace pomex::metadata
