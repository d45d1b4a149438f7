// The DarodIrar JSON report: written by hand in its fixed layout from the JSON structured
// projection of each report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct structuredField;

// One member of a JSON object; Raw marks a value that is already JSON text.
struct jsonKV {
  std::string Key;
  std::string Val;
  bool Raw = false;

  bool operator==(const jsonKV&) const = default;
};

struct jsonTrackOut {
  std::vector<jsonKV> Fields;
};

struct jsonMediaOut {
  std::string Ref;
  std::vector<jsonTrackOut> Tracks;
};

struct jsonPayloadOut {
  std::vector<jsonKV> CreatingLibrary;
  jsonMediaOut Media;
};

// The library's version text and project URL, as every report form prints them.
inline constexpr std::string_view libraryVersion = "dev";
inline constexpr std::string_view libraryName = "corvinel";
inline constexpr std::string_view libraryURL = "https://github.com/pomex/corvinel";
// "dev", the version as it stands when it begins with "v", else "v" + version.
std::string libraryVersionText(std::string_view version = libraryVersion);

std::string RenderJSON(const std::vector<Report>& reports);
jsonPayloadOut buildJSONPayload(const Report& report);
jsonMediaOut buildProjectedJSONMedia(const Report& report);
std::string renderJSONPayload(const std::vector<jsonKV>& creating_library, std::string_view ref,
                              const std::vector<jsonTrackOut>& tracks);
std::string renderJSONPayloads(const std::vector<jsonPayloadOut>& payloads);
std::string renderJSONMedia(std::string_view ref, const std::vector<jsonTrackOut>& tracks);
std::string renderJSONMediaObject(std::string_view ref, const std::vector<std::string>& tracks);
std::string renderJSONArray(const std::vector<std::string>& elements, bool line_breaks);
std::string renderJSONTrack(const std::vector<jsonKV>& fields);
std::string renderJSONObject(const std::vector<jsonKV>& fields, bool line_breaks);
void writeJSONField(std::string& buffer, std::string_view key, std::string_view value, bool raw);
std::vector<jsonKV> structuredFieldsToJSON(const std::vector<structuredField>& fields);

}  // namespace pomex::darodirar::analyser
