// The autofill round trip: the small request that makes the site pre-fill its upload form from
// its own series database, and the fields read back from the answer.
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "trackers/impl/btn/context.h"
#include "trackers/impl/btn/form.h"
#include "trackers/impl/btn/session.h"

namespace pomex::trackers::impl::btn {

Result<AutofillFields> requestBTNAutofillFields(const Context& ctx, const FormValues& values,
                                                std::string_view uploadType, const UploadContext& uc,
                                                const SiteClient& session);

}  // namespace pomex::trackers::impl::btn
