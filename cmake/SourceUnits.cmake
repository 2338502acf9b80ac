# Compiling a few source files as one unit. Most of what a file costs the compiler is the
# headers and templates it shares with its neighbours (the standard library, Qt, QCoro,
# nlohmann-json, spdlog): a unit reads and instantiates them once for all its files. So a name
# a file declares at namespace scope, in an anonymous namespace too, must differ from those of
# the other files of its unit, and a macro a file defines must not outlive the file.
#
# The units name their files from the top of the source tree (an include folder of every
# target that uses them), not by absolute path as CMake's own unity build does: a clone in
# another folder (every CI run clones afresh) then finds every unit in the compiler cache. A
# change to one file recompiles its unit alone.
option(VELORY_SOURCE_UNITS
       "Compile the core and the application a few files to a unit (OFF: file by file)" ON)

# velory_write_units(<out> <name> <size> <file>...): writes the units of the files, up to
# <size> to a unit in the order given, as <build folder>/units/<name>_<index>.cpp, and sets
# <out> to their paths. A unit is written only when its text changes, so a configure alone
# rebuilds nothing.
function(velory_write_units out name size)
  set(_units "")
  set(_text "")
  set(_in_unit 0)
  set(_index 0)
  foreach(_file IN LISTS ARGN)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_file}")
    string(APPEND _text "#include \"${_rel}\"\n")
    math(EXPR _in_unit "${_in_unit} + 1")
    if(_in_unit EQUAL size)
      set(_unit "${CMAKE_CURRENT_BINARY_DIR}/units/${name}_${_index}.cpp")
      file(CONFIGURE OUTPUT "${_unit}" CONTENT "${_text}" @ONLY)
      list(APPEND _units "${_unit}")
      set(_text "")
      set(_in_unit 0)
      math(EXPR _index "${_index} + 1")
    endif()
  endforeach()
  if(_in_unit GREATER 0)
    set(_unit "${CMAKE_CURRENT_BINARY_DIR}/units/${name}_${_index}.cpp")
    file(CONFIGURE OUTPUT "${_unit}" CONTENT "${_text}" @ONLY)
    list(APPEND _units "${_unit}")
  endif()
  set(${out} "${_units}" PARENT_SCOPE)
endfunction()

# velory_compile_in_units(<target> [ALONE <file>...]): compiles the target's .cpp files in units
# of up to eight, the files of one folder together and spread evenly over the folder's units
# (neighbours share most of their headers, and a folder keeps its file-local names distinct).
# A file stays a unit of its own when it has compile settings of its own (a definition that
# names a folder of this checkout would make its whole unit miss the cache in other clones)
# or is listed after ALONE. Call it after the target's sources and their properties are set.
function(velory_compile_in_units target)
  if(NOT VELORY_SOURCE_UNITS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "ALONE")
  set(_alone "")
  foreach(_file IN LISTS _arg_ALONE)
    get_filename_component(_file "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _alone "${_file}")
  endforeach()

  get_target_property(_sources ${target} SOURCES)
  set(_folders "")
  foreach(_file IN LISTS _sources)
    if(NOT _file MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(_file "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # Generated sources (resources, say) are compiled as they are.
    get_source_file_property(_generated "${_file}" GENERATED)
    if(_file IN_LIST _alone OR _generated)
      continue()
    endif()
    set(_own_settings FALSE)
    foreach(_property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                      OBJECT_DEPENDS)
      get_source_file_property(_value "${_file}" ${_property})
      if(_value)
        set(_own_settings TRUE)
      endif()
    endforeach()
    if(_own_settings)
      continue()
    endif()
    get_filename_component(_folder "${_file}" DIRECTORY)
    file(RELATIVE_PATH _folder "${PROJECT_SOURCE_DIR}" "${_folder}")
    string(MAKE_C_IDENTIFIER "${_folder}" _folder)
    if(NOT DEFINED _files_${_folder})
      list(APPEND _folders ${_folder})
    endif()
    list(APPEND _files_${_folder} "${_file}")
  endforeach()

  foreach(_folder IN LISTS _folders)
    set(_files ${_files_${_folder}})
    list(LENGTH _files _count)
    if(_count LESS 2)
      continue()
    endif()
    list(SORT _files)
    # As few units as eight files a unit allow, equally full: nine files are two units of
    # five and four, not eight and one.
    math(EXPR _unit_count "(${_count} + 7) / 8")
    math(EXPR _size "(${_count} + ${_unit_count} - 1) / ${_unit_count}")
    velory_write_units(_units "${_folder}" ${_size} ${_files})
    set_source_files_properties(${_files} PROPERTIES HEADER_FILE_ONLY ON)
    # GCC warns of a class with a member of a type without linkage only outside the main file,
    # where the class could be defined twice: in a unit every file is outside it, and a
    # coroutine's frame holding a lambda would stop the build.
    set_source_files_properties(${_units} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    target_sources(${target} PRIVATE ${_units})
  endforeach()
endfunction()
