/*
 * Guards one compiled script and its time stamp with a mutex; getters return by value under the
 * lock. Each call locks by itself, so reading both fields in turn is not one joint snapshot.
 */
#include "QNKit/scripting/QNScriptProcessorCacheItem.h"

std::shared_ptr<QNScriptProcessorCacheItem> QNScriptProcessorCacheItem::init() {
  return std::make_shared<QNScriptProcessorCacheItem>();
}

double QNScriptProcessorCacheItem::lastUsedTimeStamp() const {
  std::lock_guard lock(mutex_);
  return lastUsedTimeStamp_;
}

void QNScriptProcessorCacheItem::setLastUsedTimeStamp(double timeStamp) {
  std::lock_guard lock(mutex_);
  lastUsedTimeStamp_ = timeStamp;
}

platform::Data QNScriptProcessorCacheItem::compiledScriptData() const {
  std::lock_guard lock(mutex_);
  return compiledScriptData_;
}

void QNScriptProcessorCacheItem::setCompiledScriptData(platform::Data data) {
  std::lock_guard lock(mutex_);
  compiledScriptData_ = std::move(data);
}
