// Cleaning of a description fetched from HDB: the site's links, its images, the comparison
// headers and the comparison lines that point at it go; the images hosted elsewhere come back as
// records.
#pragma once

#include <string_view>

#include "services/bbcode/clean.h"

namespace pomex::trackers::impl::hdb {

// The cleaned text (empty when only BBCode markup is left) and the linked images not on HDB;
// notes and artifacts stay empty.
services::bbcode::CleanResult CleanFetchedDescription(std::string_view description);

}  // namespace pomex::trackers::impl::hdb
