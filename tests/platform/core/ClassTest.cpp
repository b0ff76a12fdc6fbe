/*
 * Exercises the runtime class registry: classes found by name or object, their properties and
 * instance variables, and messages sent by selector string. A ClassBuilder describes a class and
 * commit registers it, giving null when the registration is refused. Registrations outlast a test,
 * so tests that need the shared fixture classes call registerAll first, and those that change
 * method tables use classes of their own, built once in function-local statics.
 */
#include "platform/core/Class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/core/Messaging.h"
#include "platform/testing/LogCapture.h"
#include "tests/platform/core/ReflectionFixtures.h"

namespace {

using fixtures::Shape;
using fixtures::Square;
using platform::Class;
using platform::Value;

std::vector<std::string> names(const std::vector<std::shared_ptr<Class>>& classes) {
  std::vector<std::string> out;
  for (const auto& c : classes) out.push_back(c->name());
  return out;
}

TEST(ClassTest, RegistryAnswersByNameObjectAndSuperclass) {
  fixtures::registerAll();
  auto square = Class::named("TestSquare");
  ASSERT_TRUE(square);
  EXPECT_EQ(square, Square::runtimeClass());
  EXPECT_EQ(square->superclass(), Shape::runtimeClass());
  EXPECT_EQ(Shape::runtimeClass()->superclass(), Class::root());
  EXPECT_EQ(Class::root()->name(), "Object");
  EXPECT_FALSE(Class::root()->superclass());
  EXPECT_TRUE(square->isSubclassOf(*Class::root()));
  EXPECT_TRUE(square->isSubclassOf(*square));
  EXPECT_FALSE(Shape::runtimeClass()->isSubclassOf(*square));

  Square object;
  EXPECT_EQ(Class::of(object), square);
  EXPECT_EQ(Class::named("NoSuchClass"), nullptr);
}

TEST(ClassTest, UnregisteredTypesHaveNoClass) {
  // Deriving from Object is not enough: the type was not given to a ClassBuilder, and the lookup
  // gives null instead of falling back to the root class.
  struct Unregistered : platform::Object {};
  Unregistered object;
  EXPECT_EQ(Class::of(object), nullptr);
  EXPECT_FALSE(platform::respondsToSelector(object, "describe"));
}

TEST(ClassTest, ClassListKeepsRegistrationOrderWithSuperclassesFirst) {
  fixtures::registerAll();
  std::vector<std::string> list = names(Class::classList());
  ASSERT_FALSE(list.empty());
  // Other tests may have registered classes by now, so the test looks at the first name and
  // relative order, not the whole list.
  EXPECT_EQ(list.front(), "Object");
  auto shape = std::find(list.begin(), list.end(), "TestShape");
  auto square = std::find(list.begin(), list.end(), "TestSquare");
  ASSERT_NE(shape, list.end());
  EXPECT_LT(shape, square);
}

TEST(ClassTest, SecondRegistrationOfANameOrTypeIsRefusedAndLogged) {
  fixtures::registerAll();
  // Created after registerAll so that anything logged there is not among the two lines expected
  // below.
  platform::testing::LogCapture log;
  struct Other : platform::Object {};
  // A new type under a taken name, then a taken type under a new name: both keys must be unique.
  EXPECT_EQ(platform::ClassBuilder<Other>("TestShape", Class::root()).commit(), nullptr);
  EXPECT_EQ(platform::ClassBuilder<Shape>("TestShapeAgain", Class::root()).commit(), nullptr);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "Class::registerClass: TestShape is already registered");
  EXPECT_EQ(Class::named("TestShapeAgain"), nullptr);
}

TEST(ClassTest, DeclaredPropertiesAreTheClassesOwnAndLookupInherits) {
  fixtures::registerAll();
  std::vector<std::string> own;
  for (const auto& p : Square::runtimeClass()->declaredProperties()) own.push_back(p.name());
  EXPECT_EQ(own, (std::vector<std::string>{"side", "owner"}));
  const platform::Property* title = Square::runtimeClass()->property("title");
  ASSERT_NE(title, nullptr);
  // Equal pointers: the subclass finds its superclass's property and has no copy of it.
  EXPECT_EQ(title, Shape::runtimeClass()->property("title"));
  EXPECT_EQ(Square::runtimeClass()->instanceVariable("_title")->name, "_title");
  EXPECT_EQ(Shape::runtimeClass()->instanceVariable("_side"), nullptr);
}

