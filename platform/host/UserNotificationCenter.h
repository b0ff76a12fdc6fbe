// The user notification centre of the simulated host: the notices an
// application delivers to its user (title, text, buttons), kept as delivered
// until the application removes them. A notice delivered with the identifier
// of one still delivered replaces it. The user's answer to a notice (a click
// on its body, its action button or one of its further actions) is made by a
// test (activateForTesting) and reaches the centre's delegate.
//
// The centre keeps its delegate weakly and calls it outside its lock, on the
// thread that delivers or activates (the main thread in the program).
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

// How the user answered a notice; the platform's numbers.
enum class UserNotificationActivationType : std::int64_t {
  None = 0,
  ContentsClicked = 1,
  ActionButtonClicked = 2,
  Replied = 3,
  AdditionalActionClicked = 4,
};

// One further choice of a notice, beside its action button.
struct UserNotificationAction {
  std::string identifier;
  std::string title;
  friend bool operator==(const UserNotificationAction&, const UserNotificationAction&) = default;
};

// One notice. Its fields are set before delivery; the centre sets the
// activation fields when the user answers.
class UserNotification : public Object {
 public:
  std::optional<std::string> identifier;
  std::optional<std::string> title;
  std::optional<std::string> informativeText;
  std::optional<std::string> otherButtonTitle;
  std::optional<std::string> actionButtonTitle;
  // The platform shows an action button unless told not to.
  bool hasActionButton = true;
  std::vector<UserNotificationAction> additionalActions;
  Value userInfo;  // a dictionary or nil
  UserNotificationActivationType activationType = UserNotificationActivationType::None;
  std::optional<UserNotificationAction> additionalActivationAction;
  // Whether the centre showed it (its delegate may keep it from showing).
  bool presented = false;

  std::string className() const override { return "UserNotification"; }
};

class UserNotificationCenter;

// The delegate's operations. Without a delegate, or when it declines, a
// notice is delivered but not shown.
class UserNotificationCenterDelegate {
 public:
  virtual ~UserNotificationCenterDelegate() = default;
  virtual bool userNotificationCenterShouldPresentNotification(
      UserNotificationCenter& center, const std::shared_ptr<UserNotification>& notification) {
    (void)center, (void)notification;
    return false;
  }
  virtual void userNotificationCenterDidActivateNotification(
      UserNotificationCenter& center, const std::shared_ptr<UserNotification>& notification) {
    (void)center, (void)notification;
  }
};

class UserNotificationCenter : public Object {
 public:
  // The application's centre (one per process, fresh for every test).
  static std::shared_ptr<UserNotificationCenter> defaultUserNotificationCenter();

  std::shared_ptr<UserNotificationCenterDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate);

  // Delivers the notice; one delivered with the same identifier leaves the
  // list, and the new one is appended. A notice already delivered (the same
  // object) moves to the end.
  void deliverNotification(const std::shared_ptr<UserNotification>& notification);
  // Removes the notice (the same object, or one with its identifier).
  void removeDeliveredNotification(const std::shared_ptr<UserNotification>& notification);
  void removeAllDeliveredNotifications();
  // In order of delivery.
  std::vector<std::shared_ptr<UserNotification>> deliveredNotifications() const;

  std::string className() const override { return "UserNotificationCenter"; }

  struct Private {};
  explicit UserNotificationCenter(Private) {}

  // Test-only.

  // The user answers the delivered notice with that identifier: its
  // activation type (and for AdditionalActionClicked the further action with
  // that identifier) is set and the delegate told. False when no such notice
  // or further action is delivered.
  bool activateForTesting(const std::string& identifier, UserNotificationActivationType type,
                          const std::optional<std::string>& additionalActionIdentifier = {});

 private:
  mutable std::mutex mutex_;  // the fields below; never held while the delegate runs
  std::weak_ptr<UserNotificationCenterDelegate> delegate_;
  std::vector<std::shared_ptr<UserNotification>> delivered_;
};

}  // namespace platform
