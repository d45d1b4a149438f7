// The media-details step and the refresh of a prepared record.
#include "metadata/internal.h"
#include "metadata/service.h"

namespace pomex::metadata {

Result<api::PreparedMetadata> Service::ApplyMediaDetails(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  return meta;
}
Result<api::PreparedMetadata> Service::RefreshPreparedMetadata(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  return meta;
}


}  // namespace pomex::metadata
