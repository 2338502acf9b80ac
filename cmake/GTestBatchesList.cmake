# Run by CTest when it starts (cmake/GTestBatches.cmake): lists the cases of one test program
# and writes the CTest tests that run them in batches to ${_velory_batch_list_file}, again only
# when the program, its settings or this script are newer than that file. A test is named
# after its suite ("Suite", or "Suite#2" for a suite's second batch), or after its case
# ("Suite.Case") where every case runs alone.
cmake_minimum_required(VERSION 3.25)
if(EXISTS "${_velory_batch_list_file}"
   AND NOT "${_velory_batch_program}" IS_NEWER_THAN "${_velory_batch_list_file}"
   AND NOT "${_velory_batch_include}" IS_NEWER_THAN "${_velory_batch_list_file}"
   AND NOT "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${_velory_batch_list_file}")
  return()
endif()

set(_velory_batch_script "")
macro(_velory_batch_add name filter extra)
  string(APPEND _velory_batch_script
    "add_test([==[${name}]==] [==[${_velory_batch_program}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES"
    " LABELS [==[${_velory_batch_labels}]==]"
    " RESOURCE_LOCK [==[${_velory_batch_lock}]==]"
    " ENVIRONMENT [==[${_velory_batch_environment}]==]"
    " WORKING_DIRECTORY [==[${_velory_batch_working_dir}]==]"
    "${extra})\n")
endmacro()

if(NOT EXISTS "${_velory_batch_program}")
  # Not built: a test that fails and says so, as gtest_discover_tests does.
  _velory_batch_add("${_velory_batch_name}_NOT_BUILT" "*" "")
  file(WRITE "${_velory_batch_list_file}" "${_velory_batch_script}")
  return()
endif()

execute_process(COMMAND "${_velory_batch_program}" --gtest_list_tests
                WORKING_DIRECTORY "${_velory_batch_working_dir}"
                TIMEOUT 120
                OUTPUT_VARIABLE _velory_batch_out ERROR_VARIABLE _velory_batch_err
                RESULT_VARIABLE _velory_batch_rc)
if(NOT _velory_batch_rc EQUAL 0)
  # The program's listing is run again by a test that fails, so the run shows why.
  string(APPEND _velory_batch_script
    "add_test([==[${_velory_batch_name}.ListsItsCases]==] [==[${_velory_batch_program}]==] --gtest_list_tests)\n"
    "set_tests_properties([==[${_velory_batch_name}.ListsItsCases]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${_velory_batch_working_dir}]==] LABELS [==[${_velory_batch_labels}]==])\n")
  # Kept apart from the list, so the next CTest start lists again.
  set(_velory_batch_list_file "${_velory_batch_list_file}.failed")
  file(WRITE "${_velory_batch_list_file}" "${_velory_batch_script}")
  return()
endif()

# "Suite.\n  Case\n  Case2  # GetParam() = ...\nPrefix/Other.\n  Case/0\n": the comments go
# first (a parameter's value may hold any character), then one list item a line.
string(REGEX REPLACE "  #[^\n]*" "" _velory_batch_out "${_velory_batch_out}")
string(REPLACE ";" "" _velory_batch_out "${_velory_batch_out}")
string(REPLACE "\n" ";" _velory_batch_lines "${_velory_batch_out}")

set(_velory_batch_suites "")
set(_velory_batch_suite "")
foreach(_line IN LISTS _velory_batch_lines)
  if(_line MATCHES "^([^ ].*)\\.$")
    set(_velory_batch_suite "${CMAKE_MATCH_1}")
    list(APPEND _velory_batch_suites "${_velory_batch_suite}")
    set(_velory_batch_cases_${_velory_batch_suite} "")
  elseif(_line MATCHES "^  ([^ ]+)$" AND _velory_batch_suite)
    set(_case "${_velory_batch_suite}.${CMAKE_MATCH_1}")
    if(NOT _case MATCHES "(^|[./])DISABLED_" AND NOT _case IN_LIST _velory_batch_left_out)
      list(APPEND _velory_batch_cases_${_velory_batch_suite} "${_case}")
    endif()
  endif()
endforeach()

foreach(_suite IN LISTS _velory_batch_suites)
  set(_cases ${_velory_batch_cases_${_suite}})
  list(LENGTH _cases _count)
  if(_count EQUAL 0)
    continue()
  endif()
  # Batches of about equal size, none larger than the limit.
  math(EXPR _batches "(${_count} + ${_velory_batch_size} - 1) / ${_velory_batch_size}")
  math(EXPR _per "(${_count} + ${_batches} - 1) / ${_batches}")
  set(_index 0)
  set(_batch 1)
  while(_index LESS _count)
    list(SUBLIST _cases ${_index} ${_per} _these)
    list(LENGTH _these _n)
    string(REPLACE ";" ":" _filter "${_these}")
    if(_velory_batch_size EQUAL 1)
      set(_name "${_these}")
    elseif(_batches EQUAL 1)
      set(_name "${_suite}")
    else()
      set(_name "${_suite}#${_batch}")
    endif()
    # No COST: CTest orders by the times it recorded (scripts/test-session keeps them), and
    # it ignores them for a test that has a COST of its own. The limit grows with the cases,
    # since it only ends a wait for what never comes.
    set(_extra "")
    if(_velory_batch_size EQUAL 1)
      # A program keeps a process per case when its cases need one or are long: the
      # diarization engine's take up to 100 s each under the sanitizers on a quiet machine,
      # and passed 300 s on a machine that ran stress-ng beside three test runs.
      string(APPEND _extra " TIMEOUT 900")
    elseif(_n GREATER 1)
      math(EXPR _timeout "300 * ${_n}")
      if(_timeout GREATER 1800)
        set(_timeout 1800)
      endif()
      string(APPEND _extra " TIMEOUT ${_timeout}")
    endif()
    _velory_batch_add("${_name}" "${_filter}" "${_extra}")
    math(EXPR _index "${_index} + ${_n}")
    math(EXPR _batch "${_batch} + 1")
  endwhile()
endforeach()
file(WRITE "${_velory_batch_list_file}" "${_velory_batch_script}")
