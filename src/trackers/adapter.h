// The interfaces through which the upload service talks to the tracker adapters, the records
// it hands them, and the registry of adapters by tracker id.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/results.h"
#include "api/screenshots.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackers {

// The description material of one tracker, resolved before its adapter is called.
struct DescriptionAssets {
  std::string Description;  // BBCode
  std::vector<api::ScreenshotImage> Screenshots;
  std::vector<api::ScreenshotImage> MenuImages;
  std::vector<api::ScreenshotSlot> Slots;
  // The text was supplied (group description, request override or stored override), not built.
  bool Override = false;
  // The text is the tracker's group description from the record: used unchanged, images in it,
  // no second signature or image block. Screenshots still list the images for form fields.
  bool Final = false;
};

// One image host the release's screenshots go to, with the trackers it serves.
struct ImageUploadTarget {
  std::string Host;
  std::string UsageScope;  // "global" or "tracker:<ID>"
  std::vector<std::string> Trackers;
};

struct UploadRequest {
  std::string Tracker;  // upper case
  api::PreparedMetadata Meta;
  config::TrackerConfig TrackerConfig;
  config::Config AppConfig;
  std::shared_ptr<api::Logger> Logger;
  std::shared_ptr<api::MetadataRepository> Repo;
  std::shared_ptr<api::ImageHostingService> Images;
  // Pre-resolved assets, or null: the adapter then resolves them itself.
  const DescriptionAssets* Assets = nullptr;
};

struct DescriptionRequest {
  std::string Tracker;
  api::PreparedMetadata Meta;
  config::TrackerConfig TrackerConfig;
  config::Config AppConfig;
  std::shared_ptr<api::Logger> Logger;
  std::shared_ptr<api::MetadataRepository> Repo;
  const DescriptionAssets* Assets = nullptr;
};

struct DescriptionResult {
  std::string Group;  // lower-case description group ("unit3d", "azfamily", or the tracker's id)
  std::string Description;
};

// The adapter of one tracker id. Required.
class Definition {
 public:
  virtual ~Definition() = default;
  virtual std::string Name() const = 0;
  virtual Result<api::UploadSummary> Upload(const Context& ctx, const UploadRequest& req) = 0;
};

// Optional: the tracker's description for previews. Found by testing the Definition for it.
class DescriptionBuilder {
 public:
  virtual ~DescriptionBuilder() = default;
  virtual Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) = 0;
};

// Optional: the upload payload, built without sending it.
class UploadDryRunBuilder {
 public:
  virtual ~UploadDryRunBuilder() = default;
  virtual Result<api::TrackerDryRunEntry> BuildUploadDryRun(const Context& ctx, const UploadRequest& req) = 0;
};

// Optional: the name the tracker's upload gives the release, so that a screen shows before the
// upload the name the site will get. The adapter's upload names the release by the same call.
class UploadNamer {
 public:
  virtual ~UploadNamer() = default;
  virtual std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const = 0;
};

// The adapters by upper-case tracker id. Filled before it is shared, then only read (no lock).
class Registry {
 public:
  Status Register(std::shared_ptr<Definition> def);
  // The adapter of the trimmed, upper-cased id, or null.
  std::shared_ptr<Definition> Lookup(std::string_view id) const;
  size_t size() const { return defs_.size(); }

 private:
  std::map<std::string, std::shared_ptr<Definition>, std::less<>> defs_;
};

std::shared_ptr<Registry> NewRegistry();

// The adapter's optional interfaces, or null when it lacks them.
inline DescriptionBuilder* AsDescriptionBuilder(const std::shared_ptr<Definition>& def) {
  return dynamic_cast<DescriptionBuilder*>(def.get());
}
inline UploadDryRunBuilder* AsUploadDryRunBuilder(const std::shared_ptr<Definition>& def) {
  return dynamic_cast<UploadDryRunBuilder*>(def.get());
}
inline const UploadNamer* AsUploadNamer(const std::shared_ptr<Definition>& def) {
  return dynamic_cast<const UploadNamer*>(def.get());
}

}  // namespace pomex::trackers
