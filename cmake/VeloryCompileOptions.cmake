# Warnings and sanitizers for the project's own targets only; third-party code keeps
# its own flags.
set(_velory_sanitize_flags "")
if(VELORY_SANITIZE STREQUAL "address-undefined")
  set(_velory_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                             -fno-omit-frame-pointer)
elseif(VELORY_SANITIZE STREQUAL "thread")
  set(_velory_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VELORY_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown VELORY_SANITIZE value: ${VELORY_SANITIZE}")
endif()

# The sanitized builds keep line tables only (-g1): the sanitizers' reports name file and line,
# and full debug information made every test program about 340 MB, most of a test build's
# disk and link time. The release build keeps them too: its package is stripped, and a
# backtrace of the program still names file and line, while full debug information made each
# of its compiles about a third longer. A debugger session wants a build of its own with -g.
set(_velory_debug_flags "")
if(_velory_sanitize_flags OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(_velory_debug_flags -g1)
endif()

# The test builds (the sanitized ones) fail on a warning in our own code, so none can creep
# in; third-party targets never get these flags, and their headers come in as system headers.
if(VELORY_SANITIZE STREQUAL "")
  set(_velory_werror_default OFF)
else()
  set(_velory_werror_default ON)
endif()
option(VELORY_WARNINGS_AS_ERRORS "Fail the build on a warning in the project's own code"
       ${_velory_werror_default})
set(_velory_werror "")
if(VELORY_WARNINGS_AS_ERRORS)
  set(_velory_werror -Werror)
endif()

function(velory_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter
                                           ${_velory_werror} ${_velory_sanitize_flags}
                                           ${_velory_debug_flags})
  target_link_options(${target} PRIVATE ${_velory_sanitize_flags})
  # Sanitized static libraries need the runtime wherever they are linked.
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "STATIC_LIBRARY" AND _velory_sanitize_flags)
    target_link_options(${target} INTERFACE ${_velory_sanitize_flags})
  endif()
endfunction()
