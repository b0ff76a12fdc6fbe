/*
 * Lets a flag stored on a status bar button cell override its highlight query. load() adds a
 * method to the cell class and exchanges it with isHighlighted, so later queries sent by that name
 * arrive in qn_isHighlighted, which tests the flag first and then asks the exchanged name for the
 * cell's own answer.
 */
#include "QNKit/NSCategories/NSButtonCell_QNStatusItem.h"

#include <vector>

#include "QNKit/Kernel/QNMethodSwizzle.h"
#include "platform/core/Class.h"
#include "platform/core/Messaging.h"
#include "platform/ui/View.h"

namespace NSButtonCell_QNStatusItem {

const char kStatusBarButtonHighlightForcedKey[] =
    "QNStatusBarButtonCellStatusBarButtonHighlightForcedKey";

void load() {
  auto cls = platform::Class::named("NSStatusBarButtonCell");
  // Exchanged once only: a second exchange would undo the first.
  if (!cls || !cls->respondsToSelector("isHighlighted") || cls->ownMethod("qn_isHighlighted")) {
    return;
  }
  // The method must exist on the class before the exchange below, which looks both up by name.
  cls->addMethod(
      "qn_isHighlighted",
      [](platform::Object& self, const std::vector<platform::Value>&) {
        auto* cell = dynamic_cast<platform::Cell*>(&self);
        return platform::Value(cell && qn_isHighlighted(*cell));
      },
      "c@:");
  QNMethodSwizzle::isExchangeImplementationsForClass(cls, "isHighlighted", "qn_isHighlighted");
}

bool qn_isHighlighted(platform::Cell& self) {
  if (statusBarButtonHighlightForced(self)) return true;
  // After the exchange this name reaches the cell's own highlight query.
  platform::Error error;
  platform::Value own = platform::sendMessage(self, "qn_isHighlighted", {}, &error);
  // A cell whose class lacks the added method gives no boolean here, so its ordinary query
  // answers.
  return own.isBool() ? own.boolValue() : self.isHighlighted();
}

bool statusBarButtonHighlightForced(const platform::Cell& self) {
  return self.associatedObject(kStatusBarButtonHighlightForcedKey).boolValue();
}

void setStatusBarButtonHighlightForced(platform::Cell& self, bool forced) {
  self.setAssociatedObject(kStatusBarButtonHighlightForcedKey, platform::Value(forced),
                           platform::AssociationPolicy::Retain);
  // A changed flag alone repaints nothing; a cell without a control view is only flagged.
  if (auto* view = self.controlView()) view->setNeedsDisplay(true);
}

}  // namespace NSButtonCell_QNStatusItem
