// A declared property of a registered class: its name, its attribute string
// and the accessors through which key-value coding reads and writes it.
//
// Attribute strings follow the runtime's form, comma-separated codes with an
// optional value: "T@\"NSString\",C,N,V_title" is an object of type NSString,
// copied, nonatomic, backed by the variable _title. The codes used here:
// T type, C copy, & retain, W weak, R read-only, N nonatomic, V backing variable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace platform {

class Object;

class Property {
 public:
  using Getter = std::function<Value(const Object&)>;
  using Setter = std::function<void(Object&, const Value&)>;

  // A property without setter is read-only for key-value coding. With
  // automaticNotification, a change made through key-value coding announces
  // itself to observers; a property whose setter announces its own changes
  // turns it off so that observers hear of each change once.
  Property(std::string name, std::string attributes, Getter getter, Setter setter = {},
           bool automaticNotification = true);

  const std::string& name() const { return name_; }
  const std::string& attributes() const { return attributes_; }

  // The value of the attribute with the given code ("" for a flag without
  // value), or nothing when the attribute is absent.
  std::optional<std::string> attributeValue(char code) const;
  bool hasAttribute(char code) const { return attributeValue(code).has_value(); }

  bool isCopy() const { return hasAttribute('C'); }
  bool isRetain() const { return hasAttribute('&'); }
  bool isWeak() const { return hasAttribute('W'); }
  bool isReadOnly() const { return hasAttribute('R') || !setter_; }
  // The backing variable's name from the "V" attribute; empty when none.
  std::string backingName() const { return attributeValue('V').value_or(std::string()); }

  const Getter& getter() const { return getter_; }
  const Setter& setter() const { return setter_; }
  bool notifiesObserversAutomatically() const { return automaticNotification_; }

 private:
  std::string name_;
  std::string attributes_;
  Getter getter_;
  Setter setter_;
  bool automaticNotification_;
};

// A variable of a registered class that a property can name as its backing
// store; only accessors, so that teardown helpers can clear it by name.
struct InstanceVariable {
  std::string name;
  Property::Getter get;
  Property::Setter set;
};

}  // namespace platform
