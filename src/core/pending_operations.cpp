// Operations whose subsystems are still being built answer "not implemented" until then.
#include "core/core.h"
#include "core/errors_internal.h"

namespace pomex::core {

namespace {
// Shared by the previews below, so that they all fail with the same wrapped error.
Error pending() { return wrapCoreError(ErrNotImplemented); }
}  // namespace

// Neither argument is read in these previews, so a cancelled context or an empty request gets this
// same answer.
Result<api::MetadataPreview> Core::FetchMetadataPreview(const Context&, api::Request) { return Unexpected(pending()); }
Result<api::PreparationPreview> Core::FetchPreparationPreview(const Context&, api::Request) { return Unexpected(pending()); }
Result<api::TrackerDryRunPreview> Core::FetchTrackerDryRunPreview(const Context&, api::Request) { return Unexpected(pending()); }
Result<api::DescriptionBuilderPreview> Core::FetchDescriptionBuilderPreview(const Context&, api::Request) { return Unexpected(pending()); }
// SaveDescriptionOverride calls this last for a blank text, once the stored edit is deleted.
Result<api::DescriptionBuilderGroup> Core::FetchDescriptionBuilderGroupPreview(const Context&, api::Request) { return Unexpected(pending()); }

}  // namespace pomex::core
