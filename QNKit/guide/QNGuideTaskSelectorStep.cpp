/*
 * Connects the guide, the selector view controller and the caller's item source and event handler.
 * The controller is made on first use from the step's fields, with the step as its data source; it
 * then asks the step for items and reports filter and selection changes, which become an
 * item-source event or the state of the Proceed button. The fields are copied into the controller
 * at that moment, so they must be set before it is first asked for.
 */
#include "QNKit/guide/QNGuideTaskSelectorStep.h"

#include <mutex>
#include <utility>

#include "platform/core/ClassBuilder.h"

namespace {

// The step's actions are its superclass's; a class of its own lets them
// reach it (they are found through the receiver's exact class).
const std::shared_ptr<platform::Class>& selectorStepClass() {
  // Built on the first call and kept for the rest of the program, so later steps reuse the same
  // class.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNGuideTaskSelectorStep>("QNGuideTaskSelectorStep",
                                                      QNGuideTaskStep::runtimeClass())
          .commit();
  return cls;
}

}  // namespace

std::shared_ptr<QNGuideTaskSelectorStep> QNGuideTaskSelectorStep::selectorStepWithSelectorTitle(
    std::optional<std::string> title, std::optional<std::string> description,
    QNGuideTaskSelectorItemSourceEventHandler eventHandler,
    QNGuideTaskSelectorItemSource itemSource, bool useSections, bool hasSearchField,
    std::vector<std::shared_ptr<QNTagBarItem>> filterItems) {
  auto step = std::make_shared<QNGuideTaskSelectorStep>();
  step->setSelectorTitle(std::move(title));
  step->setSelectorDescription(std::move(description));
  step->setItemSourceEventHandler(std::move(eventHandler));
  step->setItemSource(std::move(itemSource));
  step->setUseSections(useSections);
  step->setHasSearchField(hasSearchField);
  step->setFilterItems(std::move(filterItems));
  return step;
}

QNGuideTaskSelectorStep::QNGuideTaskSelectorStep() {
  // Called for its effect alone: the class is registered before any action can look it up.
  selectorStepClass();
  setType(kQNGuideTaskStepTypeCustom);
}

QNGuideTaskSelectorStep::~QNGuideTaskSelectorStep() {
  // Before the step's own handler hears of its end (the base destructor).
  if (auto handler = itemSourceEventHandler_.exchange(nullptr)) {
    // The step's members outlive this body, so the handler can still read them. It was taken out
    // of the property first, so nothing it does here can send it a further event.
    handler(*this, QNGuideTaskSelectorItemSourceEventDealloc);
  }
}

void QNGuideTaskSelectorStep::sendItemSourceEvent(QNGuideTaskSelectorItemSourceEvent event) {
  if (auto handler = itemSourceEventHandler()) handler(*this, event);
}

// --- View controller --------------------------------------------------------------------

std::shared_ptr<platform::ViewController> QNGuideTaskSelectorStep::viewController() {
  // A controller already stored is returned as it is, even one that is not a selector.
  if (auto made = QNGuideTaskStep::viewController()) return made;
  auto controller = std::make_shared<QNGuideTaskSelectorViewController>();
  // The fields go in before the data source, so a load begun by setting the source already finds
  // them.
  controller->setUseSections(useSections());
  controller->setHasSearchField(hasSearchField());
  controller->setFilterItems(filterItems());
  controller->setSelectorTitle(selectorTitle());
  controller->setSelectorDescription(selectorDescription());
  controller->setDataSource(std::dynamic_pointer_cast<QNGuideTaskSelectorStep>(shared_from_this()));
  setViewController(controller);
  return controller;
}

std::shared_ptr<QNGuideTaskSelectorViewController>
QNGuideTaskSelectorStep::selectorViewController() {
  // Null when the stored controller is of another kind; otherwise this makes the selector if there
  // is none yet.
  return std::dynamic_pointer_cast<QNGuideTaskSelectorViewController>(viewController());
}

// Decision: only a selector that was made reloads; a step not shown yet
// loads its items when its view controller is first made.
void QNGuideTaskSelectorStep::reloadItems() {
  // The base version is named on purpose: the override would make a controller, and load its
  // items, just to reload it.
  auto made = std::dynamic_pointer_cast<QNGuideTaskSelectorViewController>(
      QNGuideTaskStep::viewController());
  if (made) made->reloadData();
}

QNGuideTaskSelectorItem::Items QNGuideTaskSelectorStep::selectedItems() {
  auto made = std::dynamic_pointer_cast<QNGuideTaskSelectorViewController>(
      QNGuideTaskStep::viewController());
  // Before the selector is made the answer is an empty list, and asking does not make one.
  return made ? made->selectedItems() : QNGuideTaskSelectorItem::Items{};
}

// --- Guide events -----------------------------------------------------------------------

bool QNGuideTaskSelectorStep::handleEvent(QNGuideEvent& event) {
  if (event.type() == kQNGuideEventTypeProceed) {
    if (auto handler = itemSourceEventHandler()) {
      handler(*this, QNGuideTaskSelectorItemSourceEventProceed);
      // Returning here keeps Proceed from the base step. Without a handler, Proceed goes to the
      // base like other events.
      return true;
    }
  }
  return QNGuideTaskStep::handleEvent(event);
}

void QNGuideTaskSelectorStep::stepWillBecomeActive() {
  // This makes the selector if needed, then sets Proceed from its current selection, so the button
  // is right before the base step carries on with activation.
  if (auto controller = selectorViewController())
    selectionChangedForSelectorViewController(*controller);
  QNGuideTaskStep::stepWillBecomeActive();
}

// --- The selector's data source -----------------------------------------------------------

std::optional<QNGuideTaskSelectorItem::Items>
QNGuideTaskSelectorStep::itemsForSelectorViewController(QNGuideTaskSelectorViewController&) {
  auto source = itemSource();
  // Without a source no event is sent, and the start event stays due. The source is read ahead of
  // the events, so a handler that replaces it changes the next load, not this one.
  if (!source) return std::nullopt;
  if (auto handler = itemSourceEventHandler()) {
    {
      // The start event goes once, delivered under the monitor.
      std::lock_guard<std::recursive_mutex> lock(monitor());
      // The flag is set before the call, so a handler that causes another load from within does
      // not get a second start event. The first load sends 0 then 1, later ones only 1. Loads
      // without a handler leave the flag unset.
      if (!startEventSent_) {
        startEventSent_ = true;
        handler(*this, QNGuideTaskSelectorItemSourceEventStart);
      }
    }
    handler(*this, QNGuideTaskSelectorItemSourceEventWillLoadItems);
  }
  return source(*this);
}

void QNGuideTaskSelectorStep::selectorViewControllerTagBarSelectionChangedTo(
    QNGuideTaskSelectorViewController&, const std::shared_ptr<QNTagBarItem>&) {
  sendItemSourceEvent(QNGuideTaskSelectorItemSourceEventFilterChanged);
}

void QNGuideTaskSelectorStep::selectionChangedForSelectorViewController(
    QNGuideTaskSelectorViewController& controller) {
  auto view = controller.collectionView();
  // A missing collection view counts as no selection, so Proceed is disabled then too.
  const bool none = !view || view->selectionIndexPaths().empty();
  setProceedButtonAvailability(none ? kQNGuideButtonDisabled : kQNGuideButtonAvailable);
}