TEST(ClassTest, PropertyAttributesAreParsed) {
  struct Case {
    std::string attributes;
    bool copy, retain, weak, readOnly;
    std::string backing;
  };
  // Pieces are split at commas and the first letter says what each is. The first row has C for
  // copy and V_title, so the backing name is _title; splitting inside the quotes of "A,B" would
  // leave a stray piece.
  const Case cases[] = {
      {"T@\"NSString\",C,N,V_title", true, false, false, false, "_title"},
      {"T@\"NSView\",&,N,V_view", false, true, false, false, "_view"},
      {"T@,W,N,V_delegate", false, false, true, false, "_delegate"},
      {"Tq,R,N", false, false, false, true, ""},
      {"T@\"A,B\",C,V_x", true, false, false, false, "_x"},  // a comma inside the quoted type
      {"", false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    platform::Property p(
        "x", c.attributes, [](const platform::Object&) { return Value(); },
        [](platform::Object&, const Value&) {});
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(p.isCopy(), c.copy);
    EXPECT_EQ(p.isRetain(), c.retain);
    EXPECT_EQ(p.isWeak(), c.weak);
    EXPECT_EQ(p.isReadOnly(), c.readOnly);
    EXPECT_EQ(p.backingName(), c.backing);
  }
  // Having no setter makes it read-only although the attributes have no R.
  platform::Property withoutSetter("y", "T@", [](const platform::Object&) { return Value(); });
  EXPECT_TRUE(withoutSetter.isReadOnly());
  EXPECT_EQ(withoutSetter.attributeValue('T'), "@");
  EXPECT_EQ(withoutSetter.attributeValue('V'), std::nullopt);
}

TEST(ClassTest, InstanceVariablesReadAndWriteTheMember) {
  fixtures::registerAll();
  auto child = std::make_shared<Shape>();
  Shape shape;
  shape.child_ = child;
  const platform::InstanceVariable* ivar = Shape::runtimeClass()->instanceVariable("_child");
  EXPECT_EQ(ivar->get(shape).asObject(), child);
  // An empty Value written to an object member clears it to null.
  ivar->set(shape, Value());
  EXPECT_EQ(shape.child_, nullptr);
}

// Methods: a hierarchy made for this test alone, so that its tables start clean.
struct Base : platform::Object {};
struct Derived : Base {};

std::shared_ptr<Class> baseClass() {
  // Built on the first call and kept, because a second registration of the same name would be
  // refused and give null.
  static auto cls =
      platform::ClassBuilder<Base>("TestMethodBase", Class::root())
          .method("greet", "@@:", [](Base&, const std::vector<Value>&) { return Value("base"); })
          .commit();
  return cls;
}
std::shared_ptr<Class> derivedClass() {
  // Calling baseClass here makes sure the superclass is registered first, whichever test runs
  // first.
  static auto cls = platform::ClassBuilder<Derived>("TestMethodDerived", baseClass()).commit();
  return cls;
}

TEST(ClassTest, MethodsAreInheritedAddedAndReplaced) {
  auto base = baseClass();
  auto derived = derivedClass();
  Derived object;
  EXPECT_TRUE(platform::respondsToSelector(object, "greet"));
  EXPECT_EQ(platform::sendMessage(object, "greet"), Value("base"));
  // Inherited methods are found by going up to the superclass and are not copied into the
  // subclass's own table.
  EXPECT_EQ(derived->ownMethod("greet"), nullptr);

  // Adding overrides the inherited method; a second add is refused.
  EXPECT_TRUE(derived->addMethod(
      "greet", [](platform::Object&, const std::vector<Value>&) { return Value("derived"); },
      "@@:"));
  EXPECT_FALSE(derived->addMethod(
      "greet", [](platform::Object&, const std::vector<Value>&) { return Value("again"); }, "@@:"));
  EXPECT_EQ(platform::sendMessage(object, "greet"), Value("derived"));
  Base plain;
  EXPECT_EQ(platform::sendMessage(plain, "greet"), Value("base"));

  // Replacing keeps the type encoding of an existing method.
  derived->replaceMethod(
      "greet", [](platform::Object&, const std::vector<Value>& args) { return args.at(0); }, "v@:");
  // args holds just what the sender passed, so at(0) is the 7.
  EXPECT_EQ(platform::sendMessage(object, "greet", {Value(7)}), Value(7));
  EXPECT_EQ(derived->ownMethod("greet")->typeEncoding(), "@@:");
  // With no method "wave" to replace, this adds one and takes the encoding given.
  derived->replaceMethod(
      "wave", [](platform::Object&, const std::vector<Value>&) { return Value(1); }, "i@:");
  EXPECT_EQ(derived->ownMethod("wave")->typeEncoding(), "i@:");
  EXPECT_FALSE(platform::respondsToSelector(plain, "wave"));
}

TEST(ClassTest, UnansweredMessageIsAnError) {
  Base object;
  // Registers the class, so the error below comes from the missing method and not from an object
  // without a class.
  baseClass();
  platform::Error error;
  EXPECT_TRUE(platform::sendMessage(object, "noSuchOperation", {}, &error).isNone());
  EXPECT_EQ(error.domain(), platform::kRuntimeErrorDomain);
  EXPECT_EQ(error.code(), platform::kRuntimeErrorUnrecognizedSelector);
  EXPECT_NE(error.localizedDescription().find("noSuchOperation"), std::string::npos);
}

TEST(ClassTest, ExchangeSwapsImplementationsButNotEncodings) {
  struct Swapped : platform::Object {};
  static auto cls =
      platform::ClassBuilder<Swapped>("TestExchange", Class::root())
          .method("a", "i@:", [](Swapped&, const std::vector<Value>&) { return Value("a"); })
          .method("b", "@@:", [](Swapped&, const std::vector<Value>&) { return Value("b"); })
          .commit();
  ASSERT_TRUE(cls);
  Swapped object;
  // The swap stays in the class for the rest of the run; Swapped is local, so it does not reach
  // other tests. Message a now answers "b", while its encoding is still the "i@:" it was declared
  // with.
  platform::Method::exchangeImplementations(*cls->ownMethod("a"), *cls->ownMethod("b"));
  EXPECT_EQ(platform::sendMessage(object, "a"), Value("b"));
  EXPECT_EQ(platform::sendMessage(object, "b"), Value("a"));
  EXPECT_EQ(cls->ownMethod("a")->typeEncoding(), "i@:");
}

}  // namespace
