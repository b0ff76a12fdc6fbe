/*
 * Checks the exchange of two method implementations on classes built at run time. Each test
 * commits its classes, performs the exchange and then sends messages to instances to see which
 * implementation answers under which name. An inherited method, two methods of one class, names
 * that do not exist and a replacement taken from a second class are covered.
 */
#include "QNKit/Kernel/QNMethodSwizzle.h"

#include <gtest/gtest.h>

#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"

namespace {

using platform::Class;
using platform::Value;
using Arguments = std::vector<Value>;

Value send(platform::Object& o, const char* selector) { return platform::sendMessage(o, selector); }

// Each test exchanges in classes of its own, so that no exchange leaks into another test.
template <int N>
struct Cell : platform::Object {};
template <int N>
struct ButtonCell : Cell<N> {};

template <int N>
std::pair<std::shared_ptr<Class>, std::shared_ptr<Class>> cellClasses() {
  // The static makes each class once per N, however often the function is called. The base has to
  // be committed first because the subclass names it as its parent.
  static auto base =
      platform::ClassBuilder<Cell<N>>("QNTestSwizzleCell" + std::to_string(N), Class::root())
          .method("isHighlighted", "c@:", [](Cell<N>&, const Arguments&) { return Value("cell"); })
          .commit();
  // The replacement reaches the former implementation under its own name.
  static auto sub =
      platform::ClassBuilder<ButtonCell<N>>("QNTestSwizzleButtonCell" + std::to_string(N), base)
          .method("qn_isHighlighted", "c@:",
                  [](ButtonCell<N>& self, const Arguments&) {
                    // After the exchange this name leads to the former implementation, so the call
                    // ends there. Before it, the method would call itself without end, so it must
                    // not be sent to an instance whose class was not exchanged.
                    return Value("forced over " + send(self, "qn_isHighlighted").asString());
                  })
          .commit();
  return {base, sub};
}

TEST(QNMethodSwizzleTest, InheritedTargetIsOverriddenInTheClassOnly) {
  auto [base, sub] = cellClasses<1>();
  // The target is only inherited here. The subclass gets a method of its own for it, and the base
  // must keep answering "cell".
  QNMethodSwizzle::isExchangeImplementationsForClass(sub, "isHighlighted", "qn_isHighlighted");
  ButtonCell<1> button;
  Cell<1> plain;
  EXPECT_EQ(send(button, "isHighlighted"), Value("forced over cell"));
  EXPECT_EQ(send(button, "qn_isHighlighted"), Value("cell"));
  EXPECT_EQ(send(plain, "isHighlighted"), Value("cell"));  // the superclass is unchanged
  EXPECT_FALSE(platform::respondsToSelector(plain, "qn_isHighlighted"));
  EXPECT_EQ(sub->ownMethod("isHighlighted")->typeEncoding(), "c@:");
}

TEST(QNMethodSwizzleTest, OwnMethodsAreSwapped) {
  struct Both : platform::Object {};
  static auto cls = platform::ClassBuilder<Both>("QNTestSwizzleBoth", Class::root())
                        .method("a", "@@:", [](Both&, const Arguments&) { return Value("a"); })
                        .method("b", "@@:", [](Both&, const Arguments&) { return Value("b"); })
                        .commit();
  Both object;
  QNMethodSwizzle::isExchangeImplementationsForClass(cls, "a", "b");
  EXPECT_EQ(send(object, "a"), Value("b"));
  EXPECT_EQ(send(object, "b"), Value("a"));
  // The exchange is its own inverse, so a second one restores the first state.
  QNMethodSwizzle::isExchangeImplementationsForClass(cls, "a", "b");  // and back
  EXPECT_EQ(send(object, "a"), Value("a"));
}

TEST(QNMethodSwizzleTest, UnknownSelectorsChangeNothing) {
  auto [base, sub] = cellClasses<2>();
  QNMethodSwizzle::isExchangeImplementationsForClass(sub, "missing", "qn_isHighlighted");
  QNMethodSwizzle::isExchangeImplementationsForClass(sub, "isHighlighted", "missing");
  QNMethodSwizzle::isExchangeImplementationsForClass(nullptr, "isHighlighted", "qn_isHighlighted");
  ButtonCell<2> button;
  EXPECT_EQ(send(button, "isHighlighted"), Value("cell"));
  // Looked up and not sent, since the replacement was never exchanged and would call itself.
  EXPECT_EQ(sub->ownMethod("qn_isHighlighted")->typeEncoding(), "c@:");
  // A failed exchange must not leave an override behind: the method is still inherited, not the
  // class's own.
  EXPECT_EQ(sub->ownMethod("isHighlighted"), nullptr);
  EXPECT_EQ(sub->ownMethod("missing"), nullptr);
}

TEST(QNMethodSwizzleTest, SecondClassProvidesTheReplacement) {
  auto [base, sub] = cellClasses<3>();
  struct Provider : platform::Object {};
  static auto provider = [] {
    auto cls = platform::ClassBuilder<Provider>("QNTestSwizzleProvider", Class::root()).commit();
    // Untyped, as a replacement meant for instances of another class must be.
    cls->addMethod(
        "qn_replacement", [](platform::Object&, const Arguments&) { return Value("provided"); },
        "c@:");
    return cls;
  }();
  // The fourth argument names the class that the replacement is taken from. The former
  // implementation ends up in the subclass under the replacement's name.
  QNMethodSwizzle::isExchangeImplementationsForClass(sub, "isHighlighted", "qn_replacement",
                                                     provider);
  ButtonCell<3> button;
  Provider other;
  EXPECT_EQ(send(button, "isHighlighted"), Value("provided"));
  EXPECT_EQ(send(button, "qn_replacement"), Value("cell"));
  EXPECT_EQ(send(other, "qn_replacement"), Value("provided"));  // the provider keeps its own
}

}  // namespace
