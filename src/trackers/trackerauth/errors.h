// The login and session failure kinds are the adapter kit's; tracker accounts use them by name.
#pragma once

#include "trackers/impl/commonhttp/errors.h"

namespace pomex::trackerauth {

using trackers::impl::commonhttp::AuthErrorBase;
using trackers::impl::commonhttp::AuthRequiredError;
using trackers::impl::commonhttp::ClassifyAdapterError;
using trackers::impl::commonhttp::Contains2FARequiredText;
using trackers::impl::commonhttp::IsSubmitted2FARejected;
using trackers::impl::commonhttp::Needs2FAError;
using trackers::impl::commonhttp::NewAuthRequired;
using trackers::impl::commonhttp::NewConfirmedInvalid;
using trackers::impl::commonhttp::NewNeeds2FA;
using trackers::impl::commonhttp::NewSubmitted2FARejected;
using trackers::impl::commonhttp::NewTransient;
using trackers::impl::commonhttp::NewUnsupported;
using trackers::impl::commonhttp::UnsupportedAuthError;
using trackers::impl::commonhttp::ValidationError;

}  // namespace pomex::trackerauth
