# velory_build_once(<name> SOURCE <dir> IDENTITY <text> ARGS <cmake args>...
#                   [PLACE_ARGS <cmake args>...] [PRODUCTS <files>...])
#
# Configures, builds and installs a third-party CMake project once, outside our compiler flags
# and sanitizers, in Release, into a folder of the user's cache that every checkout and build
# folder shares: ${VELORY_DEPS_CACHE}/<name>-<key>/install. The key is a digest of IDENTITY
# (what the caller knows of the source, such as its tarball's digest), ARGS, the compilers and
# their versions (PLACE_ARGS, which name folders of one checkout, are passed but not keyed, so
# clones in other folders share the build), so a new source or new options build a new copy and an old one
# is never mistaken for it. A stamp marks a finished build; a stamp whose PRODUCTS are missing
# (a damaged cache) is ignored and the project is built again from an empty build folder. A
# file lock lets several build folders configure at once while only one of them builds.
# Sets <name>_PREFIX in the caller's scope. CMAKE_BUILD_PARALLEL_LEVEL limits the jobs.
if(DEFINED ENV{VELORY_DEPS_CACHE})
  set(VELORY_DEPS_CACHE "$ENV{VELORY_DEPS_CACHE}" CACHE PATH "Where third-party builds are kept")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
  set(VELORY_DEPS_CACHE "$ENV{XDG_CACHE_HOME}/velory-build" CACHE PATH "Where third-party builds are kept")
else()
  set(VELORY_DEPS_CACHE "$ENV{HOME}/.cache/velory-build" CACHE PATH "Where third-party builds are kept")
endif()

function(velory_build_once name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;IDENTITY" "ARGS;PLACE_ARGS;PRODUCTS")
  execute_process(COMMAND ${CMAKE_C_COMPILER} --version OUTPUT_VARIABLE _cc_version)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE _cxx_version)
  string(SHA256 _key "${arg_IDENTITY}|${arg_ARGS}|${CMAKE_C_COMPILER}|${_cc_version}|${CMAKE_CXX_COMPILER}|${_cxx_version}|${CMAKE_VERSION}")
  string(SUBSTRING "${_key}" 0 16 _key)
  set(_root "${VELORY_DEPS_CACHE}/${name}-${_key}")
  set(_prefix "${_root}/install")
  set(${name}_PREFIX "${_prefix}" PARENT_SCOPE)

  file(MAKE_DIRECTORY "${_root}")
  file(LOCK "${_root}.lock" GUARD FUNCTION TIMEOUT 3600)
  set(_complete FALSE)
  if(EXISTS "${_prefix}/.velory-built")
    set(_complete TRUE)
    foreach(_product IN LISTS arg_PRODUCTS)
      if(NOT EXISTS "${_prefix}/${_product}")
        set(_complete FALSE)
      endif()
    endforeach()
  endif()
  if(_complete)
    return()
  endif()

  message(STATUS "Building ${name} (static, once, into ${_root})")
  file(REMOVE_RECURSE "${_root}/build" "${_prefix}")
  if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    set(_jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  else()
    include(ProcessorCount)
    ProcessorCount(_jobs)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${arg_SOURCE}" -B "${_root}/build" -G Ninja
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${_prefix}
            -DCMAKE_POSITION_INDEPENDENT_CODE=ON
            -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
            -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            ${arg_ARGS} ${arg_PLACE_ARGS}
    RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${_root}/build" -j ${_jobs} RESULT_VARIABLE _rc)
  endif()
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${_root}/build" RESULT_VARIABLE _rc)
  endif()
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${name} build failed")
  endif()
  # The objects are not needed once installed; the cache keeps only the libraries.
  file(REMOVE_RECURSE "${_root}/build")
  file(TOUCH "${_prefix}/.velory-built")
endfunction()
