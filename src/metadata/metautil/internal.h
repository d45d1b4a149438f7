// Helpers of the provider packages that callers outside them have no use for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pomex::metadata::metautil::internal {

// A decimal integer with an optional sign that fits 64 bits, as Go's strconv.Atoi reads it.
std::optional<int64_t> Atoi(std::string_view s);

// Row counts of the Portuguese name tables.
size_t LanguageTableSize();
size_t CountryTableSize();
size_t GenreTableSize();

}  // namespace pomex::metadata::metautil::internal
