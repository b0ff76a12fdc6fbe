/*
 * Carries distributed notifications between processes as signals on a D-Bus message bus. The
 * installed BusConnection is the notification centre's transport: send() queues a post from
 * whichever thread calls it, and the connection's own thread emits it. The same thread reads
 * matching signals, drops those that are its own, too large or not from a process of this user,
 * and hands the rest to the centre. install() swaps connections, and stop() must join the thread
 * before the bus is closed.
 */
#include "platform/ipc/DistributedNotificationBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/core/UniqueFd.h"
#include "platform/runtime/DistributedNotificationCenter.h"
#include "platform/storage/PropertyList.h"

namespace platform {
namespace {

// Emitting and matching both use these three names, so processes hear each other only while they
// agree on them.
constexpr const char* kObjectPath = "/org/tarnwell/DistributedNotifications";
constexpr const char* kInterface = "org.tarnwell.DistributedNotifications";
constexpr const char* kMember = "Posted";
// Senders whose pid is remembered; the table starts over beyond this.
constexpr std::size_t kRememberedSenders = 1024;

// Takes both the negative results of sd-bus and plain errno values: -2 and 2 give the same text.
std::string busError(int result) { return std::strerror(result < 0 ? -result : result); }

// Nil and a value that cannot be written as a property list both become empty text, which
// userInfoValue() turns back into nil.
std::string userInfoText(const Value& userInfo) {
  if (!userInfo) return {};
  auto bytes = PropertyList::write(userInfo, PropertyListFormat::Xml, nullptr);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

Value userInfoValue(std::string_view text) {
  if (text.empty()) return Value();
  auto value = PropertyList::read(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), nullptr);
  return value ? *value : Value();
}

struct Outgoing {
  DistributedNotification notification;
  bool deliverImmediately = false;
};

// One connection and the thread that serves it. Every sd-bus call happens on
// that thread; other threads only queue posts and wake it.
class BusConnection final : public DistributedNotificationTransport,
                            public std::enable_shared_from_this<BusConnection> {
 public:
  static std::shared_ptr<BusConnection> open(const std::string* address, Error* error) {
    auto connection = std::shared_ptr<BusConnection>(new BusConnection);
    // On failure start() has closed the bus and made no thread, so the destructor's stop() finds
    // nothing to join or close.
    if (!connection->start(address, error)) return nullptr;
    return connection;
  }

  ~BusConnection() override { stop(); }

  void send(const DistributedNotification& notification, bool deliverImmediately) override {
    {
      std::lock_guard lock(mutex_);
      // Once the connection has stopped nobody empties the queue, so posts are dropped instead of
      // collected.
      if (stopping_) return;
      outgoing_.push_back({notification, deliverImmediately});
    }
    wake();
  }

  // The order matters: the flag is set before the wake so that the thread sees it, and the join
  // comes before the close because the thread uses the bus. A second call finds no thread and no
  // bus and does nothing. Must not run on the serving thread, which cannot join itself. Posts
  // still queued are not sent; the flush covers what was already emitted.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
  }

 private:
  BusConnection() = default;

  bool start(const std::string* address, Error* error) {
    // Carries the first failure: each later step runs only while the result is not negative.
    int r = 0;
    if (address) {
      r = sd_bus_new(&bus_);
      if (r >= 0) r = sd_bus_set_address(bus_, address->c_str());
      // With an address of its own the connection must be told that it talks to a bus daemon, or
      // it would not register and get a unique name.
      if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
      if (r >= 0) r = sd_bus_start(bus_);
    } else {
      r = sd_bus_open_user(&bus_);
    }
    const char* unique = nullptr;
    if (r >= 0) r = sd_bus_get_unique_name(bus_, &unique);
    if (r >= 0) {
      uniqueName_ = unique;
      // The match keeps a bare pointer to this object, which is sound because stop() closes the
      // bus before the object goes.
      r = sd_bus_match_signal(bus_, nullptr, nullptr, kObjectPath, kInterface, kMember,
                              &BusConnection::onSignal, this);
    }
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (r < 0 || !wake_) {
      if (error) *error = posixError(r < 0 ? -r : errno, "no bus: " + busError(r < 0 ? r : errno));
      if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
      return false;
    }
    // Started last, so the bus, the unique name and the wake descriptor are set before the thread
    // reads them and need no lock.
    thread_ = std::thread([this] { serve(); });
    return true;
  }

