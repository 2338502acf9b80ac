# velory_build_once(<name> SOURCE <dir> BUILD <dir> PREFIX <dir> [CLEAN] ARGS <cmake args>...)
#
# Configures, builds and installs a third-party CMake project into PREFIX once for every
# build folder of the checkout (and every checkout sharing .deps), outside our compiler flags
# and sanitizers, in Release. A stamp in PREFIX marks it done; a file lock beside it lets
# several build folders configure at once while only one of them builds. CLEAN empties the
# build folder first, for a project whose source folder may differ between checkouts.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, limits the jobs on a shared machine.
function(velory_build_once name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CLEAN" "SOURCE;BUILD;PREFIX" "ARGS")
  file(LOCK "${PROJECT_SOURCE_DIR}/.deps/${name}.lock" GUARD FUNCTION TIMEOUT 1800)
  if(EXISTS "${arg_PREFIX}/.velory-built")
    return()
  endif()
  message(STATUS "Building ${name} (static, once)")
  if(arg_CLEAN)
    file(REMOVE_RECURSE "${arg_BUILD}")
  endif()
  if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    set(_jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  else()
    include(ProcessorCount)
    ProcessorCount(_jobs)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${arg_SOURCE}" -B "${arg_BUILD}" -G Ninja
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${arg_PREFIX}
            -DCMAKE_POSITION_INDEPENDENT_CODE=ON
            ${arg_ARGS}
    RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${arg_BUILD}" -j ${_jobs} RESULT_VARIABLE _rc)
  endif()
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${arg_BUILD}" RESULT_VARIABLE _rc)
  endif()
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${name} build failed")
  endif()
  file(TOUCH "${arg_PREFIX}/.velory-built")
endfunction()
