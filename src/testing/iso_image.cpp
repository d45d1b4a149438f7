/*
 * Turns a folder into a disc image by running genisoimage, with one extra switch for the bridge or
 * DVD-Video kind and none for a plain image.
 */
#include "testing/iso_image.h"

#include <string>
#include <vector>

#include "testing/tools.h"

namespace pomex::testing {

void BuildISOImage(const std::filesystem::path& root, const std::filesystem::path& out, ISOImageKind kind) {
  std::vector<std::string> argv = {"genisoimage", "-quiet", "-V", "TEST_DISC", "-o", out.string()};
  if (kind == ISOImageKind::kUDFBridge) argv.push_back("-udf");
  if (kind == ISOImageKind::kDVDVideo) argv.push_back("-dvd-video");
  argv.push_back(root.string());
  RunToolOk(argv);
}

}  // namespace pomex::testing
