/*
 * Pins down how a trampoline holds two optional callbacks, one run by invoke and one run when the
 * trampoline is destroyed, and how addDeallocBlock ties such callbacks to another object's
 * lifetime. A token returned by addDeallocBlock names one entry in a map associated with the
 * object, and removeDeallocBlockWithToken takes that entry out without running it. Tests that
 * expect a destruction callback record it in locals captured by reference, then drop the last
 * reference explicitly, so it runs while those locals still exist.
 */
#include "QNKit/Kernel/QNAssociatedTargetBlockTrampoline.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/QNKit/Kernel/KernelFixtures.h"

namespace {

using kernel_fixtures::Widget;

TEST(QNAssociatedTargetBlockTrampolineTest, InvokePassesTrampolineAndSender) {
  std::vector<std::pair<QNAssociatedTargetBlockTrampoline*, std::shared_ptr<platform::Object>>>
      calls;
  auto trampoline = QNAssociatedTargetBlockTrampoline::trampolineWithInvocationBlock(
      [&](QNAssociatedTargetBlockTrampoline& t, const std::shared_ptr<platform::Object>& sender) {
        calls.emplace_back(&t, sender);
      },
      nullptr);
  auto sender = std::make_shared<Widget>();
  trampoline->invoke(sender);
  trampoline->invoke(nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, trampoline.get());
  EXPECT_EQ(calls[0].second, sender);
  EXPECT_EQ(calls[1].second, nullptr);

  auto silent = QNAssociatedTargetBlockTrampoline::trampolineWithDeallocBlock(nullptr);
  silent->invoke(sender);  // no invocation callback: nothing happens
}

TEST(QNAssociatedTargetBlockTrampolineTest, DeallocCallbackRunsOnceWithTheTrampoline) {
  std::vector<const void*> seen;
  auto trampoline = QNAssociatedTargetBlockTrampoline::trampolineWithDeallocBlock(
      [&](QNAssociatedTargetBlockTrampoline& t) { seen.push_back(&t); });
  // Taken before the reset and kept as a plain address: it is only compared afterwards, never
  // dereferenced.
  const void* address = trampoline.get();
  trampoline.reset();
  EXPECT_EQ(seen, (std::vector<const void*>{address}));

  auto cleared = QNAssociatedTargetBlockTrampoline::initWithInvocationBlock(
      nullptr, [&](QNAssociatedTargetBlockTrampoline& t) { seen.push_back(&t); });
  cleared->setDeallocBlock(nullptr);
  cleared.reset();
  // Still the one entry from the first trampoline; the cleared callback added none.
  EXPECT_EQ(seen.size(), 1u);
}

TEST(QNAssociatedTargetBlockTrampolineTest, DeallocBlocksRunWhenTheObjectGoes) {
  auto widget = std::make_shared<Widget>();
  platform::Object* identity = widget.get();
  std::vector<std::string> ran;
  auto first =
      QNAssociatedTargetBlockTrampoline::addDeallocBlock(*widget, [&](platform::Object* o) {
        EXPECT_EQ(o, identity);
        ran.push_back("first");
      });
  auto second =
      QNAssociatedTargetBlockTrampoline::addDeallocBlock(*widget, [&](platform::Object* o) {
        EXPECT_EQ(o, identity);
        ran.push_back("second");
      });
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // With a start of 0, rfind can match only at index 0, so this is a starts-with check.
  EXPECT_EQ(first->rfind("0x", 0), 0u);  // an address
  EXPECT_TRUE(ran.empty());
  widget.reset();
  // Sorted because the test does not fix the order in which the two callbacks run.
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST(QNAssociatedTargetBlockTrampolineTest, RemovedTokenDoesNotRun) {
  auto widget = std::make_shared<Widget>();
  std::vector<std::string> ran;
  auto first = QNAssociatedTargetBlockTrampoline::addDeallocBlock(
      *widget, [&](platform::Object*) { ran.push_back("first"); });
  auto second = QNAssociatedTargetBlockTrampoline::addDeallocBlock(
      *widget, [&](platform::Object*) { ran.push_back("second"); });
  QNAssociatedTargetBlockTrampoline::removeDeallocBlockWithToken(*widget, first);
  EXPECT_TRUE(ran.empty());  // removing does not run it
  // Empty and unknown tokens do nothing.
  QNAssociatedTargetBlockTrampoline::removeDeallocBlockWithToken(*widget, std::nullopt);
  QNAssociatedTargetBlockTrampoline::removeDeallocBlockWithToken(*widget, std::string("0x1"));
  // Its entry went with the first removal, so a repeated removal must leave the second callback in
  // place.
  QNAssociatedTargetBlockTrampoline::removeDeallocBlockWithToken(*widget, first);
  widget.reset();
  EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
}

TEST(QNAssociatedTargetBlockTrampolineTest, MapComesAndGoesWithItsEntries) {
  auto widget = std::make_shared<Widget>();
  // Reads the association afresh on each call, so every check sees the map as it stands then.
  auto map = [&] { return widget->associatedObject(kQNAssociatedTargetBlockTrampolineDict); };
  EXPECT_FALSE(QNAssociatedTargetBlockTrampoline::addDeallocBlock(*widget, nullptr).has_value());
  EXPECT_TRUE(map().isNone());
  auto token =
      QNAssociatedTargetBlockTrampoline::addDeallocBlock(*widget, [](platform::Object*) {});
  EXPECT_EQ(map().count(), 1u);
  QNAssociatedTargetBlockTrampoline::removeDeallocBlockWithToken(*widget, token);
  EXPECT_TRUE(map().isNone());
  QNAssociatedTargetBlockTrampoline::removeDeallocBlockWithToken(*widget,
                                                                 token);  // no map: nothing
}

TEST(QNAssociatedTargetBlockTrampolineTest, CallbackRunsOnTheThreadReleasingLast) {
  auto widget = std::make_shared<Widget>();
  std::thread::id ranOn;
  QNAssociatedTargetBlockTrampoline::addDeallocBlock(
      *widget, [&](platform::Object*) { ranOn = std::this_thread::get_id(); });
  std::thread::id releaser;
  // The move makes held the last reference, so held.reset() destroys the widget on the worker;
  // mutable is needed because the lambda changes its own capture.
  std::thread worker([&, held = std::move(widget)]() mutable {
    releaser = std::this_thread::get_id();
    held.reset();
  });
  worker.join();
  // The join has already ordered the worker's writes before these reads. Had the callback not run,
  // ranOn would still be the default id, which belongs to no running thread, and this check would
  // fail.
  EXPECT_EQ(ranOn, releaser);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
