// What the program's run uses of its own: the on-disk fallbacks of the front-end files and the
// window options that hook the application object into the window shell.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guiapp/app.h"
#include "platform/shell.h"

namespace pomex::guiapp::internal {

// The on-disk fallbacks, relative to the working folder, in the order they are tried.
std::vector<std::string> candidateAssetPaths();

// The window options for an application object and its files.
platform::RunOptions windowOptions(const std::shared_ptr<App>& app, std::shared_ptr<const platform::Assets> files);

}  // namespace pomex::guiapp::internal
