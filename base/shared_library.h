// A shared library opened at run time, for dependencies that only some runs need: what the
// executable links is loaded and relocated before main on every start, what it opens here only
// when first used.
#pragma once

#include <expected>
#include <string>

namespace skelvane {

class SharedLibrary {
 public:
  // Opens the library `name` (a file name the system's search finds, or a path), resolving all
  // its symbols now. The error names the library and says why it could not be opened.
  static std::expected<SharedLibrary, std::string> Open(const std::string& name);

  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  // The library stays loaded for the life of the process: code from it (callbacks, pools made
  // by it) may still run during exit.
  ~SharedLibrary() = default;

  // The address of the function `symbol`, as type `F` (a function pointer type); an error
  // naming the symbol when the library lacks it.
  template <typename F>
  std::expected<F, std::string> Function(const char* symbol) const {
    auto address = Find(symbol);
    if (!address) return std::unexpected(std::move(address.error()));
    return reinterpret_cast<F>(*address);
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  std::expected<void*, std::string> Find(const char* symbol) const;

  void* handle_ = nullptr;
};

}  // namespace skelvane
