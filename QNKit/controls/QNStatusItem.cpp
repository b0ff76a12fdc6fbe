/*
 * Turns presses of a menu-bar button into show and hide requests for a panel window. Requests meet
 * in the show and hide methods, which change windowOpen_, the wanted state, at once and queue a
 * job that may run later. During an animation the wanted state can therefore differ from the
 * window's own isOpen(). The window's "open" key, observed here, drives the button's highlight,
 * while loss of key status or hiding the application asks for a hide. Objects must come from
 * init(), since attaching the window needs an owning shared_ptr.
 */
#include "QNKit/controls/QNStatusItem.h"

#include <vector>

#include "QNKit/NSCategories/NSButtonCell_QNStatusItem.h"
#include "platform/core/ClassBuilder.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/ui/Application.h"
#include "platform/ui/StatusBar.h"

namespace {

// Its address tells our observation of the window's "open" from others.
constexpr char kStatusItemWindowOpenContext[] = "QNStatusItemWindowOpenContext";
// A release later than this after the press closes the window again.
constexpr double kStatusItemHoldInterval = 0.4;

// Left and right mouse down and up.
constexpr platform::UIEventMask kStatusItemSendActionMask =
    platform::uiEventMaskFromType(platform::kUIEventTypeLeftMouseDown) |
    platform::uiEventMaskFromType(platform::kUIEventTypeLeftMouseUp) |
    platform::uiEventMaskFromType(platform::kUIEventTypeRightMouseDown) |
    platform::uiEventMaskFromType(platform::kUIEventTypeRightMouseUp);

}  // namespace

const std::shared_ptr<QNStatusItem>& QNStatusItem::sharedStatusItem() {
  // Lives for the whole process.
  static const auto* const instance = new std::shared_ptr<QNStatusItem>(init());
  return *instance;
}

// Window and observers are attached here and not in the constructor, because setWindow() calls
// shared_from_this(), which needs a shared_ptr that already owns the object. The blocks capture a
// weak pointer, so they do not keep the item alive, and item.get() is the owner key by which the
// destructor removes them.
std::shared_ptr<QNStatusItem> QNStatusItem::init() {
  auto item = std::make_shared<QNStatusItem>();
  item->setWindow(QNStatusItemWindow::statusItemWindow());
  std::weak_ptr<QNStatusItem> weak = item;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(
      platform::kWindowDidResignKeyNotification, nullptr,
      [weak](const platform::Notification& notification) {
        auto self = weak.lock();
        // The observation names no sender, so other windows' notices arrive too. Comparing with
        // window_ at delivery also covers a window set later.
        if (self && self->window_ && notification.object == self->window_) {
          self->hideWindowWithCompletionHandler(nullptr);
        }
      },
      item.get());
  center.addObserver(
      platform::kApplicationDidHideNotification, nullptr,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->hideWindowWithCompletionHandler(nullptr);
      },
      item.get());
  return item;
}

QNStatusItem::QNStatusItem()
    : commandQueue_(QNAsyncSequentialQueue::initWithJobExecutor(
          QNAsyncSequentialQueue::mainThreadJobExecutor())) {
  // Builds the runtime class before a button can be given the action name that it maps to a
  // method.
  runtimeClass();
}

QNStatusItem::~QNStatusItem() {
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  // With false this takes the item out of the bar and never reaches configureStatusItem(), whose
  // shared_from_this() cannot be used during destruction.
  setVisible(false);
  if (window_) {
    platform::KeyValueObserving::removeObserver(*window_, this, "open",
                                                kStatusItemWindowOpenContext);
  }
}

const std::shared_ptr<platform::Class>& QNStatusItem::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNStatusItem>("QNStatusItem", platform::Class::root())
          .method(
              "handleStatusItemClick", "v@:@",
              [](QNStatusItem& self, const std::vector<platform::Value>& arguments) {
                // A call without arguments counts as a null sender.
                self.handleStatusItemClick(arguments.empty() ? nullptr : arguments[0].asObject());
                return platform::Value();
              })
          .commit();
  return cls;
}

void QNStatusItem::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (statusItem_) {
    if (auto bar = statusItem_->statusBar()) bar->removeStatusItem(statusItem_);
    // The button may outlive this object elsewhere, so it must stop sending its action here.
    statusItem_->button()->setTarget(nullptr);
    statusItem_.reset();
  }
  if (visible_) {
    auto item = platform::StatusBar::systemStatusBar()->statusItemWithLength(
        platform::kVariableStatusItemLength);
    // Configured through the parameter because statusItem_ is not set yet. If the bar gave no
    // item, visible_ stays true, statusItem_ stays null and the window is left with no view to
    // hang from.
    configureStatusItem(item);
    statusItem_ = std::move(item);
  }
}

