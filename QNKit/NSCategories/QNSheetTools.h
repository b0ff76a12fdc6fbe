// Sheets that end in a callback instead of a delegate's selector: an alert
// run as a sheet on a window, and any window run as a sheet through the
// application. A sheet begun without a callback ends quietly. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Window.h"

namespace QNAlertTools {

using SheetCallback = std::function<void(platform::Alert& alert, std::int64_t returnCode)>;

// The callback gets the alert and the chosen button's return code.
QN_KIT_EXPORT void beginSheetModalForWindow(const std::shared_ptr<platform::Alert>& alert,
                                            const std::shared_ptr<platform::Window>& window,
                                            SheetCallback callback);

}  // namespace QNAlertTools

namespace QNApplicationTools {

using SheetCallback =
    std::function<void(const std::shared_ptr<platform::Window>& sheet, std::int64_t returnCode)>;

// The callback gets the sheet window and the code endSheet was given.
QN_KIT_EXPORT void beginSheet(const std::shared_ptr<platform::Window>& sheet,
                              const std::shared_ptr<platform::Window>& window,
                              SheetCallback callback);

}  // namespace QNApplicationTools
