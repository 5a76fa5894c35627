// Where a test finds the source tree and the build folder (absolute paths). They are compiled
// into one small unit of their own rather than spelt in each test unit's macros: a unit that
// holds the tree's path hashes differently in every clone, and no clone could take it from the
// compiler cache.
#pragma once

namespace skelvane::test_paths {

const char* SourceDir();
const char* BuildDir();

}  // namespace skelvane::test_paths
