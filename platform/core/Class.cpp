/*
 * Keeps one process-wide registry that finds classes by name or C++ type, and answers questions
 * about a class by walking from it up the superclass chain. A class is built from its Definition
 * outside the lock and then published under it; after that only its method table and the
 * implementations in it change. One reader-writer mutex guards the registry's containers and the
 * method tables of all classes. Registration and lookups by name or type call root() first, so the
 * root class is always the first entry.
 */
#include "platform/core/Class.h"

#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"

namespace platform {
namespace {

struct Registry {
  // Not recursive: a function here that holds it must not call another that locks it, so code that
  // needs root() or the log calls them outside the locked section.
  std::shared_mutex mutex;
  std::vector<std::shared_ptr<Class>> classes;  // registration order
  std::unordered_map<std::string, std::shared_ptr<Class>> byName;
  std::unordered_map<std::type_index, std::shared_ptr<Class>> byType;
};

Registry& registry() {
  static NoDestructor<Registry> instance;  // never destroyed: classes outlive every object
  return *instance;
}

}  // namespace

Method::Method(std::string selector, std::shared_ptr<const Implementation> implementation,
               std::string typeEncoding)
    : selector_(std::move(selector)),
      implementation_(std::move(implementation)),
      typeEncoding_(std::move(typeEncoding)) {}

// The returned pointer shares ownership, so a caller can run the implementation without the lock
// even if another thread replaces it meanwhile.
std::shared_ptr<const Method::Implementation> Method::implementation() const {
  std::shared_lock lock(registry().mutex);
  return implementation_;
}

std::string Method::typeEncoding() const {
  std::shared_lock lock(registry().mutex);
  return typeEncoding_;
}

void Method::setImplementation(Implementation implementation) {
  auto fresh = std::make_shared<const Implementation>(std::move(implementation));
  std::unique_lock lock(registry().mutex);
  // The swap leaves the old implementation in `fresh`, which was declared before the lock and so
  // is destroyed after it is released. Destructors of captured state thus never run under the
  // registry's lock.
  implementation_.swap(fresh);
}

void Method::exchangeImplementations(Method& a, Method& b) {
  // Both methods are guarded by the same mutex, so one lock covers the swap and no reader sees it
  // half done.
  std::unique_lock lock(registry().mutex);
  a.implementation_.swap(b.implementation_);
}

Class::Class(Definition&& definition)
    : name_(std::move(definition.name)),
      superclass_(std::move(definition.superclass)),
      properties_(std::move(definition.properties)),
      instanceVariables_(std::move(definition.instanceVariables)),
      undefinedKeyGetter_(std::move(definition.undefinedKeyGetter)),
      undefinedKeySetter_(std::move(definition.undefinedKeySetter)) {
  for (auto& method : definition.methods) {
    auto implementation =
        std::make_shared<const Method::Implementation>(std::move(method.implementation));
    // A selector listed twice keeps its last entry, as the assignment overwrites the earlier
    // Method. No lock is needed, because no other thread can reach the object before it is
    // registered.
    methods_[method.selector] = std::make_shared<Method>(method.selector, std::move(implementation),
                                                         std::move(method.typeEncoding));
  }
}

std::shared_ptr<Class> Class::makeRoot() {
  Definition definition;
  definition.name = "Object";
  definition.cppType = std::type_index(typeid(Object));
  return std::shared_ptr<Class>(new Class(std::move(definition)));
}

std::shared_ptr<Class> Class::root() {
  // The initialiser runs once and takes the registry's lock itself, so root() must be called
  // before locking; a first call made under the lock would wait for its own thread.
  static const std::shared_ptr<Class> rootClass = [] {
    std::shared_ptr<Class> made = makeRoot();
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.classes.push_back(made);
    r.byName.emplace(made->name_, made);
    r.byType.emplace(std::type_index(typeid(Object)), made);
    return made;
  }();
  return rootClass;
}

std::shared_ptr<Class> Class::registerClass(Definition definition) {
  if (!definition.superclass) definition.superclass = root();
  root();  // the root comes first in the class list
  Registry& r = registry();
  // Copied before the definition is moved from, since the checks, the type index and the log line
  // still need them.
  const std::string name = definition.name;
  const std::optional<std::type_index> cppType = definition.cppType;
  std::shared_ptr<Class> made(new Class(std::move(definition)));
  {
    // Checks and insertions share one exclusive lock, so when two threads register the same name,
    // one gets the class and the other null. A refused class is in none of the containers.
    std::unique_lock lock(r.mutex);
    const bool nameTaken = r.byName.count(name) != 0;
    const bool typeTaken = cppType && r.byType.count(*cppType) != 0;
    if (!nameTaken && !typeTaken) {
      r.classes.push_back(made);
      r.byName.emplace(name, made);
      if (cppType) r.byType.emplace(*cppType, made);
      return made;
    }
  }
  log(fmt::format("Class::registerClass: {} is already registered", name));
  return nullptr;
}

std::shared_ptr<Class> Class::named(std::string_view name) {
  root();
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  auto it = r.byName.find(std::string(name));
  return it == r.byName.end() ? nullptr : it->second;
}

// The match is on the exact dynamic type: an object of an unregistered subclass gives null, not
// the class of its registered base.
std::shared_ptr<Class> Class::of(const Object& object) {
  root();
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  auto it = r.byType.find(std::type_index(typeid(object)));
  return it == r.byType.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Class>> Class::classList() {
  root();
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  return r.classes;
}

bool Class::isSubclassOf(const Class& other) const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    if (c == &other) return true;
  }
  return false;
}

