// Whether a tracker's site holds a release by what it is: an upload of another stored release
// whose files are this release's (a file uploaded, then the folder that holds it opened; a folder
// moved or renamed). The path a release is opened at never decides it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/stored_records.h"

namespace pomex::core {

// What a stored release holds, from its snapshot: its files (as stored) and their size in all.
struct ReleaseContent {
  std::string Path;
  std::vector<std::string> Files;
  int64_t Size = 0;
};
ReleaseContent releaseContentOf(const api::FileMetadata& m);

// Two releases hold the same files: the same file names, as many of each, the same size in all,
// and each pair of files that can be read now the same size (the same file on disk at two paths
// is always one). A release whose snapshot lists no file, or no size, holds nothing to compare.
bool sameReleaseContent(const ReleaseContent& a, const ReleaseContent& b);

// Another stored release with its upload records, newest first.
struct StoredReleaseUploads {
  ReleaseContent Content;
  std::vector<api::UploadRecord> Records;
};

// An earlier upload whose site may hold this release: the tracker (upper case) and the record
// that stands for what the site holds (its path and time name the earlier upload).
struct ContentUpload {
  std::string Tracker;
  api::UploadRecord Record;
  // The site took it; otherwise its request went out unanswered, or its attempt has no end yet.
  bool Took = false;
};

// The records of the trackers given (upper case) whose release holds the same files as `now`
// and which stand for what their site holds, by the rule of a release's own records; at most
// one per tracker, the newest, in tracker order.
std::vector<ContentUpload> sameContentUploads(const ReleaseContent& now, const std::vector<StoredReleaseUploads>& others,
                                              const std::vector<std::string>& trackers);

}  // namespace pomex::core
