// User defaults: the values an application reads by key, searched through its
// domains in this order:
//   1. the argument domain ("-Key value" pairs of the command line; volatile),
//   2. the application's persistent domain (its identifier),
//   3. the global domain (NSGlobalDomain, shared by all applications),
//   4. the registration domain (registered defaults; volatile).
// Writes go to the application's domain (see PreferenceDomains for storage).
//
// Changes are announced for each key touched, whichever path made them (this
// object, another defaults object of the same application, or a direct write
// of the domain): to key-value observers of the key on this object (keys are
// key-value coding keys of the defaults), and to the observer callbacks below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kArgumentDomain = "NSArgumentDomain";
inline constexpr std::string_view kRegistrationDomain = "NSRegistrationDomain";

class UserDefaults : public Object {
 public:
  // The defaults of the running application: its identifier is
  // standardApplicationIdentifier().
  static std::shared_ptr<UserDefaults> standardUserDefaults();

  // The main bundle's identifier when it has one, else the program's name,
  // unless set here (an empty string restores the default). An identifier that
  // cannot name a domain gives the standard defaults the program's name too.
  static std::string standardApplicationIdentifier();
  static void setStandardApplicationIdentifier(std::string identifier);

  // Defaults for another application (or a suite): its domain, then the
  // global one. Answers null for an invalid domain name.
  static std::shared_ptr<UserDefaults> create(std::string applicationIdentifier);

  ~UserDefaults() override;

  const std::string& applicationIdentifier() const { return applicationIdentifier_; }

  // Reading through the search list. A missing key answers nil / 0 / false.
  Value objectForKey(std::string_view key) const;
  // Strings as they are, numbers as their description; otherwise nothing.
  std::optional<std::string> stringForKey(std::string_view key) const;
  Value arrayForKey(std::string_view key) const;       // nil unless an array
  Value dictionaryForKey(std::string_view key) const;  // nil unless a dictionary
  Value dataForKey(std::string_view key) const;        // nil unless data
  // Numbers and strings convert ("YES", "12"); other kinds answer 0 / false.
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;

  // Writing to the application's domain. A nil value removes the key; a value
  // that is no property list is refused (logged, nothing changes).
  void setObject(const Value& value, std::string_view key);
  void setInteger(std::int64_t value, std::string_view key);
  void setDouble(double value, std::string_view key);
  void setBool(bool value, std::string_view key);
  void removeObjectForKey(std::string_view key);
  // Several keys in one write of the domain's file.
  void setObjectsForKeys(const std::vector<std::pair<std::string, Value>>& values);

  // Adds to the registration domain (entries of `dictionary` win).
  void registerDefaults(const Value& dictionary);
  // The argument domain from a command line: each "-Key value" pair (the value
  // as a string); other arguments are skipped.
  void setArguments(const std::vector<std::string>& arguments);
  // A volatile domain by name (argument or registration), nil otherwise.
  Value volatileDomainForName(std::string_view name) const;

  // Persistent domains of any application (and the global domain).
  Value persistentDomainForName(std::string_view name) const;
  void setPersistentDomain(const Value& dictionary, std::string_view name);
  void removePersistentDomainForName(std::string_view name);

  // All keys and values that the search list answers.
  Value dictionaryRepresentation() const;

  // Writes pending changes and reads what other processes changed.
  bool synchronize();

  // Observer callbacks: called after a change of `key` (every key when empty)
  // that changed its value, on the changing thread, with the old and the new
  // value (nil when absent).
  using ObserverToken = std::uint64_t;
  using Observer =
      std::function<void(const std::string& key, const Value& oldValue, const Value& newValue)>;
  ObserverToken addObserver(std::string key, Observer observer);
  void removeObserver(ObserverToken token);

  // Lower level: before and after every change of a key (also when the value
  // stays the same), for objects that re-announce the change themselves.
  enum class ChangePhase { WillChange, DidChange };
  using ChangeListener = std::function<void(const std::string& key, ChangePhase phase)>;
  ObserverToken addChangeListener(ChangeListener listener);

  std::string className() const override { return "UserDefaults"; }
  static const std::shared_ptr<Class>& runtimeClass();

  // Test-only.

  // Forgets the shared object (its volatile domains and observers); the next
  // standardUserDefaults() makes a new one. For tests.
  static void resetForTesting();

 private:
  struct State;
  explicit UserDefaults(std::string applicationIdentifier);
  void subscribe();
  void announce(const std::vector<std::string>& keys, ChangePhase phase);
  bool searches(const std::string& domain) const;

  const std::string applicationIdentifier_;
  std::unique_ptr<State> state_;
};

}  // namespace platform
