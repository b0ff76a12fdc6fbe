/*
 * Ties block observations to the observed object by keeping their trampolines in a list attached
 * to it. Adding starts a trampoline and then files it in the list; removal, by token or by owner,
 * stops the trampoline and takes it out, and an emptied list is detached. Each lookup or change of
 * the list runs as a synchronous turn on the trampolines' sync queue, so it is complete when the
 * function returns.
 */
#include "QNKit/Kernel/QNObjectBlockObserver.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/Format.h"
#include "platform/core/Log.h"

const char kQNObjectBlockObserverArrayKey[] = "kQNObjectBlockObserverArrayKey";

namespace {

using TrampolineList = std::vector<std::shared_ptr<QNObjectBlockObserverTrampoline>>;

// The mutable list attached to an observed object; read and changed on the
// sync queue only.
class QNObjectBlockObserverList : public platform::Object {
 public:
  TrampolineList items;
};

// Null when nothing is attached yet, which callers must test for.
std::shared_ptr<QNObjectBlockObserverList> listOf(const platform::Object& receiver) {
  return receiver.associatedObject(kQNObjectBlockObserverArrayKey)
      .asObject<QNObjectBlockObserverList>();
}

void detachIfEmpty(platform::Object& receiver,
                   const std::shared_ptr<QNObjectBlockObserverList>& list) {
  // A null list is accepted, because removing a token from an object without observations also
  // ends up here.
  if (list && list->items.empty()) {
    receiver.setAssociatedObject(kQNObjectBlockObserverArrayKey, platform::Value(),
                                 platform::AssociationPolicy::Retain);
  }
}

}  // namespace

namespace QNObjectBlockObserver {

const void* addObserverForKeyPath(platform::Object& receiver, std::string keyPath,
                                  std::uint64_t options, const void* owner,
                                  QNObjectBlockObserverBlock block) {
  // Locking the weak pointer gives null for an object that no shared pointer holds, where
  // shared_from_this() would throw.
  std::shared_ptr<platform::Object> observed = receiver.weak_from_this().lock();
  if (!observed || keyPath.empty()) return nullptr;
  std::shared_ptr<QNObjectBlockObserverTrampoline> trampoline =
      QNObjectBlockObserverTrampoline::initWithObject(observed, owner, std::move(keyPath), options,
                                                      std::move(block));
  trampoline->addObserverBlock();
  QNObjectBlockObserverTrampoline::syncQueue()->sync([&] {
    std::shared_ptr<QNObjectBlockObserverList> list = listOf(receiver);
    if (!list) {
      list = std::make_shared<QNObjectBlockObserverList>();
      receiver.setAssociatedObject(kQNObjectBlockObserverArrayKey, platform::Value(list),
                                   platform::AssociationPolicy::Retain);
    }
    list->items.push_back(trampoline);
  });
  // The caller gets an address without ownership; once the local pointer is gone, the list's
  // reference is what keeps the trampoline alive.
  return trampoline.get();
}

void removeObserverWithObserverBlockToken(platform::Object& receiver, const void* token) {
  std::shared_ptr<QNObjectBlockObserverTrampoline> removed;  // released after the queue's turn
  QNObjectBlockObserverTrampoline::syncQueue()->sync([&] {
    std::shared_ptr<QNObjectBlockObserverList> list = listOf(receiver);
    // The token is only compared, never dereferenced, so one whose trampoline is already gone can
    // still be passed in.
    auto found = list ? std::find_if(list->items.begin(), list->items.end(),
                                     [token](const auto& t) { return t.get() == token; })
                      : TrampolineList::iterator();
    // The list must be tested first: without one, the iterator is default-constructed and must not
    // be compared or used.
    if (list && found != list->items.end()) {
      // This second reference carries the trampoline past the erase below.
      removed = *found;
      removed->removeObserverBlock();
      list->items.erase(found);
    } else {
      platform::log(platform::format("%s: attempt to remove non-existing %p from %@",
                                     "QNObjectBlockObserver::removeObserverWithObserverBlockToken",
                                     token, receiver));
    }
    detachIfEmpty(receiver, list);
  });
}

void removeObjectBlockObserversWithOwner(platform::Object& receiver, const void* owner,
                                         std::optional<std::string_view> keyPath) {
  TrampolineList removed;  // released after the queue's turn
  QNObjectBlockObserverTrampoline::syncQueue()->sync([&] {
    std::shared_ptr<QNObjectBlockObserverList> list = listOf(receiver);
    if (!list) return;
    // Without a key path the owner alone decides. Owners are compared as pointers, so a null owner
    // matches the observations that were registered with null.
    auto matches = [&](const std::shared_ptr<QNObjectBlockObserverTrampoline>& t) {
      return t->owner() == owner && (!keyPath || t->keyPath() == *keyPath);
    };
    // The matches are stopped and gathered while the list is still intact; erasing inside this
    // loop would invalidate its iterators.
    for (const auto& trampoline : list->items) {
      if (!matches(trampoline)) continue;
      trampoline->removeObserverBlock();
      removed.push_back(trampoline);
    }
    // The predicate is asked a second time here, after the observations have stopped, so
    // removeObserverBlock() must leave a trampoline's owner and key path as they were. Otherwise a
    // stopped trampoline would stay in the list.
    list->items.erase(std::remove_if(list->items.begin(), list->items.end(), matches),
                      list->items.end());
    detachIfEmpty(receiver, list);
  });
}

}  // namespace QNObjectBlockObserver
