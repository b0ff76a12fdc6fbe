// Which top-level items of the install roots the privileged tool's steps as
// root are working in right now, across all its connections. A tool run as
// root on a tree must see that tree stay as it was judged: no ordinary user
// can change a sealed tree of root's, so what could is another request of
// the tool itself (a second connection of the same requester, say, giving
// a folder in it to that requester while the tool reads it).
//
// A step as root that changes something takes a shared hold on the top-level
// items it changes; a tool run as root takes an exclusive hold on the
// top-level items of all its arguments for as long as it runs. Nobody waits:
// a hold that cannot be had now is refused (the step is refused, the tool
// runs with the requester's rights instead), so no two requests can wait for
// each other. A top-level item is known by its root's folder and its name,
// so a name still to be made is held as well as an existing item.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "QNKit/QNKitExport.h"

class QN_KIT_EXPORT QNPrivilegedItemHolds {
 public:
  struct Item {
    std::uint64_t rootDevice = 0;
    std::uint64_t rootInode = 0;
    std::string name;  // the first name below the root
    auto operator<=>(const Item&) const = default;
  };

  // What one step holds; let go when destroyed.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class QNPrivilegedItemHolds;
    void release();
    QNPrivilegedItemHolds* holds_ = nullptr;
    std::vector<Item> items_;
    bool exclusive_ = false;
  };

  // All of `items` held now, or nothing: an exclusive hold is refused while
  // any other hold is on one of them, a shared one while an exclusive hold is.
  std::optional<Hold> tryHold(std::vector<Item> items, bool exclusive);

 private:
  struct State {
    std::size_t shared = 0;
    bool exclusive = false;
  };
  void release(const std::vector<Item>& items, bool exclusive);

  std::mutex mutex_;
  std::map<Item, State> held_;  // under mutex_
};
