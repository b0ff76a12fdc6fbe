// The callback registries of the screen class (display configuration,
// default screen, display power): each registration wraps the callback in a
// token that calls it with its owner (not retained) and the event's values.
// The token is what registering answers and unregistering takes. When the
// owner is the screen class itself the token goes first and stays for
// good; any other owner takes its tokens away when it is freed.
//
// All registries share the screen class's one recursive lock. Firing walks
// the list under it (configuration, default screen) or walks a copy taken
// under it (power).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "QNKit/Kernel/QNAssociatedTargetBlockTrampoline.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"

namespace QNScreenCallbacks {

// The lock of the screen class, shared by screen identities and power.
QN_KIT_EXPORT std::recursive_mutex& screenClassLock();
// Stands for the screen class as an owner.
QN_KIT_EXPORT const std::shared_ptr<platform::Object>& screenClassOwner();

template <class... Args>
class Token : public platform::Object {
 public:
  using Callback = std::function<void(const std::shared_ptr<platform::Object>& owner, Args...)>;
  Token(Callback callback, const std::shared_ptr<platform::Object>& owner)
      : callback_(std::move(callback)), owner_(owner) {}
  void operator()(Args... args) const { callback_(owner_.lock(), args...); }

 private:
  Callback callback_;
  std::weak_ptr<platform::Object> owner_;
};

template <class... Args>
class Registry : public std::enable_shared_from_this<Registry<Args...>> {
 public:
  using TokenType = Token<Args...>;
  using TokenPtr = std::shared_ptr<TokenType>;

  // Null for a missing callback.
  TokenPtr add(typename TokenType::Callback callback,
               const std::shared_ptr<platform::Object>& owner) {
    if (!callback) return nullptr;
    auto token = std::make_shared<TokenType>(std::move(callback), owner);
    {
      std::lock_guard<std::recursive_mutex> lock(screenClassLock());
      if (owner == screenClassOwner()) {
        tokens_.insert(tokens_.begin(), token);
        return token;
      }
      tokens_.push_back(token);
    }
    if (owner) {
      std::weak_ptr<TokenType> weakToken = token;
      std::weak_ptr<Registry> weakRegistry = this->weak_from_this();
      QNAssociatedTargetBlockTrampoline::addDeallocBlock(
          *owner, [weakRegistry, weakToken](platform::Object*) {
            auto registry = weakRegistry.lock();
            auto t = weakToken.lock();
            if (registry && t) registry->remove(t);
          });
    }
    return token;
  }

  void remove(const TokenPtr& token) {
    if (!token) return;
    std::lock_guard<std::recursive_mutex> lock(screenClassLock());
    tokens_.erase(std::remove(tokens_.begin(), tokens_.end(), token), tokens_.end());
  }

  // Under the lock, over the list itself (a token removed meanwhile may
  // shift the walk, never break it).
  void fireLocked(Args... args) {
    std::lock_guard<std::recursive_mutex> lock(screenClassLock());
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      TokenPtr token = tokens_[i];
      (*token)(args...);
    }
  }

  // Over a copy taken under the lock, called outside it.
  void fireCopy(Args... args) {
    std::vector<TokenPtr> copy;
    {
      std::lock_guard<std::recursive_mutex> lock(screenClassLock());
      copy = tokens_;
    }
    for (const auto& token : copy) (*token)(args...);
  }

  std::size_t countForTesting() const {
    std::lock_guard<std::recursive_mutex> lock(screenClassLock());
    return tokens_.size();
  }

 private:
  std::vector<TokenPtr> tokens_;
};

}  // namespace QNScreenCallbacks
