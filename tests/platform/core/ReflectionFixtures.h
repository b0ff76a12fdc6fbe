// Small registered classes shared by the reflection, key-value coding and
// key-value observing tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Class.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace fixtures {

// Setters here just assign. "title" and "child" are registered without the
// automaticNotification=false that Square passes for "side", so these setters hold no announcement
// of their own.
class Shape : public platform::Object {
 public:
  // The local static builds and commits the class on the first call, once even with several
  // threads, and later calls return the same object. The type strings use the Objective-C property
  // attribute format and must agree with the accessors beside them: "sides" is marked R, so it has
  // no setter, and names no backing variable because it is computed.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<Shape>("TestShape", platform::Class::root())
            .property("title", "T@\"NSString\",C,N,V_title", &Shape::title, &Shape::setTitle)
            .property("child", "T@\"TestShape\",&,N,V_child", &Shape::child, &Shape::setChild)
            .property("sides", "Tq,R,N", &Shape::sides)
            .instanceVariable("_title", &Shape::title_)
            .instanceVariable("_child", &Shape::child_)
            .method("describe", "@@:",
                    [](Shape& s, const std::vector<platform::Value>&) {
                      return platform::Value("shape " + s.title_);
                    })
            .commit();
    return cls;
  }

  std::string title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  std::shared_ptr<Shape> child() const { return child_; }
  void setChild(std::shared_ptr<Shape> child) { child_ = std::move(child); }
  // Registered as &Shape::sides. A call through a pointer to a virtual member goes by the object's
  // real type, so that one getter gives 4 for a Square.
  virtual std::int64_t sides() const { return 0; }

  std::string title_;
  std::shared_ptr<Shape> child_;
};

// A subclass whose "side" setter announces its own changes.
class Square : public Shape {
 public:
  // Fetching the superclass through Shape::runtimeClass() builds Shape first, whichever of the two
  // classes is asked for first.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<Square>("TestSquare", Shape::runtimeClass())
            .property("side", "Td,N,V_side", &Square::side, &Square::setSide,
                      /*automaticNotification=*/false)
            .property(
                "owner", "T@,W,N,V_owner",
                [](const Square& s) { return platform::Value(s.owner_.lock()); },
                [](Square& s, const platform::Value& v) { s.owner_ = v.asObject(); })
            .instanceVariable("_side", &Square::side_)
            .commit();
    return cls;
  }

  double side() const { return side_; }
  void setSide(double side) {
    // The scope object must exist before the assignment and outlive it, so that the change happens
    // between its constructor and destructor. Automatic notification is off for "side"; with both
    // in place one change could be announced twice.
    platform::KeyValueChangeScope announce(*this, "side");
    side_ = side;
  }
  std::int64_t sides() const override { return 4; }

  double side_ = 0;
  // Weak, so a Square does not keep its owner alive. The registered getter locks it on each read
  // and yields a Value made from a null pointer once the owner is gone.
  std::weak_ptr<platform::Object> owner_;
};

// Answers any key from its own table and announces each change of it.
class ValuesProxy : public platform::Object {
 public:
  // Registers no properties, so access by key goes through the two undefinedKeys handlers.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<ValuesProxy>("TestValuesProxy", platform::Class::root())
            .undefinedKeys(
                [](const platform::Object& o,
                   std::string_view key) -> std::optional<platform::Value> {
                  const auto& self = static_cast<const ValuesProxy&>(o);
                  auto it = self.values_.find(std::string(key));
                  // An absent key answers an empty Value, never nullopt, so reading a key that was
                  // not set is not reported as undefined.
                  return it == self.values_.end() ? platform::Value() : it->second;
                },
                [](platform::Object& o, std::string_view key, const platform::Value& value) {
                  // Writes by key go through set(), so they are announced just like direct calls.
                  static_cast<ValuesProxy&>(o).set(std::string(key), value);
                  return true;
                })
            .commit();
    return cls;
  }

  void set(const std::string& key, platform::Value value) {
    // Announces under the key being written, and must come before the table changes.
    platform::KeyValueChangeScope announce(*this, key);
    values_[key] = std::move(value);
  }

  std::map<std::string, platform::Value> values_;
};

// Holds a replaceable "values" proxy, like a defaults controller.
class Controller : public platform::Object {
 public:
  // "values" is read-only by key; the proxy is swapped through replaceValues(), which announces
  // it.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<Controller>("TestController", platform::Class::root())
            .property("values", "T@,R,N",
                      [](const Controller& c) { return platform::Value(c.values_); })
            .commit();
    return cls;
  }

  Controller() : values_(std::make_shared<ValuesProxy>()) {}
  void replaceValues(std::shared_ptr<ValuesProxy> values) {
    // The announced key is "values" itself. Keys inside the proxy are announced by the proxy's own
    // set().
    platform::KeyValueChangeScope announce(*this, "values");
    values_ = std::move(values);
  }

  std::shared_ptr<ValuesProxy> values_;
};

// A class is not built until its runtimeClass() first runs, which matters to code that looks it up
// by name. Shape comes along as the superclass of Square. Repeated calls change nothing.
inline void registerAll() {
  Square::runtimeClass();
  Controller::runtimeClass();
  ValuesProxy::runtimeClass();
}

}  // namespace fixtures
