# velory_gtest_batches(<target> [LABELS <labels>...] [RESOURCE_LOCK <names>...]
#                      [ENVIRONMENT <VAR=value>...] [CASES_PER_PROCESS <n>])
#
# Registers the GoogleTest cases of <target> with CTest a few at a time: one CTest test runs
# up to <n> cases of one test suite in one process ("Suite", or "Suite#1", "Suite#2"... when a
# suite has more). Starting a sanitized test program costs more than most of its cases (0.25
# to 0.5 s of processor time, more on a busy machine), so a process per case spent much of a
# test run starting programs. Cases of a batch still get a home folder of their own
# (tests/main/TestEnvironment.cpp). CASES_PER_PROCESS 1 keeps a process per case ("Suite.Case"),
# for programs whose cases need a fresh process or are long.
#
# As with gtest_discover_tests' PRE_TEST mode, the cases are listed when CTest starts, from the
# program as built (cmake/GTestBatchesList.cmake). VELORY_TESTS_LEFT_OUT (a cache variable:
# "Suite.Case" names separated by ";") leaves cases out of the run of one build.
set(VELORY_TESTS_LEFT_OUT "" CACHE STRING "GoogleTest cases (Suite.Case) this build does not run")

function(velory_gtest_batches target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CASES_PER_PROCESS" "LABELS;RESOURCE_LOCK;ENVIRONMENT")
  if(NOT arg_CASES_PER_PROCESS)
    set(arg_CASES_PER_PROCESS 8)
  endif()
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(_include "${_dir}/${target}_batches_include.cmake")
  # The bracket arguments keep the ";" of list values and any character of a path as is.
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(_velory_batch_program [==[$<TARGET_FILE:${target}>]==])
set(_velory_batch_name [==[${target}]==])
set(_velory_batch_include [==[${_include}]==])
set(_velory_batch_list_file [==[${_dir}/${target}_batches.cmake]==])
set(_velory_batch_working_dir [==[${_dir}]==])
set(_velory_batch_size [==[${arg_CASES_PER_PROCESS}]==])
set(_velory_batch_labels [==[${arg_LABELS}]==])
set(_velory_batch_lock [==[${arg_RESOURCE_LOCK}]==])
set(_velory_batch_environment [==[${arg_ENVIRONMENT}]==])
set(_velory_batch_left_out [==[${VELORY_TESTS_LEFT_OUT}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestBatchesList.cmake]==])
include(\"\${_velory_batch_list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()
