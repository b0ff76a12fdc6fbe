// One defaults key bound to a callback and, optionally, to a property of a
// target object (a switch's "on"). The key's value is pushed into the target
// and the callback when the connection is made and on every later change of
// the key, wherever it comes from; a change of the target's property is
// written back into the key and handed to the callback once. The target
// itself may follow a property of another object (the sync object), so a
// switch loaded later becomes the target when its outlet is set.
//
// All of it runs on the main thread; `ignoreNotification` is a plain echo
// guard against the connection's own writes coming back during one call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Class.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class TWPrefsConnection : public platform::Object, public platform::KeyValueObserver {
 public:
  using ActionBlock = std::function<void(TWPrefsConnection& connection, const platform::Value&)>;

  // A connection of the key with a target taken from `syncObject`'s property
  // `syncObjectKey` (none when either is missing).
  static std::shared_ptr<TWPrefsConnection> prefsConnectionWithPrefsKey(
      const std::string& prefsKey, const std::shared_ptr<platform::Object>& syncObject,
      const std::string& syncObjectKey, const std::string& targetPropertyName,
      bool setConnectionAsTargetAction, bool targetPropertyObserve, ActionBlock actionBlock);
  // The key and the callback only.
  static std::shared_ptr<TWPrefsConnection> prefsConnectionWithPrefsKey(const std::string& prefsKey,
                                                                        ActionBlock actionBlock);

  TWPrefsConnection();
  // Invalidates first.
  ~TWPrefsConnection() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  void initWithPrefsKey(const std::string& prefsKey,
                        const std::shared_ptr<platform::Object>& syncObject,
                        const std::string& syncObjectKey, const std::string& targetPropertyName,
                        bool setConnectionAsTargetAction, bool targetPropertyObserve,
                        ActionBlock actionBlock);

  const std::string& prefsKey() const { return prefsKey_; }
  // Observes "values.<key>" on the shared defaults controller (initial
  // value included); an empty key observes nothing.
  void setPrefsKey(const std::string& prefsKey);

  void startSyncOfTargetObjectFromObject(const std::shared_ptr<platform::Object>& object,
                                         const std::string& key);
  void stopSyncOfTargetObjectFromObject();

  const std::shared_ptr<platform::Object>& targetObject() const { return targetObject_; }
  void setTargetObject(const std::shared_ptr<platform::Object>& object);
  const std::string& targetPropertyName() const { return targetPropertyName_; }
  void setTargetPropertyName(std::string name) { targetPropertyName_ = std::move(name); }
  bool setConnectionAsTargetAction() const { return setConnectionAsTargetAction_; }
  void setSetConnectionAsTargetAction(bool flag) { setConnectionAsTargetAction_ = flag; }
  bool targetPropertyObserve() const { return targetPropertyObserve_; }
  void setTargetPropertyObserve(bool flag) { targetPropertyObserve_ = flag; }
  const ActionBlock& actionBlock() const { return actionBlock_; }
  void setActionBlock(ActionBlock block) { actionBlock_ = std::move(block); }

  // The hook between key values and target values (`fromTarget` on the way
  // back to the key); the values pass unchanged.
  virtual platform::Value translateValue(const platform::Value& value, bool fromTarget);

  // The target's property changed: written into the key and handed to the
  // callback. Also the action a target sends when the connection is its target.
  void updateFromTargetValue(const std::shared_ptr<platform::Object>& sender);

  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

  // Observes nothing, holds no target and calls nothing afterwards.
  void invalidate();

  std::string className() const override { return "TWPrefsConnection"; }

 private:
  // The key's value into the target, and into the callback when `callBlock`.
  void pushValueFromKey(bool callBlock);

  bool ignoreNotification_ = false;
  bool setConnectionAsTargetAction_ = false;
  bool targetPropertyObserve_ = false;
  bool didSetConnectionAsTargetAction_ = false;
  bool didTargetPropertyObserve_ = false;
  std::weak_ptr<platform::Object> syncTargetFromObject_;
  std::string syncTargetFromObjectKey_;
  std::string prefsKey_;
  std::shared_ptr<platform::Object> targetObject_;
  std::string targetPropertyName_;
  ActionBlock actionBlock_;
};
