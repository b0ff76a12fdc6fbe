/*
 * Keeps one process-wide table from archive class name to superclass, factory and a property-list
 * flag, behind a single lock that each registry call holds for its own duration. The table is
 * filled with the built-in classes on first use, and registerClass adds entries or replaces them.
 * The lookups answer from it: an unknown name gives false, an empty factory or an empty chain.
 */
#include "platform/storage/Coding.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"

namespace platform {
namespace {

struct ClassEntry {
  std::string superclass;  // empty only for NSObject
  ArchiveClassRegistry::Factory factory;
  bool propertyList = false;
};

struct ArchiveClasses {
  std::map<std::string, ClassEntry, std::less<>> classes;

  ArchiveClasses() {
    classes["NSObject"] = {};
    auto builtIn = [&](const char* name, const char* superclass) {
      classes[name] = ClassEntry{superclass, nullptr, true};
    };
    builtIn("NSString", "NSObject");
    builtIn("NSMutableString", "NSString");
    builtIn("NSValue", "NSObject");
    builtIn("NSNumber", "NSValue");
    builtIn("NSData", "NSObject");
    builtIn("NSMutableData", "NSData");
    builtIn("NSDate", "NSObject");
    builtIn("NSArray", "NSObject");
    builtIn("NSMutableArray", "NSArray");
    builtIn("NSDictionary", "NSObject");
    builtIn("NSMutableDictionary", "NSDictionary");
    builtIn("NSNull", "NSObject");
    // NSValue serves as a link in NSNumber's chain (NSNumber, NSValue, NSObject) but is no
    // property-list class itself, so registerClass may replace it.
    classes["NSValue"].propertyList = false;
  }
};

LockedState<ArchiveClasses>& archiveClasses() {
  static NoDestructor<LockedState<ArchiveClasses>> r;
  return *r;
}

}  // namespace

void ArchiveClassRegistry::registerClass(std::string name, std::string superclassName,
                                         Factory factory) {
  auto [r, lock] = archiveClasses().lock();
  // Checked before the entry is made below, so a new class naming itself as superclass falls back
  // to NSObject too.
  if (superclassName.empty() || !r.classes.count(superclassName)) superclassName = "NSObject";
  ClassEntry& entry = r.classes[name];
  if (entry.propertyList || name == "NSObject") return;  // built-in classes stay as they are
  entry = ClassEntry{std::move(superclassName), std::move(factory), false};
}

bool ArchiveClassRegistry::isKnown(std::string_view name) {
  auto [r, lock] = archiveClasses().lock();
  return r.classes.find(name) != r.classes.end();
}

ArchiveClassRegistry::Factory ArchiveClassRegistry::factory(std::string_view name) {
  auto [r, lock] = archiveClasses().lock();
  auto it = r.classes.find(name);
  // A copy, so the caller runs the factory after the lock is released.
  return it == r.classes.end() ? Factory() : it->second.factory;
}

std::vector<std::string> ArchiveClassRegistry::classChain(std::string_view name) {
  auto [r, lock] = archiveClasses().lock();
  std::vector<std::string> chain;
  auto it = r.classes.find(name);
  // Replacing entries can make two classes each other's superclass; the cap ends such a walk at 64
  // names.
  while (it != r.classes.end() && chain.size() < 64) {
    chain.push_back(it->first);
    if (it->second.superclass.empty()) break;
    it = r.classes.find(it->second.superclass);
  }
  return chain;
}

bool ArchiveClassRegistry::isPropertyListClass(std::string_view name) {
  auto [r, lock] = archiveClasses().lock();
  auto it = r.classes.find(name);
  return it != r.classes.end() && it->second.propertyList;
}

}  // namespace platform
