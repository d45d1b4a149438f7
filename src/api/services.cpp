/*
 * Holds the destructor definitions that the interface headers only declare, plus one default
 * method body. Destroying an implementation runs its base destructor, so an interface added with a
 * declared destructor needs its definition too, or linking fails.
 */
#include "api/services.h"

namespace pomex::api {

// Out-of-line destructors anchor each interface's vtable in this library.
Config::~Config() = default;
Logger::~Logger() = default;
MetadataService::~MetadataService() = default;
TrackerService::~TrackerService() = default;
TorrentService::~TorrentService() = default;
ClientService::~ClientService() = default;
FilesystemService::~FilesystemService() = default;
DupeService::~DupeService() = default;
TrackerAuthService::~TrackerAuthService() = default;
ScreenshotService::~ScreenshotService() = default;
DVDMenuService::~DVDMenuService() = default;
DVDMenuCapabilityProvider::~DVDMenuCapabilityProvider() = default;
ImageHostingService::~ImageHostingService() = default;
Core::~Core() = default;
PreparedMetaExporter::~PreparedMetaExporter() = default;
PreparedMetaImporter::~PreparedMetaImporter() = default;
PreparedRecordCarrier::~PreparedRecordCarrier() = default;
blurayCandidateSelector::~blurayCandidateSelector() = default;
cachedMetadataPreviewReader::~cachedMetadataPreviewReader() = default;
// The one method here with a body, so implementers may leave it out. It ignores its arguments and
// returns a successful empty map, which callers can't tell apart from a check that found no
// failures.
pomex::Result<std::map<std::string, std::vector<RuleFailure>>> cachedMetadataPreviewReader::RuleFailuresOfTrackersChosenSince(
    const Context&, std::string, const std::vector<std::string>&) {
  return std::map<std::string, std::vector<RuleFailure>>{};
}
MetadataRepository::~MetadataRepository() = default;
ScreenshotLifecycleRepository::~ScreenshotLifecycleRepository() = default;

}  // namespace pomex::api
