#include "guiapp/app.h"
#include "guiapp/bind_internal.h"

namespace pomex::guiapp {

void App::bindJobMethods(MethodTable&) {}

void App::stopAllUploadJobs() {}
void App::stopAllDVDMenuJobs() {}

}  // namespace pomex::guiapp
