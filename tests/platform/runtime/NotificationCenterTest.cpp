/*
 * Checks delivery inside the process: post calls the matching observers itself, on the posting
 * thread and in registration order, and returns when they are done. The tests can therefore read
 * the recorded calls right after post, with no run loop to pump. Observers are chosen by name and
 * sender and can be removed by token or by owner, even while a post is being delivered.
 */
#include "platform/runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

class NotificationCenterTest : public ::testing::Test {
 protected:
  NotificationCenter center;
  std::vector<std::string> calls;

  // Adds an observer that logs "tag:name". An empty name matches every name and a null object
  // every sender.
  NotificationCenter::ObserverToken record(const std::string& tag, std::string name,
                                           const Object* object = nullptr,
                                           const void* owner = nullptr) {
    return center.addObserver(
        std::move(name), object,
        [this, tag](const Notification& n) { calls.push_back(tag + ":" + n.name); }, owner);
  }
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
  auto sender = std::make_shared<Object>();
  auto other = std::make_shared<Object>();
  record("any", "");
  record("named", "Ping");
  record("fromSender", "Ping", sender.get());
  record("otherName", "Pong");
  center.post("Ping", sender);
  // Senders are compared by identity: this second object skips "fromSender", so the post adds two
  // calls where the first one added three.
  center.post("Ping", other);
  center.post("Pong");
  EXPECT_EQ(calls,
            (std::vector<std::string>{"any:Ping", "named:Ping", "fromSender:Ping", "any:Ping",
                                      "named:Ping", "any:Pong", "otherName:Pong"}));
}

TEST_F(NotificationCenterTest, PassesObjectAndUserInfoThrough) {
  auto sender = std::make_shared<Object>();
  Notification seen;
  center.addObserver("Info", nullptr, [&](const Notification& n) { seen = n; });
  center.post(Notification{"Info", sender, Value("details")});
  EXPECT_EQ(seen.object, sender);
  EXPECT_EQ(seen.userInfo, Value("details"));
}

TEST_F(NotificationCenterTest, RemovalByTokenAndByOwner) {
  // Just the address of this variable serves as the owner key; its value is not read.
  int owner;
  auto token = record("token", "N");
  record("owned1", "N", nullptr, &owner);
  record("owned2", "M", nullptr, &owner);
  record("kept", "N");
  center.removeObserver(token);
  center.removeObserversOwnedBy(&owner);
  center.removeObserversOwnedBy(nullptr);  // no owner: removes nothing
  center.post("N");
  center.post("M");
  EXPECT_EQ(calls, std::vector<std::string>{"kept:N"});
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST_F(NotificationCenterTest, ChangesDuringDeliveryAreSafe) {
  NotificationCenter::ObserverToken later = 0;
  center.addObserver("N", nullptr, [&](const Notification&) {
    calls.push_back("first");
    center.removeObserver(later);  // not yet called: skipped
    record("added", "N");          // not called for this post
  });
  later = record("later", "N");
  // The token is known only once addObserver has returned, but the callback must exist before
  // that. The shared holder lets the callback find the token later.
  auto self = std::make_shared<NotificationCenter::ObserverToken>();
  *self = center.addObserver("N", nullptr, [&, self](const Notification&) {
    calls.push_back("self-removing");
    center.removeObserver(*self);
  });
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self-removing"}));
  calls.clear();
  center.post("N");
  // The "added" observer from the first post is heard now. The one that this post registers has to
  // wait for the next, so "added:N" appears once.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added:N"}));
}

TEST_F(NotificationCenterTest, DeliveryIsOnThePostingThread) {
  std::thread::id deliveredOn;
  center.addObserver("", nullptr,
                     [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
  std::thread::id poster;
  // The observer was registered on the main thread but runs on this one. The join lets both plain
  // ids be read afterwards without a lock.
  std::thread([&] {
    poster = std::this_thread::get_id();
    center.post("Background");
  }).join();
  EXPECT_EQ(deliveredOn, poster);
}

TEST(NotificationCentersTest, DefaultAndWorkspaceAreDistinctSingletons) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  EXPECT_NE(&NotificationCenter::defaultCenter(), &NotificationCenter::workspaceCenter());
}

}  // namespace
}  // namespace platform
