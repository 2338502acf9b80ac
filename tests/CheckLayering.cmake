# Fails when a lower folder of the core includes a header from above it. domain/ holds
# the rules and value types every subsystem shares and may use support/ alone; support/
# is the bottom and uses nothing else of the project. Run by CTest as
#   cmake -DSOURCE_DIR=<top of the source tree> -P CheckLayering.cmake
# so an include added to any existing file is caught at the next test run, not only when
# CMake configures again.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# folder = the project folders its files may include
set(_allowed
  "domain=VeloryCore/domain/:VeloryCore/support/"
  "support=VeloryCore/support/")

set(_violations "")
foreach(_rule IN LISTS _allowed)
  string(REGEX MATCH "^[^=]+" _folder "${_rule}")
  string(REGEX REPLACE "^[^=]+=" "" _prefixes "${_rule}")
  string(REPLACE ":" ";" _prefixes "${_prefixes}")
  file(GLOB_RECURSE _files "${SOURCE_DIR}/VeloryCore/${_folder}/*.h" "${SOURCE_DIR}/VeloryCore/${_folder}/*.cpp")
  foreach(_file IN LISTS _files)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _path "${_line}")
      set(_ok FALSE)
      foreach(_prefix IN LISTS _prefixes)
        string(FIND "${_path}" "${_prefix}" _at)
        if(_at EQUAL 0 AND NOT _path MATCHES "\\.\\.")
          set(_ok TRUE)
        endif()
      endforeach()
      if(NOT _ok)
        file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${_file}")
        string(APPEND _violations "  ${_rel}: #include \"${_path}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "These files reach above their folder (domain/ may include domain/ and "
                      "support/; support/ only support/):\n${_violations}")
endif()
message(STATUS "VeloryCore/domain and VeloryCore/support include nothing above them")
