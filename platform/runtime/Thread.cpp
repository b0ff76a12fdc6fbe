/*
 * Pairs a thread with an object that holds its name and its run loop, found through a thread-local
 * slot. A started thread binds its object, runs its body, marks itself finished and then lets go
 * of its run loop; a foreign thread gets an object when it first asks. Blocks meant for a thread
 * go through its run loop, and a caller that waits is woken once the block has run or was dropped.
 * Sleeping follows the clock: in virtual time the main thread moves the clock and other threads
 * wait for it.
 */
#include "platform/runtime/Thread.h"

#include <pthread.h>

#include <fmt/format.h>
#include <chrono>
#include <condition_variable>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/Platform.h"
#include "platform/runtime/RunLoop.h"

namespace platform {
namespace {

struct ThreadHolder {
  std::shared_ptr<Thread> thread;
};
thread_local ThreadHolder tThread;

std::shared_ptr<Thread>& mainThreadSlot() {
  static NoDestructor<std::shared_ptr<Thread>> slot;
  return *slot;
}
std::mutex gMainMutex;

}  // namespace

Thread::Thread(Private, std::string name, std::shared_ptr<RunLoop> loop, bool isMain)
    : name_(std::move(name)), loop_(std::move(loop)), isMain_(isMain) {}

Thread::~Thread() = default;

// Must run on the thread that the object stands for, since the id and both bindings are those of
// the caller.
void Thread::bindCurrent(const std::shared_ptr<Thread>& thread) {
  thread->id_ = std::this_thread::get_id();
  tThread.thread = thread;
  RunLoop::adoptForCurrentThread(thread->loop_);
}

std::shared_ptr<Thread> Thread::current() {
  if (!tThread.thread) {
    // Before adoptMainThread() has bound it, the main thread still gets the one shared object and
    // not a second, unnamed one.
    if (platform::isMainThread()) return mainThread();
    auto thread =
        std::make_shared<Thread>(Private{}, std::string(), RunLoop::currentShared(), false);
    thread->id_ = std::this_thread::get_id();
    tThread.thread = thread;
  }
  return tThread.thread;
}

void Thread::adoptMainThread() { bindCurrent(mainThread()); }

std::shared_ptr<Thread> Thread::mainThread() {
  std::lock_guard lock(gMainMutex);
  auto& slot = mainThreadSlot();
  if (!slot) slot = std::make_shared<Thread>(Private{}, "main", RunLoop::mainShared(), true);
  return slot;
}

bool Thread::isMainThread() { return platform::isMainThread(); }

std::shared_ptr<Thread> Thread::detachNewThread(std::string name, std::function<void()> body) {
  // The loop exists before the thread starts, so the caller can queue blocks through the returned
  // object at once.
  auto thread =
      std::make_shared<Thread>(Private{}, std::move(name), RunLoop::createForThread(), false);
  std::thread([thread, body = std::move(body)]() mutable {
    bindCurrent(thread);
    thread->applySystemName();
    if (body) body();
    // Destroys the body's captures while this thread still has its object and its run loop, which
    // their destructors may ask for.
    body = nullptr;
    thread->markFinished();
    // The run loop of this thread goes with it.
    RunLoop::adoptForCurrentThread(nullptr);
    tThread.thread.reset();
  }).detach();
  return thread;
}

void Thread::markFinished() {
  finished_ = true;
  loop_->threadFinished();
}

std::string Thread::systemThreadName(const std::string& name) {
  constexpr std::size_t kMax = 15;
  if (name.size() <= kMax) return name;
  // name[15] is the first byte left out. With 14 ASCII letters and a two-byte character, name[15]
  // continues that character, so the cut moves back to 14 and the character is dropped whole.
  std::size_t cut = kMax;
  // Back up over UTF-8 continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::string Thread::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void Thread::setName(std::string name) {
  {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
  }
  // Done after the lock is released, because applySystemName() takes it again through name().
  // Called from another thread, only the stored name changes.
  if (id_ == std::this_thread::get_id()) applySystemName();
}

void Thread::applySystemName() {
  std::string systemName = systemThreadName(name());
  if (!systemName.empty()) pthread_setname_np(pthread_self(), systemName.c_str());
}

void Thread::cancel() { cancelled_ = true; }
bool Thread::isCancelled() const { return cancelled_; }
bool Thread::isFinished() const { return finished_; }

std::string Thread::description() const {
  return fmt::format("<Thread: {}>{{name = {}}}", static_cast<const void*>(this), name());
}

void Thread::sleepForTimeInterval(TimeInterval seconds) {
  // Written as a negation so that NaN returns here too.
  if (!(seconds > 0)) return;
  if (!Clock::isVirtual()) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return;
  }
  if (isMainThread()) {
    Clock::advance(seconds);
    return;
  }
  // Shared with the clock listener, which may still be running when the
  // sleeper has gone.
  struct Sleeper {
    std::mutex mutex;
    std::condition_variable cv;
    bool awake = false;
    BackgroundActivity::BlockedWaiter* blocked = nullptr;  // while this thread waits
    TimeInterval wakeAt = 0;
  };
  auto sleeper = std::make_shared<Sleeper>();
  sleeper->wakeAt = Clock::awakeTime() + seconds;
  auto wakeIfDue = [weak = std::weak_ptr<Sleeper>(sleeper)] {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    // A clock that is no longer virtual wakes the sleeper whatever its deadline.
    if (s->awake || (Clock::isVirtual() && Clock::awakeTime() < s->wakeAt)) return;
    s->awake = true;
    // Points to the sleeping thread's stack. That thread clears it under this same lock before it
    // returns, so it is valid whenever it is set.
    if (s->blocked) s->blocked->credit();
    s->cv.notify_one();
  };
  // Lives on this thread's stack: ending the wait restores this thread's
  // count of running work, wherever the last reference to the sleeper goes.
  BackgroundActivity::BlockedWaiter blocked;
  Clock::ListenerToken token = Clock::addListener(wakeIfDue);
  Clock::setDeadline(sleeper.get(), sleeper->wakeAt);
  {
    std::unique_lock lock(sleeper->mutex);
    // Time may have moved on before the listener was added; checking again under the lock keeps
    // that wake-up from being missed.
    if (!sleeper->awake && Clock::isVirtual() && Clock::awakeTime() < sleeper->wakeAt) {
      sleeper->blocked = &blocked;
      blocked.block();
      sleeper->cv.wait(lock, [&] { return sleeper->awake; });
    }
    sleeper->awake = true;
    sleeper->blocked = nullptr;
  }
  Clock::setDeadline(sleeper.get(), std::nullopt);
  Clock::removeListener(token);
}

