/*
 * Both functions wrap the caller's callback in a lambda that also holds the alert or the sheet, so
 * that object stays alive as long as the platform keeps the lambda.
 */
#include "QNKit/NSCategories/QNSheetTools.h"

#include <utility>

#include "platform/ui/Application.h"

namespace QNAlertTools {

void beginSheetModalForWindow(const std::shared_ptr<platform::Alert>& alert,
                              const std::shared_ptr<platform::Window>& window,
                              SheetCallback callback) {
  if (!alert) return;
  // The alert lives until its sheet ends; the callback is released after it ran.
  alert->beginSheetModalForWindow(
      window, [alert, callback = std::move(callback)](std::int64_t returnCode) mutable {
        SheetCallback once = std::move(callback);
        if (once) once(*alert, returnCode);
      });
}

}  // namespace QNAlertTools

namespace QNApplicationTools {

void beginSheet(const std::shared_ptr<platform::Window>& sheet,
                const std::shared_ptr<platform::Window>& window, SheetCallback callback) {
  platform::Application::sharedApplication()->beginSheet(
      sheet, window, [sheet, callback = std::move(callback)](std::int64_t returnCode) mutable {
        // Once moved into a local, the callback and what it captured go away when this call
        // returns, even if the lambda itself is kept longer. Calling an empty std::function would
        // throw, hence the test.
        SheetCallback once = std::move(callback);
        if (once) once(sheet, returnCode);
      });
}

}  // namespace QNApplicationTools
