#include "provider/skelvane/internal/mutexkv/mutexkv.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

namespace skelvane::provider::mutexkv {

// A plain binary lock rather than std::mutex: it may be released by another thread than the one
// that took it (a task of a task group may take a key that its callback releases).
struct MutexKV::KeyLock {
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
};

MutexKV::MutexKV() = default;
MutexKV::~MutexKV() = default;

MutexKV::KeyLock& MutexKV::Get(std::string_view key) {
  std::lock_guard lk(lock_);
  auto it = store_.find(key);
  if (it == store_.end()) it = store_.emplace(std::string(key), std::make_unique<KeyLock>()).first;
  return *it->second;
}

void MutexKV::Lock(std::string_view key) {
  KeyLock& k = Get(key);
  std::unique_lock lk(k.mu);
  k.cv.wait(lk, [&] { return !k.held; });
  k.held = true;
}

void MutexKV::Unlock(std::string_view key) {
  KeyLock& k = Get(key);
  {
    std::lock_guard lk(k.mu);
    k.held = false;
  }
  k.cv.notify_one();
}

KeyLocks MutexKV::LockAll(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // Built before the first key is taken, so that a key taken is always released by the guard.
  KeyLocks guard(this, {});
  guard.keys_.reserve(keys.size());
  for (auto& key : keys) {
    Lock(key);
    guard.keys_.push_back(std::move(key));
  }
  return guard;
}

KeyLocks MutexKV::LockOne(std::string key) {
  std::vector<std::string> keys;
  keys.push_back(std::move(key));
  return LockAll(std::move(keys));
}

std::unique_ptr<MutexKV> NewMutexKV() {
  return std::make_unique<MutexKV>();
}

KeyLocks::KeyLocks(KeyLocks&& other) noexcept
    : kv_(std::exchange(other.kv_, nullptr)), keys_(std::move(other.keys_)) {
  other.keys_.clear();
}

KeyLocks& KeyLocks::operator=(KeyLocks&& other) noexcept {
  if (this != &other) {
    Release();
    kv_ = std::exchange(other.kv_, nullptr);
    keys_ = std::move(other.keys_);
    other.keys_.clear();
  }
  return *this;
}

void KeyLocks::Release() {
  if (kv_ != nullptr) {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) kv_->Unlock(*it);
  }
  keys_.clear();
  kv_ = nullptr;
}

MutexKV& PrivateLanLocks() {
  static MutexKV table;
  return table;
}

}  // namespace skelvane::provider::mutexkv
