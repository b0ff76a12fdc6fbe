// A menu-bar item that opens a small window (QNStatusItemWindow) instead of
// a menu. One shared object owns the platform status item while it is
// visible and reacts to presses of its button: a press opens the window (or
// closes it when open); releasing more than 0.4 s after the press closes it
// again, so a quick click leaves it open. Show and hide requests run one at
// a time as jobs on a serial queue on the main queue, each finishing when the
// window's animation does, so an opening is never cut short by a closing.
// The button stays highlighted while the window is open. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "QNFoundation/AsyncSequentialQueue/QNAsyncSequentialQueue.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNStatusItemWindow.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/StatusItem.h"

class QN_KIT_EXPORT QNStatusItem : public platform::Object, public platform::KeyValueObserver {
 public:
  using Completion = std::function<void()>;

  // The one instance, made on first use and never freed.
  static const std::shared_ptr<QNStatusItem>& sharedStatusItem();
  // Made with init(); not yet visible.
  static std::shared_ptr<QNStatusItem> init();
  QNStatusItem();
  ~QNStatusItem() override;

  static const std::shared_ptr<platform::Class>& runtimeClass();

  // The platform item; present only while visible (and the bar gave one).
  const std::shared_ptr<platform::StatusItem>& statusItem() const { return statusItem_; }
  bool isVisible() const { return visible_; }
  // Each time it becomes visible a new platform item is made.
  void setVisible(bool visible);
  const std::shared_ptr<platform::Image>& statusImage() const { return statusImage_; }
  // Marked as a template image.
  void setStatusImage(std::shared_ptr<platform::Image> image);
  const std::shared_ptr<QNStatusItemWindow>& window() const { return window_; }
  void setWindow(std::shared_ptr<QNStatusItemWindow> window);
  // Stored only.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool appearsDisabled() const { return appearsDisabled_; }
  void setAppearsDisabled(bool appears) { appearsDisabled_ = appears; }

  // Queue a show (hide) unless the window is open or opening (closed or
  // closing); then the completion runs at once.
  void showWindowWithCompletionHandler(Completion completion);
  void hideWindowWithCompletionHandler(Completion completion);

  // The button's action: decides by the current event's type.
  void handleStatusItemClick(const std::shared_ptr<platform::Object>& sender);

  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

 private:
  void configureStatusItem(const std::shared_ptr<platform::StatusItem>& item);
  void queueWindowJob(bool show, Completion completion);

  std::shared_ptr<platform::StatusItem> statusItem_;
  std::shared_ptr<platform::Image> statusImage_;
  bool visible_ = false;
  bool enabled_ = true;
  bool appearsDisabled_ = false;
  std::shared_ptr<QNAsyncSequentialQueue> commandQueue_;
  bool windowOpen_ = false;
  std::shared_ptr<QNStatusItemWindow> window_;
  platform::AbsoluteTime lastMouseDownEventTime_ = 0;
};
