// The dry-run entry of an adapter: the request it would send, with secrets masked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/results.h"
#include "trackers/impl/commonhttp/forms.h"

namespace pomex::trackers::impl::commonhttp {

// Builds an entry from the endpoint, the form and its files. Repeated fields are shown once,
// their values joined with ", "; fields whose name marks a secret (key, token, passkey,
// password, cookie) show as "[REDACTED]", and the endpoint is redacted too.
api::TrackerDryRunEntry BuildDryRunEntry(std::string_view tracker, std::string_view endpoint, const FormFields& fields,
                                         const std::vector<FileField>& files);

}  // namespace pomex::trackers::impl::commonhttp
