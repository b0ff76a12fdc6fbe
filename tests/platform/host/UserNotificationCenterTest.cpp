/*
 * Follows notifications through a center: they are delivered, replaced or removed by identifier,
 * and activated by a simulated user. The test and the center share each notification object, so
 * the center's results, such as presented and activationType, are read straight from the object
 * that was delivered. A delegate decides whether a notice is presented and hears of activations.
 * It must be set before the delivery or activation it is meant to see, and the test has to keep it
 * alive.
 */
#include "platform/host/UserNotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace user_notification_center_test {
namespace {

using platform::UserNotification;
using platform::UserNotificationActivationType;
using platform::UserNotificationCenter;

std::shared_ptr<UserNotification> notice(std::string identifier, std::string title = "t") {
  auto n = std::make_shared<UserNotification>();
  n->identifier = std::move(identifier);
  n->title = std::move(title);
  return n;
}

std::vector<std::string> titles(const UserNotificationCenter& center) {
  std::vector<std::string> out;
  // The title is optional, and a question mark stands in for a missing one so that the entry still
  // shows in the comparison.
  for (const auto& n : center.deliveredNotifications()) out.push_back(n->title.value_or("?"));
  return out;
}

// Answers the presentation question with a fixed flag and keeps activated notifications in order,
// so a test can check both how many calls came and which object each one carried.
class RecordingDelegate : public platform::UserNotificationCenterDelegate {
 public:
  bool present = true;
  std::vector<std::shared_ptr<UserNotification>> activated;

  bool userNotificationCenterShouldPresentNotification(
      UserNotificationCenter&, const std::shared_ptr<UserNotification>&) override {
    return present;
  }
  void userNotificationCenterDidActivateNotification(
      UserNotificationCenter&, const std::shared_ptr<UserNotification>& n) override {
    activated.push_back(n);
  }
};

TEST(UserNotificationCenterTest, SameIdentifierReplacesAndRemovalFindsByIdentifier) {
  auto center = UserNotificationCenter::defaultUserNotificationCenter();
  center->deliverNotification(notice("a", "first"));
  center->deliverNotification(notice("b", "second"));
  center->deliverNotification(notice("a", "third"));
  // The second delivery under "a" drops "first" and puts "third" at the end, instead of taking
  // over the old place in front of "second".
  EXPECT_EQ(titles(*center), (std::vector<std::string>{"second", "third"}));
  center->removeDeliveredNotification(notice("b"));  // another object, same identifier
  EXPECT_EQ(titles(*center), (std::vector<std::string>{"third"}));
  center->removeAllDeliveredNotifications();
  EXPECT_TRUE(center->deliveredNotifications().empty());
}

TEST(UserNotificationCenterTest, DelegateDecidesWhetherANoticeShows) {
  auto center = UserNotificationCenter::defaultUserNotificationCenter();
  auto n = notice("a");
  center->deliverNotification(n);
  EXPECT_FALSE(n->presented);  // no delegate
  auto delegate = std::make_shared<RecordingDelegate>();
  center->setDelegate(delegate);
  center->deliverNotification(n);
  EXPECT_TRUE(n->presented);
  // The same object was delivered twice under one identifier and still counts once.
  EXPECT_EQ(center->deliveredNotifications().size(), 1u);
  delegate.reset();  // held weakly
  // The test held the only owning reference, so the center's weak one now yields null.
  EXPECT_EQ(center->delegate(), nullptr);
}

TEST(UserNotificationCenterTest, ActivationSetsTypeAndFurtherActionAndTellsTheDelegate) {
  auto center = UserNotificationCenter::defaultUserNotificationCenter();
  auto delegate = std::make_shared<RecordingDelegate>();
  center->setDelegate(delegate);
  auto n = notice("a");
  n->additionalActions = {{"later", "Later"}, {"never", "Never"}};
  center->deliverNotification(n);

  EXPECT_TRUE(center->activateForTesting("a", UserNotificationActivationType::ContentsClicked));
  ASSERT_EQ(delegate->activated.size(), 1u);
  // Compares pointers: the delegate receives the delivered object itself, not a copy.
  EXPECT_EQ(delegate->activated[0], n);
  EXPECT_EQ(n->activationType, UserNotificationActivationType::ContentsClicked);
  EXPECT_FALSE(n->additionalActivationAction);

  // The action is picked by its identifier, "never", and the notification then holds the whole
  // action, including its title "Never".
  EXPECT_TRUE(center->activateForTesting(
      "a", UserNotificationActivationType::AdditionalActionClicked, "never"));
  ASSERT_TRUE(n->additionalActivationAction);
  EXPECT_EQ(n->additionalActivationAction->title, "Never");

  // Nothing delivered under the identifier, or no such further action.
  EXPECT_FALSE(center->activateForTesting("b", UserNotificationActivationType::ContentsClicked));
  EXPECT_FALSE(center->activateForTesting(
      "a", UserNotificationActivationType::AdditionalActionClicked, "sometimes"));
  // Only the two successful activations reached the delegate; the refused ones were not reported.
  EXPECT_EQ(delegate->activated.size(), 2u);
}

}  // namespace
}  // namespace user_notification_center_test
