#include "guiapp/app.h"
#include "guiapp/bind_internal.h"

namespace pomex::guiapp {

void App::bindSettingsMethods(MethodTable&) {}

}  // namespace pomex::guiapp
