/*
 * Caches the internal power source's description and state text and tells observers when they
 * change. Making an observer fills the cache at once, then queues its notification source for the
 * main run loop. Each refresh, whether the first or one set off by the system, goes through
 * _updateProperties, which reads the descriptions afresh, replaces the dictionary, and posts the
 * notification only if the state text differs.
 */
#include "QNKit/system/QNPowerSourceObserver.h"

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/host/PowerSources.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/RunLoopSource.h"

const char kQNPowerSourceObserverChangeNotification[] = "QNPowerSourceObserverChangeNotification";

const std::shared_ptr<platform::Class>& QNPowerSourceObserver::runtimeClass() {
  using O = QNPowerSourceObserver;
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<O>("QNPowerSourceObserver", platform::Class::root())
          .property("currentPowerSourceInfo", "T@\"NSDictionary\",R,N", &O::currentPowerSourceInfo,
                    nullptr, false)
          .property("currentPowerSource", "T@\"NSString\",R,N", &O::currentPowerSource, nullptr,
                    false)
          .commit();
  return cls;
}

std::shared_ptr<QNPowerSourceObserver> QNPowerSourceObserver::sharedPowerSource() {
  static const std::shared_ptr<QNPowerSourceObserver> shared = init();
  return shared;
}

std::shared_ptr<QNPowerSourceObserver> QNPowerSourceObserver::init() {
  runtimeClass();
  // start() calls shared_from_this(), so the object must already be owned by a shared_ptr and the
  // constructor cannot do this work.
  std::shared_ptr<QNPowerSourceObserver> observer(new QNPowerSourceObserver);
  observer->start();
  return observer;
}

void QNPowerSourceObserver::start() {
  // A strong capture would form a cycle from observer to source to block and back, and the
  // destructor would never run.
  std::weak_ptr<QNPowerSourceObserver> weak =
      std::static_pointer_cast<QNPowerSourceObserver>(shared_from_this());
  powerRLSource_ = platform::PowerSources::createNotificationRunLoopSource([weak] {
    if (auto self = weak.lock()) QNPowerSourceObserverCallback(self.get());
  });
  // Read before the check for a source, so the properties are filled even when no source could be
  // made.
  _updateProperties();
  if (!powerRLSource_) return;
  // Added from the main queue, so changes are followed from its next turn on.
  std::weak_ptr<platform::RunLoopSource> source = powerRLSource_;
  platform::OperationQueue::mainQueue().addOperationWithBlock([source] {
    // The observer may have gone before this block runs. Its source is then expired or invalidated
    // and is not added.
    if (auto live = source.lock(); live && live->isValid())
      platform::RunLoop::current().addSource(live, platform::kRunLoopCommonModes);
  });
}

QNPowerSourceObserver::~QNPowerSourceObserver() {
  if (powerRLSource_) powerRLSource_->invalidate();
}

platform::Value QNPowerSourceObserver::_currentPowerSourceInfo() const {
  const auto descriptions = platform::PowerSources::copyPowerSourceDescriptions();
  if (!descriptions) return platform::Value();
  for (const auto& description : *descriptions) {
    if (description[platform::kPowerSourceTransportTypeKey].asString() ==
        platform::kPowerSourceInternalTransport)
      return description;
  }
  return platform::Value();
}

void QNPowerSourceObserver::_updateProperties() {
  platform::Value info = _currentPowerSourceInfo();
  const platform::Value stateValue = info[platform::kPowerSourceStateKey];
  const std::string state = stateValue.isString() ? stateValue.asString() : "AC Power";
  {
    platform::KeyValueChangeScope scope(*this, "currentPowerSourceInfo");
    currentPowerSourceInfo_ = std::move(info);
  }
  // The first pass finds no stored text and so always reports. Later, a fall in charge with the
  // text still "Battery Power" renews the dictionary but stops here.
  if (currentPowerSource_ && *currentPowerSource_ == state) return;
  platform::Value userInfo = platform::Value::dictionary({{"new", state}});
  if (currentPowerSource_) userInfo.set("old", *currentPowerSource_);
  {
    platform::KeyValueChangeScope scope(*this, "currentPowerSource");
    currentPowerSource_ = state;
  }
  // Posted after the scope has closed, so handlers already read the new text from the getter.
  platform::NotificationCenter::defaultCenter().post(kQNPowerSourceObserverChangeNotification,
                                                     shared_from_this(), std::move(userInfo));
}

void QNPowerSourceObserverCallback(void* context) {
  if (context) static_cast<QNPowerSourceObserver*>(context)->_updateProperties();
}
