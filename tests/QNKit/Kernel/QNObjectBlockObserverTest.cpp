/*
 * Checks observation of key paths through callbacks. Adding an observer creates a trampoline,
 * registers it for key-value observing, lists it in an array associated with the observed object
 * and returns its address as the token. Observations end by token, by owner with or without a key
 * path, or when the observed object goes away. The tests look at the state from three sides: what
 * the callbacks heard, whether the object still carries the list, and how many registrations the
 * object has.
 */
#include "QNKit/Kernel/QNObjectBlockObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/Format.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/testing/LogCapture.h"
#include "tests/QNKit/Kernel/KernelFixtures.h"

namespace {

using kernel_fixtures::Widget;
using platform::Value;
using platform::testing::LogCapture;
constexpr std::uint64_t kNewOld =
    platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld;

// Holds the object strongly, so a record keeps the observed widget alive until it is cleared.
struct Heard {
  std::shared_ptr<platform::Object> object;
  std::string keyPath;
  platform::KeyValueChange change;
  const void* owner;
};

class QNObjectBlockObserverTest : public ::testing::Test {
 protected:
  // The block refers to the fixture, which also owns the widget, so it is valid for as long as a
  // test runs.
  QNObjectBlockObserverBlock record() {
    return [this](const std::shared_ptr<platform::Object>& object, const std::string& keyPath,
                  const platform::KeyValueChange& change, const void* owner) {
      heard.push_back(Heard{object, keyPath, change, owner});
    };
  }
  // The list is attached only while there are observations in it, so its presence tells whether
  // any listed one is left.
  bool carriesList() const {
    return !widget->associatedObject(kQNObjectBlockObserverArrayKey).isNone();
  }
  void setState(std::int64_t state) { platform::setValueForKey(*widget, "state", Value(state)); }
  void setFrameWidth(double width) {
    platform::setValueForKey(*widget, "frame", Value(platform::Rect{{0, 0}, {width, 1}}));
  }
  std::vector<const void*> ownersHeard() const {
    std::vector<const void*> owners;
    for (const auto& h : heard) owners.push_back(h.owner);
    return owners;
  }

  // Has to be owned by a shared pointer, since an object without one is refused as a receiver.
  std::shared_ptr<Widget> widget = std::make_shared<Widget>();
  std::vector<Heard> heard;
  // Owners are told apart by address alone, so the values do not matter.
  int ownerA = 0, ownerB = 0;
};

TEST_F(QNObjectBlockObserverTest, CallbackHearsChangesWithObjectKeyPathChangeAndOwner) {
  const void* token =
      QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", kNewOld, &ownerA, record());
  ASSERT_NE(token, nullptr);
  EXPECT_TRUE(carriesList());
  setState(5);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].object, widget);
  EXPECT_EQ(heard[0].keyPath, "state");
  EXPECT_EQ(heard[0].owner, &ownerA);
  EXPECT_EQ(heard[0].change.newValue, Value(5));
  // The state of a new widget is 0, which makes 0 the old value of the first change.
  EXPECT_EQ(heard[0].change.oldValue, Value(0));
}

TEST_F(QNObjectBlockObserverTest, RemovingByOneOwnerLeavesTheOther) {
  QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", kNewOld, &ownerA, record());
  QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", kNewOld, &ownerB, record());
  setState(1);
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &ownerA, std::nullopt);
  setState(2);
  // The first change reaches both owners in the order in which they were added, and the second
  // reaches only the owner that is left.
  EXPECT_EQ(ownersHeard(), (std::vector<const void*>{&ownerA, &ownerB, &ownerB}));
  EXPECT_TRUE(carriesList());
}

TEST_F(QNObjectBlockObserverTest, RemovingByOwnerAndKeyPathKeepsOtherKeyPaths) {
  QNObjectBlockObserver::addObserverForKeyPath(*widget, "frame", kNewOld, &ownerA, record());
  QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", kNewOld, &ownerA, record());
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &ownerA, "frame");
  setFrameWidth(10);
  setState(1);
  // The width was changed too, but the observation of "frame" had been removed, so the state
  // change is the only one heard.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].keyPath, "state");

  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &ownerB,
                                                             std::nullopt);  // no match
  EXPECT_TRUE(carriesList());
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &ownerA, std::nullopt);
  setState(2);
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_FALSE(carriesList());  // detached with its last observation
  // Shows that the registration itself has ended and that more than the list was dropped.
  EXPECT_EQ(platform::KeyValueObserving::observationCount(*widget), 0u);
  // An object without a list is left alone.
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &ownerA, "state");
  EXPECT_FALSE(carriesList());
}

