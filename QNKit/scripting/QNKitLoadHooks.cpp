#include "QNKit/scripting/QNKitLoadHooks.h"

#include <mutex>

#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogURLProtocol.h"
#include "QNKit/NSCategories/NSButtonCell_QNStatusItem.h"
#include "QNKit/scripting/QNAsyncScript.h"
#include "QNKit/system/QNScreenPower.h"

void QNKitRunLoadHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    QNAsyncScript::load();
    NSButtonCell_QNStatusItem::load();
    QNScreenPower::load();
    QNCatalogURLProtocol::registerProtocol();
    // Last: when the user takes the offer to move the application, it quits.
    QNCatalogInterfaceController::offerInstallingToApplicationsFolder();
  });
}
