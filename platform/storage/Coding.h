// Objects that can be stored in keyed archives, and the registry that makes
// them again by class name when an archive is read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

// Implemented by archivable objects (alongside platform::Object). Every class
// that implements it also registers a factory with ArchiveClassRegistry.
class Coding {
 public:
  virtual ~Coding() = default;
  // The name written to the archive's class record.
  virtual std::string archiveClassName() const = 0;
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

// Class names known to archives: the property-list classes (built in) and the
// registered archivable classes. Names admitted by an allow-list follow this
// registry's own class chains, never the chain an archive claims.
class ArchiveClassRegistry {
 public:
  // Makes an object from the record the coder is positioned at; null (or a
  // failure reported with KeyedUnarchiver::failWithError) fails the decoding.
  using Factory = std::function<std::shared_ptr<Object>(KeyedUnarchiver& coder)>;

  // Registers (or replaces) a class. `superclassName` is the class it derives
  // from in archives ("NSObject" when empty); it must be known already.
  static void registerClass(std::string name, std::string superclassName, Factory factory);
  static bool isKnown(std::string_view name);
  // The factory of a registered class; empty for the built-in classes and
  // unknown names.
  static Factory factory(std::string_view name);
  // The class and its superclasses up to "NSObject"; empty for unknown names.
  static std::vector<std::string> classChain(std::string_view name);
  // Whether the name is one of the property-list classes (strings, numbers,
  // data, dates, arrays, dictionaries, null).
  static bool isPropertyListClass(std::string_view name);
};

}  // namespace platform