TEST_F(QNObjectBlockObserverTest, TokenRemovedTwiceIsLoggedTheSecondTime) {
  LogCapture log;
  const void* token =
      QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", 0, &ownerA, record());
  QNObjectBlockObserver::removeObserverWithObserverBlockToken(*widget, token);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(carriesList());
  setState(1);
  EXPECT_TRUE(heard.empty());

  // The trampoline is no longer listed, so the token matches nothing. This is reported in the log
  // and changes nothing else.
  QNObjectBlockObserver::removeObserverWithObserverBlockToken(*widget, token);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            platform::format("QNObjectBlockObserver::removeObserverWithObserverBlockToken: "
                             "attempt to remove non-existing %p from %@",
                             token, *widget));
  EXPECT_NE(log.lines()[0].find("0x"), std::string::npos);
}

TEST_F(QNObjectBlockObserverTest, UnknownTokenChangesNothing) {
  LogCapture log;
  auto other = std::make_shared<Widget>();
  const void* token =
      QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", 0, &ownerA, record());
  // A token is searched for only in the list of the object passed in. The widget that it belongs
  // to keeps its observation, as the next change shows.
  QNObjectBlockObserver::removeObserverWithObserverBlockToken(*other,
                                                              token);  // another object's token
  EXPECT_EQ(log.lines().size(), 1u);
  setState(1);
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(QNObjectBlockObserverTest, TokenIsTheTrampoline) {
  const void* token =
      QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", kNewOld, &ownerA, record());
  // The list still holds the trampoline here, which is what keeps the token valid for the cast
  // below.
  auto list = widget->associatedObject(kQNObjectBlockObserverArrayKey);
  ASSERT_TRUE(list.isObject());
  // The trampoline answers its registration data.
  auto* trampoline = static_cast<const QNObjectBlockObserverTrampoline*>(token);
  EXPECT_EQ(trampoline->keyPath(), "state");
  EXPECT_EQ(trampoline->owner(), &ownerA);
  EXPECT_EQ(trampoline->options(), kNewOld);
  EXPECT_EQ(trampoline->observedObject(), widget);
  EXPECT_TRUE(trampoline->isObserving());
}

TEST_F(QNObjectBlockObserverTest, InitialCallbackRunsBeforeTheTrampolineIsListed) {
  LogCapture log;
  bool listedDuringInitial = true;
  int calls = 0;
  QNObjectBlockObserver::addObserverForKeyPath(
      *widget, "state",
      platform::kKeyValueObservingOptionInitial | platform::kKeyValueObservingOptionNew, &ownerA,
      [&](const std::shared_ptr<platform::Object>&, const std::string&,
          const platform::KeyValueChange& change, const void*) {
        // The initial option makes the first call happen inside addObserverForKeyPath, before it
        // has returned a token. The test for 1 keeps these checks out of later calls.
        if (++calls == 1) {
          listedDuringInitial = carriesList();
          EXPECT_EQ(change.newValue, Value(0));
          // Not listed yet: removing by owner finds nothing.
          QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &ownerA,
                                                                     std::nullopt);
        }
      });
  EXPECT_FALSE(listedDuringInitial);
  EXPECT_TRUE(carriesList());
  setState(3);
  // One initial call and one for the state change. The removal attempted in between found no
  // entry, so the observation survived it.
  EXPECT_EQ(calls, 2);
}

TEST_F(QNObjectBlockObserverTest, CallbacksMayEndObservations) {
  // Captured by reference, because its value is known only after the first observer has been
  // added.
  const void* second = nullptr;
  QNObjectBlockObserver::addObserverForKeyPath(
      *widget, "state", 0, &ownerA,
      [&](const std::shared_ptr<platform::Object>& object, const std::string&,
          const platform::KeyValueChange&, const void* owner) {
        heard.push_back(Heard{object, "", {}, owner});
        // Ends the second observation while the change is still being delivered, before its turn
        // has come. That callback must not run any more, not even for this change.
        QNObjectBlockObserver::removeObserverWithObserverBlockToken(*object, second);
        QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*object, owner, std::nullopt);
      });
  second = QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", 0, &ownerB, record());
  setState(1);
  setState(2);
  // The first change was heard once, by the first owner. The second change found no observers.
  EXPECT_EQ(ownersHeard(), (std::vector<const void*>{&ownerA}));
  EXPECT_FALSE(carriesList());
}