  // Adds to the eventfd's count, which stays readable until it is read. A wake sent before the
  // thread reaches poll() is therefore not lost, and several wakes merge into one.
  void wake() {
    const std::uint64_t one = 1;
    if (wake_) [[maybe_unused]]
      auto written = ::write(wake_.get(), &one, sizeof one);
  }

  void serve() {
    for (;;) {
      std::deque<Outgoing> posts;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // Takes the whole queue at once so that the lock is free while the posts are emitted.
        posts.swap(outgoing_);
      }
      for (const Outgoing& post : posts) emit(post);
      int r = 0;
      // Each call handles a limited piece of work and answers above 0 while there may be more. It
      // must run dry before the wait, since messages already read into sd-bus no longer make the
      // descriptor readable. onSignal() runs inside this call.
      while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (r < 0) {
        log(format("DistributedNotificationBus: the bus connection ended: %@", busError(r)));
        // Later posts stay inside this process instead of piling up here.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        outgoing_.clear();
        return;
      }
      waitForWork();
    }
  }

  void waitForWork() {
    // The events are asked for anew each time, because sd-bus wants to write only while it has
    // output pending.
    pollfd entries[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                         {wake_.get(), POLLIN, 0}};
    std::uint64_t deadline = 0;
    int timeout = -1;
    if (sd_bus_get_timeout(bus_, &deadline) >= 0 && deadline != UINT64_MAX) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000 +
                                  static_cast<std::uint64_t>(now.tv_nsec) / 1000;
      // The deadline is an absolute monotonic time in microseconds and poll() takes milliseconds,
      // so the rest is rounded up: 1500 left give 2. Rounding down would wake too early and spin
      // until the deadline. A deadline already past gives 0, and none leaves -1, an endless wait.
      timeout = deadline <= nowUs ? 0 : static_cast<int>((deadline - nowUs + 999) / 1000);
    }
    ::poll(entries, 2, timeout);
    if (entries[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Reading sets the count back to zero; otherwise the next poll() would return at once.
      [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof count);
    }
  }

  void emit(const Outgoing& post) {
    const DistributedNotification& n = post.notification;
    const std::string info = userInfoText(n.userInfo);
    // Sent as name, whether there is an object, the object, the info and the immediate flag;
    // handle() reads the same signature. The separate flag tells a missing object from an empty
    // one. sd-bus takes booleans as int, hence the casts.
    const int r = sd_bus_emit_signal(bus_, kObjectPath, kInterface, kMember, "sbssb",
                                     n.name.c_str(), static_cast<int>(n.object.has_value()),
                                     n.object.value_or(std::string()).c_str(), info.c_str(),
                                     static_cast<int>(post.deliverImmediately));
    if (r < 0) log(format("DistributedNotificationBus: cannot post %@: %@", n.name, busError(r)));
  }

