// Carries the precompiled header that every test executable reuses (CMakeLists.txt:
// skelvane_test_pch): GoogleTest, gmock and the headers most test units include.
