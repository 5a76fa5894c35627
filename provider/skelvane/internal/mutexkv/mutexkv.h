// MutexKV: a table of locks keyed by text, serialising work on shared cloud objects (routers,
// security groups, private LANs, ...) across the callbacks that the host runs at once.
//
// A key's lock is made on first use and never removed. The locks are not re-entrant: a task
// that asks again for a key it holds waits for itself, and two tasks that take two keys in
// opposite orders wait for each other. Code that needs several keys of one table therefore takes
// them together with LockAll, which takes each key once, in sorted order, and releases them in
// reverse on every way out.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::provider::mutexkv {

class KeyLocks;

class MutexKV {
 public:
  MutexKV();
  ~MutexKV();
  MutexKV(const MutexKV&) = delete;
  MutexKV& operator=(const MutexKV&) = delete;

  // Blocks until the calling task holds the key's lock. No timeout: the holder's work decides.
  void Lock(std::string_view key);
  // Releases the key's lock. The lock is not tied to a thread, so a task may hand a held key to
  // another thread; releasing a key that nobody holds does nothing.
  void Unlock(std::string_view key);

  // Takes every key of `keys` (duplicates once) in sorted order and returns a guard that releases
  // them in reverse order when it goes out of scope.
  [[nodiscard]] KeyLocks LockAll(std::vector<std::string> keys);
  [[nodiscard]] KeyLocks LockOne(std::string key);

 private:
  struct KeyLock;
  KeyLock& Get(std::string_view key);

  std::mutex lock_;  // guards store_ only, never held while a key's lock is awaited
  std::map<std::string, std::unique_ptr<KeyLock>, std::less<>> store_;
};

// An empty table (tables are made once, when the program starts, and live as long as it).
std::unique_ptr<MutexKV> NewMutexKV();

// Holds keys of one table; releases them in reverse order of taking on destruction or Release.
class [[nodiscard]] KeyLocks {
 public:
  KeyLocks() = default;
  KeyLocks(KeyLocks&& other) noexcept;
  KeyLocks& operator=(KeyLocks&& other) noexcept;
  KeyLocks(const KeyLocks&) = delete;
  KeyLocks& operator=(const KeyLocks&) = delete;
  ~KeyLocks() { Release(); }

  // Releases now; later calls (and the destructor) do nothing.
  void Release();
  // The held keys, in the (sorted) order they were taken; empty once released.
  std::span<const std::string> keys() const { return keys_; }

 private:
  friend class MutexKV;
  KeyLocks(MutexKV* kv, std::vector<std::string> keys) : kv_(kv), keys_(std::move(keys)) {}

  MutexKV* kv_ = nullptr;
  std::vector<std::string> keys_;
};

// The table of private LAN network IDs that every resource locking private LANs shares.
MutexKV& PrivateLanLocks();

}  // namespace skelvane::provider::mutexkv
