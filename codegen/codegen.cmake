# Build-time code generation of the service clients. A service's CMakeLists.txt does
#   include(${PROJECT_SOURCE_DIR}/codegen/codegen.cmake)
#   skelvane_generate(<name> <model dir> <include prefix> <out var> [TYPES_ONLY])
# and compiles the files named in <out var>. Generated files land in ${CMAKE_BINARY_DIR}/gen
# (add it to the include path) and are never committed.
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Cache entries, so that every service's directory sees them (the guard includes this file once).
set(SKELVANE_CODEGEN ${PROJECT_SOURCE_DIR}/codegen/generate.py CACHE INTERNAL "")
set(SKELVANE_GEN_DIR ${CMAKE_BINARY_DIR}/gen CACHE INTERNAL "")

function(skelvane_generate name model_dir prefix out_var)
  cmake_parse_arguments(G "TYPES_ONLY" "" "" ${ARGN})
  set(flags)
  if(G_TYPES_ONLY)
    set(flags --types-only)
  endif()
  file(GLOB model_files CONFIGURE_DEPENDS ${model_dir}/*.json)
  # Which files come out depends on what the model holds (a family without operations has no
  # api_op header), so a model edit configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${model_files})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${SKELVANE_CODEGEN} --model ${model_dir} --list ${flags}
    OUTPUT_VARIABLE listed ERROR_VARIABLE list_error RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "codegen: cannot list the files of ${model_dir}: ${list_error}")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  set(out_dir ${SKELVANE_GEN_DIR}/${prefix})
  set(files)
  foreach(f IN LISTS listed)
    if(f)
      list(APPEND files ${out_dir}/${f})
    endif()
  endforeach()
  set(stamp ${out_dir}/.generated)
  # Unchanged files keep their time stamps (restat), so a model edit rebuilds only what changed.
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${files}
    COMMAND ${Python3_EXECUTABLE} ${SKELVANE_CODEGEN} --model ${model_dir} --out ${out_dir}
            --include-prefix ${prefix} ${flags}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${model_files} ${SKELVANE_CODEGEN}
    COMMENT "Generating ${name} from its service model"
    VERBATIM)
  add_custom_target(${name}_codegen DEPENDS ${stamp})
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# skelvane_generated_objects(<target> <files>): an object library of generated sources. Tables
# and thin wrappers are not worth the optimiser's time (-Og compiles them a fifth faster than -O1
# and faster than -O0, which emits more code). The files are compiled in unity batches of
# sixteen, and the runtime headers that every batch includes are parsed once per build, into the
# precompiled header of skelvane_generated_pch (codegen/CMakeLists.txt) that every service's
# batches reuse.
function(skelvane_generated_objects target)
  add_library(${target} OBJECT ${ARGN})
  target_compile_options(${target} PRIVATE -Og)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  if(TARGET skelvane_generated_pch)
    target_precompile_headers(${target} REUSE_FROM skelvane_generated_pch)
  endif()
endfunction()

# skelvane_service_client(<name>): the library skelvane_<name> of a service client from the
# calling folder's model/ (generated) and customizations/ (hand-written).
function(skelvane_service_client name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  skelvane_generate(${name} ${dir}/model sdk/service/${name} generated)
  file(GLOB customizations CONFIGURE_DEPENDS ${dir}/customizations/*.cpp)
  set(deps skelvane_service_client skelvane_shape skelvane_sdk_internal skelvane_sdk_skelvane
           skelvane_sdk_runtime)
  list(FILTER generated INCLUDE REGEX "\\.cpp$")
  skelvane_generated_objects(skelvane_${name}_generated ${generated})
  add_dependencies(skelvane_${name}_generated ${name}_codegen)
  target_include_directories(skelvane_${name}_generated PRIVATE ${PROJECT_SOURCE_DIR}
                                                                ${SKELVANE_GEN_DIR})
  target_link_libraries(skelvane_${name}_generated PRIVATE ${deps})
  add_library(skelvane_${name} STATIC ${customizations}
              $<TARGET_OBJECTS:skelvane_${name}_generated>)
  # The hand-written files are compiled together too (their headers dominate, as in the
  # generated batches): each keeps its file-local names in a namespace of its own or with names
  # no other file of the folder uses, and no using-directive at file scope.
  set_target_properties(skelvane_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  add_dependencies(skelvane_${name} ${name}_codegen)
  target_include_directories(skelvane_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${SKELVANE_GEN_DIR})
  target_link_libraries(skelvane_${name} PUBLIC ${deps})
endfunction()

# The generic walkers the generated tables need, and the client core, once per build.
if(NOT TARGET skelvane_shape)
  add_subdirectory(${PROJECT_SOURCE_DIR}/sdk/runtime/shape ${CMAKE_BINARY_DIR}/sdk/runtime/shape)
  if(TARGET skelvane_sdk_internal AND TARGET skelvane_sdk_skelvane)
    add_subdirectory(${PROJECT_SOURCE_DIR}/sdk/client ${CMAKE_BINARY_DIR}/sdk/client)
    add_subdirectory(${PROJECT_SOURCE_DIR}/codegen ${CMAKE_BINARY_DIR}/codegen)
    if(SKELVANE_BUILD_TESTS)
      add_subdirectory(${PROJECT_SOURCE_DIR}/tests/sdk/client
                       ${CMAKE_BINARY_DIR}/tests/sdk/client)
    endif()
  endif()
  if(SKELVANE_BUILD_TESTS)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/codegen ${CMAKE_BINARY_DIR}/tests/codegen)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/sdk/runtime/shape
                     ${CMAKE_BINARY_DIR}/tests/sdk/runtime/shape)
  endif()
endif()

