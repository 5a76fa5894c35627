// The POSIX side of base/os.h and of SharedLibrary (shared_library.h).
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include "base/os.h"
#include "base/shared_library.h"

namespace skelvane {
namespace {

std::string LastError() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

}  // namespace

std::expected<SharedLibrary, std::string> SharedLibrary::Open(const std::string& name) {
  // dlerror's text is per thread and reset by each call: read it right after the failure.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected("cannot load " + name + ": " + LastError());
  return SharedLibrary(handle);
}

std::expected<void*, std::string> SharedLibrary::Find(const char* symbol) const {
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (address == nullptr)
    return std::unexpected("cannot find " + std::string(symbol) + ": " + LastError());
  return address;
}

namespace os {

bool OnForkInChild(void (*in_child)()) {
  return pthread_atfork(nullptr, nullptr, in_child) == 0;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace os
}  // namespace skelvane
