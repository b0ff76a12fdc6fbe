/*
 * Keeps a process-wide map from names to thread objects and looks up, starts or wraps threads on
 * demand. The class-wide monitor guards that map, while each object's own monitor guards its
 * thread, run loop and name. A thread made by name stores its own run loop and then signals a
 * semaphore its maker waits on, so the maker returns a complete object. Blocks are handed to the
 * underlying thread, which performs them on its run loop.
 */
#include "QNFoundation/RunLoopThread/QNRunLoopThread.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoopSource.h"

extern "C" {
const char kQNRunLoopThreadNameAsyncNetworking[] = "QNRunLoopThreadAsyncNetworking";
}

namespace {

constexpr char kMainThreadName[] = "__main__";

// The class-wide monitor and the registry it guards. Both live for the whole
// process (entries are never removed, threads made by name never end on their
// own), so they are never destroyed.
std::recursive_mutex& classMonitor() {
  static platform::NoDestructor<std::recursive_mutex> monitor;
  return *monitor;
}

// Callers hold classMonitor() for as long as they use the returned reference.
std::map<std::string, std::shared_ptr<QNRunLoopThread>>& registry() {
  static platform::NoDestructor<std::map<std::string, std::shared_ptr<QNRunLoopThread>>> threads;
  return *threads;
}

}  // namespace

QNRunLoopThread::QNRunLoopThread(PrivateTag, std::string name,
                                 std::shared_ptr<platform::Thread> thread,
                                 const std::shared_ptr<platform::RunLoop>& runLoop)
    : thread_(std::move(thread)), runLoop_(runLoop), name_(std::move(name)) {}

QNRunLoopThread::~QNRunLoopThread() = default;

std::shared_ptr<QNRunLoopThread> QNRunLoopThread::runLoopThreadNamed(
    const std::optional<std::string>& name) {
  if (!name) return nullptr;
  // Held from lookup to insertion, so two callers asking for one new name cannot each start a
  // thread. It stays held while a new thread starts up, so threadMain must not need this monitor
  // before it signals.
  std::lock_guard lock(classMonitor());
  auto& threads = registry();
  auto found = threads.find(*name);
  if (found != threads.end()) return found->second;
  auto made = *name == kMainThreadName ? initWithMainThread() : initWithName(*name);
  threads.emplace(*name, made);
  return made;
}

std::shared_ptr<QNRunLoopThread> QNRunLoopThread::mainRunLoopThread() {
  return runLoopThreadNamed(std::string(kMainThreadName));
}

std::shared_ptr<QNRunLoopThread> QNRunLoopThread::currentRunLoopThread() {
  if (platform::Thread::isMainThread()) return mainRunLoopThread();
  std::shared_ptr<platform::Thread> current = platform::Thread::current();
  std::lock_guard lock(classMonitor());
  // Matching by thread object lets a thread made by name find its own entry instead of being
  // wrapped a second time.
  for (const auto& [name, entry] : registry()) {
    if (entry->thread() == current) return entry;
  }
  // The entry retains the thread object, so this address cannot be reused for another one while it
  // serves as a key.
  std::string name = fmt::format("{}", fmt::ptr(current.get()));
  auto wrapper = initWithName(name, current, platform::RunLoop::currentShared());
  registry().emplace(std::move(name), wrapper);
  return wrapper;
}

std::shared_ptr<QNRunLoopThread> QNRunLoopThread::initWithMainThread() {
  return std::make_shared<QNRunLoopThread>(PrivateTag{}, kMainThreadName,
                                           platform::Thread::mainThread(),
                                           platform::RunLoop::mainShared());
}

std::shared_ptr<QNRunLoopThread> QNRunLoopThread::initWithName(const std::string& name) {
  auto self = std::make_shared<QNRunLoopThread>(PrivateTag{}, name, nullptr, nullptr);
  auto thread =
      platform::Thread::detachNewThread("QNRunLoopThread:" + name, [self] { threadMain(self); });
  {
    // The new thread may already be running and using this object, hence the lock.
    std::lock_guard lock(self->monitor());
    self->thread_ = std::move(thread);
  }
  // The count starts at 0, so this blocks until threadMain has stored the run loop; if the signal
  // came first, it returns at once.
  self->syncSemaphore_.wait();
  return self;
}

std::shared_ptr<QNRunLoopThread> QNRunLoopThread::initWithName(
    const std::string& name, std::shared_ptr<platform::Thread> thread,
    const std::shared_ptr<platform::RunLoop>& runLoop) {
  return std::make_shared<QNRunLoopThread>(PrivateTag{}, name, std::move(thread), runLoop);
}

// The body of a thread made by name; |self| is held for the thread's life.
void QNRunLoopThread::threadMain(const std::shared_ptr<QNRunLoopThread>& self) {
  std::shared_ptr<platform::Thread> thread = platform::Thread::current();
  thread->setName("QNRunLoopThread:" + self->name());
  std::shared_ptr<platform::RunLoop> runLoop = platform::RunLoop::currentShared();
  // A source that never fires keeps the idle loop waiting instead of
  // returning at once from every slice.
  auto keepAlive = platform::RunLoopSource::create([] {});
  runLoop->addSource(keepAlive, platform::kRunLoopDefaultMode);
  {
    std::lock_guard lock(self->monitor());
    self->runLoop_ = runLoop;
  }
  // Signalled only after the run loop is stored, or the maker could return an object whose
  // runLoop() is still null.
  self->syncSemaphore_.signal();

  // Cancelling the thread ends the loop at the next slice.
  while (!thread->isCancelled()) runLoop->runUntilDate(platform::Clock::now() + 5);

  runLoop->removeSource(keepAlive, platform::kRunLoopDefaultMode);
  std::lock_guard lock(self->monitor());
  self->runLoop_.reset();
}

void QNRunLoopThread::executeBlock(const std::function<void()>& block) {
  if (block) block();
}

void QNRunLoopThread::dispatchBlockToRunLoopAsync(std::function<void()> block) {
  if (!block) return;
  // thread() copies the pointer under the monitor, so no lock is held during the hand-over.
  // Without a thread the block is dropped.
  if (auto target = thread()) {
    target->performBlock([block = std::move(block)] { executeBlock(block); }, false);
  }
}

std::string QNRunLoopThread::name() const {
  std::lock_guard lock(monitor());
  return name_;
}

// Changes only this object's name; the registry key and the underlying thread's name stay as they
// were.
void QNRunLoopThread::setName(std::string name) {
  std::lock_guard lock(monitor());
  name_ = std::move(name);
}

std::shared_ptr<platform::Thread> QNRunLoopThread::thread() const {
  std::lock_guard lock(monitor());
  return thread_;
}

std::shared_ptr<platform::RunLoop> QNRunLoopThread::runLoop() const {
  std::lock_guard lock(monitor());
  // A wrapped thread's run loop is done once its thread ends.
  auto runLoop = runLoop_.lock();
  if (!runLoop || runLoop->isFinished()) return nullptr;
  return runLoop;
}