TEST_F(QNObjectBlockObserverTest, ForeignContextIsIgnored) {
  const void* token =
      QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", 0, &ownerA, record());
  // The token is a pointer to const, and delivering a notification by hand needs a mutable
  // trampoline.
  auto* trampoline = const_cast<QNObjectBlockObserverTrampoline*>(
      static_cast<const QNObjectBlockObserverTrampoline*>(token));
  // A trampoline accepts a notification only if the context is its own address. Any other address,
  // like this one, is ignored.
  int foreign = 0;
  trampoline->observeValueForKeyPath("state", widget, platform::KeyValueChange(), &foreign);
  EXPECT_TRUE(heard.empty());
  trampoline->observeValueForKeyPath("state", widget, platform::KeyValueChange(), trampoline);
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(QNObjectBlockObserverTest, TrampolineRegistersAndUnregistersOnce) {
  // Built directly, so it is neither listed nor registered until addObserverBlock is called.
  auto trampoline =
      QNObjectBlockObserverTrampoline::initWithObject(widget, &ownerA, "state", 0, record());
  EXPECT_FALSE(trampoline->isObserving());
  trampoline->removeObserverBlock();  // not registered: nothing to do
  trampoline->addObserverBlock();
  // The second call is ignored. Otherwise there would be two registrations and each change would
  // be heard twice.
  trampoline->addObserverBlock();
  EXPECT_EQ(platform::KeyValueObserving::observationCount(*widget), 1u);
  setState(1);
  EXPECT_EQ(heard.size(), 1u);
  trampoline->removeObserverBlock();
  trampoline->removeObserverBlock();
  EXPECT_FALSE(trampoline->isObserving());
  EXPECT_EQ(platform::KeyValueObserving::observationCount(*widget), 0u);
  // Dropping a registered trampoline unregisters it.
  trampoline->addObserverBlock();
  trampoline.reset();
  EXPECT_EQ(platform::KeyValueObserving::observationCount(*widget), 0u);
}

TEST_F(QNObjectBlockObserverTest, ObservedObjectGoingAwayEndsItsObservations) {
  std::weak_ptr<Widget> watch = widget;
  // The path leads through "child", which is set only later. Setting it counts as a change of
  // "child.state" and is the one notification expected below.
  const void* token = QNObjectBlockObserver::addObserverForKeyPath(*widget, "child.state", kNewOld,
                                                                   &ownerA, record());
  ASSERT_NE(token, nullptr);
  auto child = std::make_shared<Widget>();
  platform::setValueForKey(*widget, "child", Value(child));
  EXPECT_EQ(heard.size(), 1u);
  // The record refers to the widget, so without this the widget would outlive the reset and the
  // weak pointer would not expire.
  heard.clear();
  widget.reset();  // neither the list nor the trampoline keeps it
  EXPECT_TRUE(watch.expired());
  // The child outlives the widget. Its change must no longer lead to the trampoline.
  platform::setValueForKey(*child, "state", Value(7));
  EXPECT_TRUE(heard.empty());
}

TEST_F(QNObjectBlockObserverTest, NoTokenWithoutASharedReceiverOrKeyPath) {
  Widget onStack;
  EXPECT_EQ(QNObjectBlockObserver::addObserverForKeyPath(onStack, "state", 0, &ownerA, record()),
            nullptr);
  EXPECT_EQ(QNObjectBlockObserver::addObserverForKeyPath(*widget, "", 0, &ownerA, record()),
            nullptr);
  // A refused request must not attach an empty list either.
  EXPECT_FALSE(carriesList());
}

TEST_F(QNObjectBlockObserverTest, ConcurrentAddAndRemoveKeepTheListConsistent) {
  std::atomic<int> calls{0};
  auto count = [&calls](const std::shared_ptr<platform::Object>&, const std::string&,
                        const platform::KeyValueChange&, const void*) { ++calls; };
  std::vector<std::thread> threads;
  // Sized before the threads start, because the address of each element serves as an owner and
  // must not move.
  std::vector<int> owners(4);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by copy, since the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const void* token =
            QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", 0, &owners[t], count);
        // Odd rounds remove by token and even ones by owner and key path, so both ways compete for
        // the same list. Each thread uses its own owner and cannot remove another's observation.
        if (i % 2) {
          QNObjectBlockObserver::removeObserverWithObserverBlockToken(*widget, token);
        } else {
          QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &owners[t], "state");
        }
      }
      // Each thread leaves one observation behind, so four remain, and the single change after the
      // join gives four calls.
      QNObjectBlockObserver::addObserverForKeyPath(*widget, "state", 0, &owners[t], count);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(platform::KeyValueObserving::observationCount(*widget), 4u);
  setState(1);
  EXPECT_EQ(calls.load(), 4);
  // Iterates by reference because the address identifies the owner. A copy would have another
  // address and match nothing.
  for (int& owner : owners)
    QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*widget, &owner, std::nullopt);
  EXPECT_FALSE(carriesList());
}

}  // namespace
