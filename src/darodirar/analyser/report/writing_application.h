// The writing-application text of a container split into the name and version that some
// writers show as separate fields.
#pragma once

#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

struct writingApplicationParts {
  std::string Name;
  std::string Version;
  std::string FullVersion;
};

std::string normalizeWritingApplication(std::string_view text);
writingApplicationParts splitWritingApplication(std::string_view text);
bool exposeWritingApplicationComponents(std::string_view name, std::string_view version);

}  // namespace pomex::darodirar::analyser
