# Tests of the framework helpers (validators, retry loop, task group). Included from this
# folder's CMakeLists.txt.
skelvane_test(schema_validators_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/validators_test.cpp LIBS skelvane_schema_helpers)
# The retry and task-group tests run threads, so they also run under ThreadSanitizer. One label
# that both the "unit" and the "tsan" filters match: test discovery cannot carry a label list.
skelvane_test(schema_retry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/retry_test.cpp LIBS skelvane_schema_helpers
  LABELS unit,tsan)
skelvane_test(schema_taskgroup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/taskgroup_test.cpp LIBS skelvane_schema_helpers
  LABELS unit,tsan)