// Needs no lock, because the property lists are const after construction. The pointer leads into
// the declaring class and is valid as long as that class lives.
const Property* Class::property(std::string_view name) const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    for (const Property& p : c->properties_) {
      if (p.name() == name) return &p;
    }
  }
  return nullptr;
}

const InstanceVariable* Class::instanceVariable(std::string_view name) const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    for (const InstanceVariable& v : c->instanceVariables_) {
      if (v.name == name) return &v;
    }
  }
  return nullptr;
}

// The nearest class with a getter decides alone: if it answers nothing for the key, superclasses
// further up are not asked.
std::optional<Value> Class::valueForUndefinedKey(const Object& object, std::string_view key) const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    if (c->undefinedKeyGetter_) return c->undefinedKeyGetter_(object, key);
  }
  return std::nullopt;
}

bool Class::setValueForUndefinedKey(Object& object, std::string_view key,
                                    const Value& value) const {
  for (const Class* c = this; c; c = c->superclass_.get()) {
    if (c->undefinedKeySetter_) return c->undefinedKeySetter_(object, key, value);
  }
  return false;
}

// Holds one shared lock for the whole walk. An inherited method is the superclass's own Method
// object, so setting its implementation changes it for every class that inherits it.
std::shared_ptr<Method> Class::instanceMethod(std::string_view selector) const {
  std::shared_lock lock(registry().mutex);
  for (const Class* c = this; c; c = c->superclass_.get()) {
    auto it = c->methods_.find(selector);
    if (it != c->methods_.end()) return it->second;
  }
  return nullptr;
}

std::shared_ptr<Method> Class::ownMethod(std::string_view selector) const {
  std::shared_lock lock(registry().mutex);
  auto it = methods_.find(selector);
  return it == methods_.end() ? nullptr : it->second;
}

bool Class::addMethod(std::string selector, Method::Implementation implementation,
                      std::string typeEncoding) {
  auto shared = std::make_shared<const Method::Implementation>(std::move(implementation));
  std::unique_lock lock(registry().mutex);
  if (methods_.count(selector) != 0) return false;
  auto method = std::make_shared<Method>(selector, std::move(shared), std::move(typeEncoding));
  methods_.emplace(std::move(selector), std::move(method));
  return true;
}

void Class::replaceMethod(std::string selector, Method::Implementation implementation,
                          std::string typeEncoding) {
  auto shared = std::make_shared<const Method::Implementation>(std::move(implementation));
  std::unique_lock lock(registry().mutex);
  auto it = methods_.find(selector);
  if (it != methods_.end()) {
    // The Method object stays and only its implementation changes, so holders of the pointer see
    // the new one too. The passed type encoding is dropped here.
    it->second->implementation_.swap(shared);
    return;
  }
  auto method = std::make_shared<Method>(selector, std::move(shared), std::move(typeEncoding));
  methods_.emplace(std::move(selector), std::move(method));
}

}  // namespace platform