  static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    static_cast<BusConnection*>(userdata)->handle(message);
    // Zero even for a dropped signal, so that one bad message is not reported as an error of the
    // bus.
    return 0;
  }

  void handle(sd_bus_message* message) {
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr || uniqueName_ == sender) return;  // our own posts were delivered here
    const char* name = nullptr;
    const char* object = nullptr;
    const char* info = nullptr;
    int hasObject = 0;
    int deliverImmediately = 0;
    // The strings read here belong to the message, so everything kept beyond this call is copied
    // into the notification.
    if (sd_bus_message_read(message, "sbssb", &name, &hasObject, &object, &info,
                            &deliverImmediately) < 0)
      return;
    // Text exactly at a limit still passes. Checked before the sender is looked up and the
    // property list is parsed, so an oversized post costs neither.
    if (std::strlen(name) > DistributedNotificationBus::kMaximumNameBytes ||
        std::strlen(object) > DistributedNotificationBus::kMaximumObjectBytes ||
        std::strlen(info) > DistributedNotificationBus::kMaximumUserInfoBytes)
      return;
    const std::optional<pid_t> pid = senderProcess(message, sender);
    if (!pid) return;
    DistributedNotification n;
    n.name = name;
    if (hasObject) n.object = std::string(object);
    n.userInfo = userInfoValue(info);
    n.senderProcessIdentifier = *pid;
    DistributedNotificationCenter::defaultCenter().receive(std::move(n), deliverImmediately != 0);
  }

  // The sender's pid as the bus daemon knows its connection; nothing for
  // another user's connection or when the daemon cannot tell.
  std::optional<pid_t> senderProcess(sd_bus_message* message, const std::string& sender) {
    // A bus does not give a unique name to a second connection during its lifetime, so a
    // remembered pid stays right for that name. Failures are not remembered: such a sender is
    // looked up again at its next post.
    if (auto it = senders_.find(sender); it != senders_.end()) return it->second;
    sd_bus_creds* creds = nullptr;
    std::optional<pid_t> found;
    if (sd_bus_query_sender_creds(message, SD_BUS_CREDS_PID | SD_BUS_CREDS_EUID, &creds) >= 0) {
      pid_t pid = 0;
      uid_t uid = 0;
      if (sd_bus_creds_get_pid(creds, &pid) >= 0 && sd_bus_creds_get_euid(creds, &uid) >= 0 &&
          uid == ::geteuid() && pid > 0)
        found = pid;
      sd_bus_creds_unref(creds);
    }
    if (!found) {
      log(
          format("DistributedNotificationBus: dropped a post of %@, whose process is unknown or "
                 "another user's",
                 sender.substr(0, 64)));
      return std::nullopt;
    }
    // Bounds the table: with 1024 senders known, the next new one empties it and becomes its first
    // entry. The others are simply asked for again.
    if (senders_.size() >= kRememberedSenders) senders_.clear();
    senders_.emplace(sender, *found);
    return found;
  }

  sd_bus* bus_ = nullptr;
  std::string uniqueName_;
  UniqueFd wake_;
  std::thread thread_;
  std::map<std::string, pid_t> senders_;  // the serving thread's
  std::mutex mutex_;
  std::deque<Outgoing> outgoing_;
  // Guarded by mutex_ like the queue. Set by stop() or when the bus ends, and never cleared; going
  // on takes a new connection.
  bool stopping_ = false;
};

struct BusSlot {
  std::mutex mutex;
  std::shared_ptr<BusConnection> connection;
  // Stays true once set, so reconnecting does not add the reset step a second time.
  bool resetAdded = false;
};

BusSlot& busSlot() {
  static NoDestructor<BusSlot> slot;
  return *slot;
}

// Makes the connection, or none for null, the current one. Only the swap happens under the slot's
// lock, since stop() waits for a thread that may be busy delivering. The centre gets its new
// transport before the old one stops, so later posts do not go to a stopped connection.
void install(std::shared_ptr<BusConnection> connection) {
  std::shared_ptr<BusConnection> previous;
  bool addReset = false;
  {
    auto& slot = busSlot();
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.connection, connection);
    // A null connection leaves the flag untouched, so disconnecting first does not use up the
    // registration.
    addReset = connection && !std::exchange(slot.resetAdded, true);
  }
  DistributedNotificationCenter::defaultCenter().setTransport(connection);
  if (previous) previous->stop();
  if (addReset)
    ResetRegistry::add(ResetStage::Services, [] { DistributedNotificationBus::disconnect(); });
}

// Said once when the session bus is not there. Without any session bus set
// up for the user (sd-bus answers ENOMEDIUM) that is all there is to say.
std::string noSessionBusMessage(const Error& error) {
  constexpr const char* kStaysInside = "notifications stay inside this program.";
  if (error.domain() == kPOSIXErrorDomain && error.code() == ENOMEDIUM) {
    return std::string("There is no session bus: ") + kStaysInside;
  }
  return format("The session bus cannot be reached (%@): %@",
                busError(static_cast<int>(error.code())), kStaysInside);
}

}  // namespace

bool DistributedNotificationBus::connectSessionBus() {
  Error error;
  // A null address selects the user's session bus in start().
  auto connection = BusConnection::open(nullptr, &error);
  if (!connection) {
    static std::once_flag said;
    std::call_once(said, [&] { log(noSessionBusMessage(error)); });
    return false;
  }
  install(std::move(connection));
  return true;
}

bool DistributedNotificationBus::connect(const std::string& address, Error* error) {
  auto connection = BusConnection::open(&address, error);
  if (!connection) return false;
  install(std::move(connection));
  return true;
}

// Takes the transport away from the centre and stops the old connection; without one there is
// nothing to stop.
void DistributedNotificationBus::disconnect() { install(nullptr); }

bool DistributedNotificationBus::isConnected() {
  auto& slot = busSlot();
  std::lock_guard lock(slot.mutex);
  return slot.connection != nullptr;
}

}  // namespace platform
