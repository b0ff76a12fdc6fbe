// The class registry: the runtime's record of each class an object can be
// reflected on, with its superclass, declared properties, backing variables,
// table-dispatched methods and the fallback for keys it does not declare.
//
// C++ has no runtime of its own, so classes register explicitly, each once,
// through ClassBuilder (typically from a function-local static in a static
// member function such as `runtimeClass()`), after their superclass. The
// class list is in registration order. Nothing relies on static initialisers.
//
// Methods are the few operations that are called or probed by name (targets
// and actions, capability probes, exchangeable operations). Their
// implementations live in a per-class table, so that they can be added,
// replaced and exchanged while the program runs. Every read and change of the
// tables is thread-safe; implementations run outside the registry's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Property.h"
#include "platform/core/Value.h"

namespace platform {

// Errors of reflection, key-value coding and messaging.
inline constexpr std::string_view kRuntimeErrorDomain = "PlatformRuntimeErrorDomain";
enum RuntimeErrorCode : std::int64_t {
  kRuntimeErrorUnrecognizedSelector = 1,        // no method of that name
  kRuntimeErrorUndefinedKey = 2,                // neither a property nor an answer for the key
  kRuntimeErrorReadOnlyKey = 3,                 // the property cannot be set
  kRuntimeErrorNotKeyValueCodingCompliant = 4,  // a key path crossed a value that has no keys
};

class Class;

class Method {
 public:
  using Implementation = std::function<Value(Object& self, const std::vector<Value>& arguments)>;

  const std::string& selector() const { return selector_; }
  // Copies taken under the registry's lock; an exchange may follow at any time.
  std::shared_ptr<const Implementation> implementation() const;
  std::string typeEncoding() const;
  void setImplementation(Implementation implementation);

  // Swaps the implementations (not the type encodings) of two methods.
  static void exchangeImplementations(Method& a, Method& b);

  Method(std::string selector, std::shared_ptr<const Implementation> implementation,
         std::string typeEncoding);

 private:
  friend class Class;
  const std::string selector_;
  std::shared_ptr<const Implementation> implementation_;
  std::string typeEncoding_;
};

class Class final : public Object {
 public:
  // Answers for keys a class does not declare as properties (a dictionary-like
  // proxy answers any key). The getter answers nothing when it has no value
  // for the key; the setter answers false when it does not take the key.
  using UndefinedKeyGetter =
      std::function<std::optional<Value>(const Object&, std::string_view key)>;
  using UndefinedKeySetter = std::function<bool(Object&, std::string_view key, const Value& value)>;

  struct MethodDefinition {
    std::string selector;
    Method::Implementation implementation;
    std::string typeEncoding;
  };

  struct Definition {
    std::string name;
    std::shared_ptr<Class> superclass;       // null: the root class
    std::optional<std::type_index> cppType;  // the C++ type whose objects have this class
    std::vector<Property> properties;        // declaration order
    std::vector<InstanceVariable> instanceVariables;
    std::vector<MethodDefinition> methods;
    UndefinedKeyGetter undefinedKeyGetter;
    UndefinedKeySetter undefinedKeySetter;
  };

  // Adds a class to the registry. Answers null (and logs one line) when the
  // name or the C++ type is already registered.
  static std::shared_ptr<Class> registerClass(Definition definition);

  // The root class, "Object", the class of platform::Object itself.
  static std::shared_ptr<Class> root();
  static std::shared_ptr<Class> named(std::string_view name);
  // The registered class of the object's dynamic C++ type; null when that type
  // has not registered.
  static std::shared_ptr<Class> of(const Object& object);
  // Every registered class, in registration order.
  static std::vector<std::shared_ptr<Class>> classList();

  const std::string& name() const { return name_; }
  const std::shared_ptr<Class>& superclass() const { return superclass_; }
  // True for the class itself and for its subclasses at any depth.
  bool isSubclassOf(const Class& other) const;

  // Properties declared by this class itself, in declaration order.
  const std::vector<Property>& declaredProperties() const { return properties_; }
  // A property of this class or of its nearest superclass that declares it.
  const Property* property(std::string_view name) const;
  const InstanceVariable* instanceVariable(std::string_view name) const;

  // The nearest undefined-key answer of this class or its superclasses.
  std::optional<Value> valueForUndefinedKey(const Object& object, std::string_view key) const;
  bool setValueForUndefinedKey(Object& object, std::string_view key, const Value& value) const;

  // The method of this class or, failing that, of its nearest superclass.
  std::shared_ptr<Method> instanceMethod(std::string_view selector) const;
  // The method of this class only.
  std::shared_ptr<Method> ownMethod(std::string_view selector) const;
  bool respondsToSelector(std::string_view selector) const {
    return instanceMethod(selector) != nullptr;
  }
  // Adds a method to this class; false when the class has its own already
  // (an inherited one is overridden).
  bool addMethod(std::string selector, Method::Implementation implementation,
                 std::string typeEncoding);
  // Replaces the implementation of this class's own method (keeping its type
  // encoding), or adds the method when the class has none of its own.
  void replaceMethod(std::string selector, Method::Implementation implementation,
                     std::string typeEncoding);

  std::string className() const override { return "Class"; }
  std::string description() const override { return name_; }

 private:
  explicit Class(Definition&& definition);
  static std::shared_ptr<Class> makeRoot();

  const std::string name_;
  const std::shared_ptr<Class> superclass_;
  const std::vector<Property> properties_;
  const std::vector<InstanceVariable> instanceVariables_;
  const UndefinedKeyGetter undefinedKeyGetter_;
  const UndefinedKeySetter undefinedKeySetter_;
  std::map<std::string, std::shared_ptr<Method>, std::less<>> methods_;  // under the registry lock
};

}  // namespace platform
