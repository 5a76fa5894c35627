// The run folder's clean-up: a run's folder is removed once its run has ended, and nothing else
// of that name is touched (a link to a folder of files, a file, a folder another may enter).
#include "framework/plugin/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace skelvane::plugin::os {
namespace {

namespace fs = std::filesystem;

// A temporary folder that stands for TMPDIR while the test runs.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/run-folder-test-XXXXXX";
    path_ = ::mkdtemp(name);
    const char* was = std::getenv("TMPDIR");
    if (was != nullptr) was_ = was;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempDir() {
    if (was_) {
      ::setenv("TMPDIR", was_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::optional<std::string> was_;
};

void WriteFile(const fs::path& p) {
  std::ofstream(p) << "kept";
}

// The files of a folder of the user's, which three names of ended runs stand for.
void FillWithFiles(const fs::path& dir) {
  fs::create_directory(dir);
  for (const char* f : {"a", "b", "c"}) WriteFile(dir / f);
}

TEST(HostRunFolder, RemovesOnlyTheFoldersOfEndedRunsThatAreOursAlone) {
  const std::string uid = std::to_string(::getuid());
  // A process ID no system gives (beyond the kernel's highest): the run has ended.
  const std::string ended = "-" + uid + "-999999999-12345";
  const struct {
    const char* name;
    // Makes what stands under the ended run's name in `tmp`; `elsewhere` is outside it.
    void (*make)(const fs::path& at, const fs::path& elsewhere);
    bool removed;
  } cases[] = {
      {"the ended run's own folder",
       [](const fs::path& at, const fs::path&) {
         FillWithFiles(at);
         fs::permissions(at, fs::perms::owner_all, fs::perm_options::replace);
       },
       true},
      {"a link to a folder of files",
       [](const fs::path& at, const fs::path& elsewhere) {
         FillWithFiles(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(elsewhere, at);
       },
       false},
      {"a file", [](const fs::path& at, const fs::path&) { WriteFile(at); }, false},
      {"a folder others may enter",
       [](const fs::path& at, const fs::path&) {
         FillWithFiles(at);
         fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                         fs::perm_options::replace);
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // A prefix of its own per case: only a folder made fresh cleans up.
    const std::string prefix = "run-folder-test" + std::to_string(n++);
    const fs::path at = tmp.path() / (prefix + ended);
    const fs::path elsewhere = tmp.path() / "users-files";
    c.make(at, elsewhere);

    const auto mine = HostRunFolder(prefix);
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(fs::path(*mine).parent_path(), tmp.path());
    EXPECT_NE(fs::path(*mine), at);

    EXPECT_EQ(fs::exists(fs::symlink_status(at)), !c.removed);
    if (c.removed) continue;
    // What stood there is as it was, with every file in it.
    const fs::path files = fs::is_symlink(at) ? elsewhere : at;
    if (fs::is_directory(files)) {
      for (const char* f : {"a", "b", "c"}) EXPECT_TRUE(fs::exists(files / f)) << f;
    } else {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
    }
  }
}

// The run's folder that another process of the run made is used only where it is a folder of the
// user's alone: a link in its place (to a folder of the user's) or a folder that others may enter
// is not used, and is left as it is.
TEST(HostRunFolder, UsesTheRunsFolderOnlyWhereItIsOursAlone) {
  const struct {
    const char* name;
    // Puts what stands under the run's folder name `at`; `elsewhere` is outside it.
    void (*put)(const fs::path& at, const fs::path& elsewhere);
    bool used;
  } cases[] = {
      {"the folder the run's first process made", [](const fs::path&, const fs::path&) {}, true},
      {"a link to a folder of the user's",
       [](const fs::path& at, const fs::path& elsewhere) {
         fs::remove(at);
         fs::create_directory(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(elsewhere, at);
       },
       false},
      {"a folder others may enter",
       [](const fs::path& at, const fs::path&) {
         fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                         fs::perm_options::replace);
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string prefix = "run-folder-own" + std::to_string(n++);
    const auto made = HostRunFolder(prefix);
    ASSERT_TRUE(made.has_value());
    c.put(*made, tmp.path() / "elsewhere");
    const auto again = HostRunFolder(prefix);
    EXPECT_EQ(again, c.used ? made : std::nullopt);
    EXPECT_TRUE(fs::exists(fs::symlink_status(*made)));
  }
}

}  // namespace
}  // namespace skelvane::plugin::os
