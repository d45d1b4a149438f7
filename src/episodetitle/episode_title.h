// Episode titles inside release names: found word by word (ignoring case and punctuation) and
// cut out with the separators around them collapsed to one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pomex::episodetitle {

// The release name without the episode title, the separators around it collapsed to one.
// Unchanged when the title is absent.
std::string RemoveEpisodeTitleFromReleaseName(std::string_view name, std::string_view title);
// The byte span {start, end} of the title's words in the name; nullopt when the name does not
// carry them.
std::optional<std::pair<size_t, size_t>> EpisodeTitleSpan(std::string_view name, std::string_view title);

}  // namespace pomex::episodetitle
