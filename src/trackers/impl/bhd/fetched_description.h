// Cleaning of a description fetched from BHD: the size tags and other tools' signatures go, the
// images come back as records; an NFO release keeps the text as an artifact, a code release gets
// its text in a code block.
#pragma once

#include <string_view>

#include "services/bbcode/clean.h"

namespace pomex::trackers::impl::bhd {

// nfo: the text is also handed to writer and kept as the "bhd.nfo" artifact (a writer's failure
// becomes a note). code: the cleaned text goes in a code block, or is empty when only line breaks
// are left.
services::bbcode::CleanResult CleanFetchedDescription(std::string_view description, bool nfo, bool code,
                                                      const services::bbcode::nfoWriter& writer = nullptr);

}  // namespace pomex::trackers::impl::bhd
