/*
 * Turns a form and its files into a record of the request for display. Each field is masked by its
 * name before it joins the payload, and files are listed by field and path, without their content.
 */
#include "trackers/impl/commonhttp/dry_run.h"

#include <filesystem>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "redaction/redaction.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

bool secretFieldName(std::string_view name) {
  std::string n = strings::ToLower(name);
  // Matches anywhere in the lower-cased name, so "api_key" is masked, and so is "keywords".
  for (std::string_view word : {"key", "token", "passkey", "password", "cookie", "secret"})
    if (strings::Contains(n, word)) return true;
  return false;
}

}  // namespace

api::TrackerDryRunEntry BuildDryRunEntry(std::string_view tracker, std::string_view endpoint, const FormFields& fields,
                                         const std::vector<FileField>& files) {
  api::TrackerDryRunEntry e;
  e.Tracker = NormalizeTrackerID(tracker);
  e.Endpoint = redaction::RedactValue(endpoint);
  for (const auto& [k, v] : fields.fields) {
    std::string value = secretFieldName(k) ? std::string(redaction::kRedacted) : v;
    auto it = e.Payload.find(k);
    if (it == e.Payload.end()) {
      e.Payload.emplace(k, std::move(value));
    } else {
      // Masking came first, so a repeated secret reads as the mask twice, joined by a comma.
      it->second += ", " + value;
    }
  }
  for (const FileField& f : files) {
    if (strings::TrimSpace(f.FieldName).empty()) continue;
    api::TrackerDryRunFile file;
    file.Field = f.FieldName;
    file.Path = f.Path;
    std::error_code ec;
    // The error_code overload keeps a failed file lookup from throwing; it counts as not present.
    file.Present = !f.Content.empty() || (!f.Path.empty() && std::filesystem::is_regular_file(f.Path, ec));
    e.Files.push_back(std::move(file));
  }
  return e;
}

}  // namespace pomex::trackers::impl::commonhttp