// Runs for a new item and again after an image change. A null item, as when the image is set while
// invisible, only clears the window's position view.
void QNStatusItem::configureStatusItem(const std::shared_ptr<platform::StatusItem>& item) {
  std::shared_ptr<platform::View> button;
  if (item) {
    const auto& statusButton = item->button();
    statusButton->setImage(statusImage_);
    statusButton->setTarget(shared_from_this());
    statusButton->setAction("handleStatusItemClick");
    // The action must fire on both press and release, as handleStatusItemClick() measures the time
    // between them.
    statusButton->cell()->sendActionOn(kStatusItemSendActionMask);
    if (auto bar = item->statusBar()) bar->layoutItems();
    button = statusButton;
  }
  if (window_) window_->setPositionRelativeToView(button);
}

void QNStatusItem::setStatusImage(std::shared_ptr<platform::Image> image) {
  if (image == statusImage_) return;
  statusImage_ = std::move(image);
  if (statusImage_) statusImage_->setTemplate(true);
  configureStatusItem(statusItem_);
}

void QNStatusItem::setWindow(std::shared_ptr<QNStatusItemWindow> window) {
  // The old window must be released from observation before window_ is replaced, with the same key
  // and context that were used to add it.
  if (window_) {
    platform::KeyValueObserving::removeObserver(*window_, this, "open",
                                                kStatusItemWindowOpenContext);
  }
  window_ = std::move(window);
  if (window_) {
    platform::KeyValueObserving::addObserver(
        window_, std::static_pointer_cast<QNStatusItem>(shared_from_this()), "open", 0,
        kStatusItemWindowOpenContext);
  }
}

void QNStatusItem::observeValueForKeyPath(const std::string& keyPath,
                                          const std::shared_ptr<platform::Object>& object,
                                          const platform::KeyValueChange&, const void* context) {
  if (context != kStatusItemWindowOpenContext || keyPath != "open") return;
  if (!window_ || object != window_ || !statusItem_) return;
  // The highlight follows the window's real state. "open" turns true before the opening animation
  // and false after the closing one, so the button stays lit through both.
  NSButtonCell_QNStatusItem::setStatusBarButtonHighlightForced(*statusItem_->button()->cell(),
                                                               window_->isOpen());
}

// The job keeps the window that was current when it was queued, even if setWindow() replaces it
// meanwhile. The item itself is held weakly, so a waiting job does not extend its life.
void QNStatusItem::queueWindowJob(bool show, Completion completion) {
  std::weak_ptr<QNStatusItem> weak = std::static_pointer_cast<QNStatusItem>(shared_from_this());
  auto window = window_;
  commandQueue_->addBlock([weak, window, show, completion = std::move(completion)](
                              QNAsyncSequentialQueue::JobCompletion done) {
    auto finished = [done, completion] {
      // The queue is released first, then the caller is told.
      done();
      if (completion) completion();
    };
    if (show) {
      // The button is looked up when the job runs, not when it is queued, because the platform
      // item may have been removed or made anew while the job waited.
      if (auto self = weak.lock()) {
        // Hangs from nothing while the item is not in the bar.
        window->setPositionRelativeToView(
            self->statusItem_ ? std::shared_ptr<platform::View>(self->statusItem_->button())
                              : nullptr);
      }
      window->showWindowWithCompletionHandler(finished);
    } else {
      window->hideWindowWithCompletionHandler(finished);
    }
  });
}

void QNStatusItem::showWindowWithCompletionHandler(Completion completion) {
  if (!window_ || windowOpen_) {
    if (completion) completion();
    return;
  }
  // Set before queuing, so a second show request during the opening finds it true and queues
  // nothing.
  windowOpen_ = true;
  queueWindowJob(true, std::move(completion));
}

void QNStatusItem::hideWindowWithCompletionHandler(Completion completion) {
  if (!window_ || !windowOpen_) {
    if (completion) completion();
    return;
  }
  // Cleared before the job runs. If hiding makes the window lose key status, the observer's own
  // hide request then ends at the test above instead of queuing a second job.
  windowOpen_ = false;
  queueWindowJob(false, std::move(completion));
}

void QNStatusItem::handleStatusItemClick(const std::shared_ptr<platform::Object>& sender) {
  auto event = platform::Application::sharedApplication()->currentEvent();
  if (!event) return;
  switch (event->type()) {
    case platform::kUIEventTypeLeftMouseDown:
    case platform::kUIEventTypeRightMouseDown:
      // Example: press at 10.0 s and release at 10.3 s gives 0.3, which is not above 0.4, so the
      // window stays. Release at 10.5 s gives 0.5 and hides it. After a press that closed the
      // window, a late release finds windowOpen_ false and changes nothing.
      lastMouseDownEventTime_ = platform::Clock::now();
      if (window_) {
        // A sender that is not a view gives null here; the show job later sets the status button
        // again.
        window_->setPositionRelativeToView(std::dynamic_pointer_cast<platform::View>(sender));
      }
      if (windowOpen_) {
        hideWindowWithCompletionHandler(nullptr);
      } else {
        showWindowWithCompletionHandler(nullptr);
      }
      break;
    case platform::kUIEventTypeLeftMouseUp:
    case platform::kUIEventTypeRightMouseUp:
      if (platform::Clock::now() - lastMouseDownEventTime_ > kStatusItemHoldInterval) {
        hideWindowWithCompletionHandler(nullptr);
      }
      break;
    default:
      break;
  }
}
