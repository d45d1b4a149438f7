// The image hosting service: lists a release's uploadable images and uploads a set of them to one
// image host, storing the links and attaching them to the release's screenshot slots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/repository.h"
#include "api/services.h"
#include "base/error.h"

namespace pomex::config {
struct Config;
}

namespace pomex::imagehosting {

// A failed upload that still made (and stored) some links: single uploads of which some failed,
// or a cancellation after some had finished. Its text is the failure's own; the links travel
// beside it, and api::countOf gives their number.
class UploadedLinksError final : public ErrorNode {
 public:
  UploadedLinksError(Error cause, std::vector<api::UploadedImageLink> links);
  std::string Message() const override { return Cause.Message(); }
  std::vector<Error> Unwrap() const override { return {Cause}; }

  Error Cause;
  std::vector<api::UploadedImageLink> Links;
};

// The links an Upload error carries (none for most failures).
std::vector<api::UploadedImageLink> UploadedLinksOf(const Error& err);

class Service final : public api::ImageHostingService {
 public:
  struct State;
  explicit Service(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  Result<std::vector<api::ScreenshotImage>> ListCandidates(const Context& ctx, api::PreparedMetadata meta,
                                                           std::vector<api::ImageHostPlace> places) override;
  // A partial failure returns the links made inside an UploadedLinksError.
  Result<std::vector<api::UploadedImageLink>> Upload(const Context& ctx, api::PreparedMetadata meta, std::string host,
                                                     std::string usageScope,
                                                     std::vector<api::ScreenshotImage> images) override;

 private:
  std::shared_ptr<const State> state_;
};

// A missing logger logs nothing; the repository may be absent (nothing is stored then).
std::shared_ptr<Service> NewService(std::shared_ptr<api::Logger> logger, std::shared_ptr<api::MetadataRepository> repo,
                                    const config::Config& cfg);

}  // namespace pomex::imagehosting
