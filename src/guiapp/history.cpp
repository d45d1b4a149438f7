#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/internal.h"

namespace pomex::guiapp {

Status App::DeleteHistoryRelease(const std::string& sourcePath) {
  if (!currentCore()) return Unexpected(errAppNotInitialized());
  std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(errors::New("source path is required"));
  auto [ctx, cancel] = WithTimeout(runtimeContext(), kReleaseWorkTimeout);
  std::shared_ptr<api::Core> core = currentCore();
  if (!core) {
    cancel();
    return Unexpected(errAppNotInitialized());
  }
  Status deleted = core->DeleteHistoryRelease(ctx, path);
  cancel();
  if (!deleted) return Unexpected(Errorf("delete history release: %w", deleted.error()));
  return OkStatus();
}

void App::bindHistoryMethods(MethodTable& t) {
  t.add("DeleteHistoryRelease", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string path;
    POMEX_RETURN_IF_ERROR(bind::arg(args, 0, path));
    return bind::answer(a.DeleteHistoryRelease(path), r);
  });
}

}  // namespace pomex::guiapp
