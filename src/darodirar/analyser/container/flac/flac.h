// Native FLAC files: the metadata blocks at the head of the file (STREAMINFO, Vorbis comments,
// the first usable picture) give one Audio stream and the General facts of the tags. No audio
// frame is read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/flac_metadata.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/embedded_assets.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

// Upper-case key to value, in the order the keys first appeared; a repeated key with a new
// value is joined with " / ". Keys past kMaxTagKeys are dropped: a damaged block can hold tens
// of thousands of names.
class flacTagTable {
 public:
  static constexpr size_t kMaxTagKeys = 1024;
  void Add(const std::string& key, const std::string& value);
  const std::string* Find(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::map<std::string, size_t, std::less<>> index_;
};

struct flacResult {
  ContainerInfo info;
  std::vector<Stream> streams;
  canonicalStructuredFacts facts;
  std::optional<structuredNode> extra;
  bool ok = false;
};

flacResult parseFLAC(mediaFile& file, int64_t size);

struct flacPictureHeader {
  std::string mime;
  std::string type;  // "Cover (front)", "Cover (back)" or empty
  bool ok = false;
  bool readFailed = false;
};
// The picture block whose body starts at offset and runs length bytes; description and data
// are passed over unread.
flacPictureHeader readFLACPictureHeader(mediaFile& file, uint64_t offset, uint64_t length, embeddedAssetBudget* budget);

struct flacGeneralFacts {
  canonicalStructuredFacts facts;
  std::optional<structuredNode> extra;
};
flacGeneralFacts flacTagsToGeneralFacts(const flacTagTable& tags, std::string_view vendor);

struct flacAudioValues {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint64_t totalSamples = 0;
  std::string streamBitRate;
  int64_t streamSize = 0;
  std::string vendor;
  double duration = 0;
  double overallBitRate = 0;
  flacLibraryParts library;
  std::string md5;
};
Stream canonicalFLACAudioStream(const flacAudioValues& v);

}  // namespace pomex::darodirar::analyser
