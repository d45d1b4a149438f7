// Large media fixtures without their bulk: a file of any size whose only written bytes are the
// given parts (the rest reads as zeros and takes no disk space).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/byte_writer.h"
#include "testing/temp_dir.h"

namespace pomex::testing {

// Writes the parts at their offsets into a file of `size` bytes and returns its path; the test
// fails when the file cannot be written.
std::string WriteSparseFile(const TempDir& dir, std::string_view name, int64_t size,
                            const std::vector<std::pair<int64_t, Bytes>>& parts);

}  // namespace pomex::testing
