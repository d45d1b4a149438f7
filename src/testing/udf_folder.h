// A folder tree recorded as a UDF disc image with the kit's builder, so that a test can read
// one disc both as a folder and as an image.
#pragma once

#include <filesystem>

#include "testing/udf_builder.h"

namespace pomex::testing {

// Every file under root becomes a file of the image at its relative path, every folder a
// folder. Files of at least split_bytes are cut into extents of that size (whole blocks) and,
// with continuation set, continue their descriptors in an allocation extent.
UdfImageSpec UdfSpecFromFolder(const std::filesystem::path& root, size_t split_bytes = 0, bool continuation = false);

}  // namespace pomex::testing
