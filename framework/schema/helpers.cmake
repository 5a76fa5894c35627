# Helpers beside the provider framework: the ready-made validators, the retry-until-done loop and
# the task group. Included from this folder's CMakeLists.txt.
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
add_library(skelvane_schema_helpers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/validators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/taskgroup.cpp)
skelvane_unity(skelvane_schema_helpers)
target_include_directories(skelvane_schema_helpers PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skelvane_schema_helpers
  PUBLIC skelvane_cty skelvane_base
  PRIVATE skelvane_fmt nlohmann_json::nlohmann_json skelvane_re2)
