// Typed registration of a class: properties from accessor member functions or
// lambdas, backing variables from data members, methods from lambdas. The
// builder converts between the accessors' C++ types and Value.
//
//   const std::shared_ptr<Class>& Button::runtimeClass() {
//     static const std::shared_ptr<Class> cls =
//         ClassBuilder<Button>("Button", Control::runtimeClass())
//             .property("title", "T@\"NSString\",C,N,V_title", &Button::title, &Button::setTitle)
//             .instanceVariable("_title", &Button::title_)
//             .method("performClick", "v@:@", [](Button& b, const std::vector<Value>&) { ... })
//             .commit();
//     return cls;
//   }
//
// Accessors receive the object cast to T; an object of another type (possible
// only after an exchange between unrelated classes) reads nil and ignores writes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

// Reads a Value as a C++ type, leniently as the platform's values convert.
template <typename T>
T valueAs(const Value& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Value>) {
    return value;
  } else if constexpr (std::is_same_v<U, bool>) {
    return value.boolValue();
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    return static_cast<U>(value.integerValue());
  } else if constexpr (std::is_integral_v<U>) {
    return static_cast<U>(value.unsignedIntegerValue());
  } else if constexpr (std::is_floating_point_v<U>) {
    return static_cast<U>(value.doubleValue());
  } else if constexpr (std::is_enum_v<U>) {
    return static_cast<U>(value.integerValue());
  } else if constexpr (std::is_same_v<U, std::string>) {
    return value.asString();
  } else if constexpr (std::is_same_v<U, Date>) {
    return value.asDate();
  } else if constexpr (std::is_same_v<U, Data>) {
    return value.asData();
  } else if constexpr (std::is_same_v<U, Array>) {
    return value.asArray();
  } else if constexpr (std::is_same_v<U, Dictionary>) {
    return value.asDictionary();
  } else if constexpr (std::is_same_v<U, Point>) {
    return value.asPoint();
  } else if constexpr (std::is_same_v<U, Size>) {
    return value.asSize();
  } else if constexpr (std::is_same_v<U, Rect>) {
    return value.asRect();
  } else if constexpr (std::is_same_v<U, Range>) {
    return value.asRange();
  } else {
    static_assert(sizeof(U) == 0, "valueAs: no conversion from Value to this type");
  }
}

namespace detail {

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <typename A>
std::remove_cvref_t<A> fromValue(const Value& value) {
  using U = std::remove_cvref_t<A>;
  if constexpr (IsSharedPtr<U>::value) {
    return value.asObject<typename U::element_type>();
  } else {
    return valueAs<U>(value);
  }
}

template <typename R>
Value toValue(R&& result) {
  using U = std::remove_cvref_t<R>;
  if constexpr (std::is_enum_v<U>) {
    return Value(static_cast<std::underlying_type_t<U>>(result));
  } else {
    return Value(std::forward<R>(result));
  }
}

// The argument type of a one-argument member function.
template <typename F>
struct SetterArgument;
template <typename C, typename R, typename A>
struct SetterArgument<R (C::*)(A)> {
  using type = A;
};

}  // namespace detail

template <typename T>
class ClassBuilder {
 public:
  ClassBuilder(std::string name, std::shared_ptr<Class> superclass) {
    definition_.name = std::move(name);
    definition_.superclass = std::move(superclass);
    definition_.cppType = std::type_index(typeid(T));
  }

  // getter: a const member function or a callable taking const T&.
  // setter: a one-argument member function, a callable taking (T&, const Value&),
  // or nullptr for a read-only property.
  template <typename Getter, typename Setter = std::nullptr_t>
  ClassBuilder& property(std::string name, std::string attributes, Getter getter,
                         Setter setter = nullptr, bool automaticNotification = true) {
    definition_.properties.emplace_back(std::move(name), std::move(attributes),
                                        wrapGetter(std::move(getter)),
                                        wrapSetter(std::move(setter)), automaticNotification);
    return *this;
  }

  // A data member that a property names as its backing variable ("V").
  template <typename M>
  ClassBuilder& instanceVariable(std::string name, M T::*member) {
    definition_.instanceVariables.push_back(
        InstanceVariable{std::move(name),
                         [member](const Object& object) -> Value {
                           const T* self = dynamic_cast<const T*>(&object);
                           return self ? detail::toValue(self->*member) : Value();
                         },
                         [member](Object& object, const Value& value) {
                           if (T* self = dynamic_cast<T*>(&object))
                             self->*member = detail::fromValue<M>(value);
                         }});
    return *this;
  }

  ClassBuilder& method(std::string selector, std::string typeEncoding,
                       std::function<Value(T&, const std::vector<Value>&)> implementation) {
    definition_.methods.push_back(
        Class::MethodDefinition{std::move(selector),
                                [implementation = std::move(implementation)](
                                    Object& object, const std::vector<Value>& arguments) -> Value {
                                  T* self = dynamic_cast<T*>(&object);
                                  return self ? implementation(*self, arguments) : Value();
                                },
                                std::move(typeEncoding)});
    return *this;
  }

  // Answers for keys that are not declared properties (see Class).
  ClassBuilder& undefinedKeys(Class::UndefinedKeyGetter getter, Class::UndefinedKeySetter setter) {
    definition_.undefinedKeyGetter = std::move(getter);
    definition_.undefinedKeySetter = std::move(setter);
    return *this;
  }

  std::shared_ptr<Class> commit() { return Class::registerClass(std::move(definition_)); }

 private:
  template <typename Getter>
  static Property::Getter wrapGetter(Getter getter) {
    return [getter = std::move(getter)](const Object& object) -> Value {
      const T* self = dynamic_cast<const T*>(&object);
      return self ? detail::toValue(std::invoke(getter, *self)) : Value();
    };
  }

  template <typename Setter>
  static Property::Setter wrapSetter(Setter setter) {
    if constexpr (std::is_same_v<Setter, std::nullptr_t>) {
      return {};
    } else if constexpr (std::is_member_function_pointer_v<Setter>) {
      using Argument = typename detail::SetterArgument<Setter>::type;
      return [setter](Object& object, const Value& value) {
        if (T* self = dynamic_cast<T*>(&object))
          (self->*setter)(detail::fromValue<Argument>(value));
      };
    } else {
      return [setter = std::move(setter)](Object& object, const Value& value) {
        if (T* self = dynamic_cast<T*>(&object)) setter(*self, value);
      };
    }
  }

  Class::Definition definition_;
};

}  // namespace platform