void Thread::performBlock(std::function<void()> block, bool waitUntilDone) {
  if (!block) return;
  if (finished_ || loop_->isFinished()) {
    log(fmt::format("Thread::performBlock: thread \"{}\" has finished; the block is dropped",
                    name()));
    return;
  }
  if (!waitUntilDone) {
    loop_->performBlock(std::move(block));
    return;
  }
  // Queueing the block and then waiting would block this thread for good, as its loop could not
  // run.
  if (id_ == std::this_thread::get_id()) {
    block();
    return;
  }
  // The caller waits until the block ran or was dropped with its run loop.
  struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    BackgroundActivity::BlockedWaiter* waiter = nullptr;
    void finish() {
      std::lock_guard lock(mutex);
      done = true;
      if (waiter) waiter->credit();
      cv.notify_all();
    }
  };
  // Reports completion from its destructor, so the caller is released whether the block ran or was
  // destroyed unrun.
  struct Signaller {
    std::shared_ptr<Completion> completion;
    ~Signaller() {
      if (completion) completion->finish();
    }
  };
  auto completion = std::make_shared<Completion>();
  auto signaller = std::make_shared<Signaller>();
  signaller->completion = completion;
  loop_->performBlock([block = std::move(block), signaller]() mutable {
    block();
    // The captures go before the caller is woken, so they are not still being destroyed here when
    // it continues.
    block = nullptr;
    signaller.reset();
  });
  signaller.reset();  // the queued block now holds the only reference
  BackgroundActivity::BlockedWaiter blocked;
  std::unique_lock lock(completion->mutex);
  // The block may be done by now; then no wake-up is to come and the caller must not start
  // waiting.
  if (completion->done) return;
  completion->waiter = &blocked;
  blocked.block();
  completion->cv.wait(lock, [&] { return completion->done; });
  completion->waiter = nullptr;
}

}  // namespace platform
