#include "trackers/impl/btn/autofill.h"

#include <algorithm>

#include "base/format.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/replies.h"
#include "web/url.h"

namespace pomex::trackers::impl::btn {

Result<AutofillFields> requestBTNAutofillFields(const Context& ctx, const FormValues& values,
                                                std::string_view uploadType, const UploadContext& uc,
                                                const SiteClient& session) {
  if (!web::ParseURL(uc.uploadURL)) {
    return Unexpected(Errorf("trackers: BTN autofill request build: %w", errors::New("invalid URL " + uc.uploadURL)));
  }
  // Names in sorted order, as a URL-encoded form writes them.
  FormValues sorted = values;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  commonhttp::FormFields form;
  for (const auto& [k, v] : sorted) form.Add(k, v);
  auto req = httpclient::Request::Post(uc.uploadURL, commonhttp::BuildURLEncodedForm(form));
  req.AddHeader("User-Agent", std::string(kUserAgent));
  req.max_body_bytes = kPageReadLimit;  // the rest of a longer page is ignored
  auto resp = commonhttp::Send(ctx, std::move(req), &session.client);
  if (!resp) return Unexpected(Errorf("trackers: BTN autofill request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return Unexpected(Errorf("trackers: BTN autofill failed status=%d", resp->status));
  }
  AutofillFields fields = extractAutofillFields(resp->body);
  if (!validateAutofill(fields, uploadType)) return Unexpected(errors::New("trackers: BTN autofill validation failed"));
  return fields;
}

}  // namespace pomex::trackers::impl::btn
