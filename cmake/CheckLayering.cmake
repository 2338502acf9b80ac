# Fails when a folder includes a header from a folder above it. Run when CMake configures
# (a new upward include stops the build before it starts) and by CTest as
#   cmake -DSOURCE_DIR=<top of the source tree> -P CheckLayering.cmake
# so an include added to an existing file is caught at the next test run too.
#
# The core: domain/ holds the rules and value types every subsystem shares and may use
# support/ alone; support/ is the bottom and uses nothing else of the project.
#
# The application, top to bottom (main.cpp and AppDelegate, the composition, sit above all):
#   the windows: setup/ (which reuses the settings form), settings/, history/ (which shows a
#     saved session with the session windows' rows), sessions/, and the tray/;
#   app/: the application's state and services, which own the dictation road;
#   dictation/ and translation/: the push-to-talk keys and the paste, the live translation;
#   platform/: the desktop backends of the ports;
#   ui/ and tasks/: the design kit and the task helpers, which include nothing else of ours.
# Every application folder may use the core.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(_core "VeloryCore/")
set(_below_app "velory/dictation/:velory/translation/:velory/platform/:velory/ui/:velory/tasks/:${_core}")
# folder = the project folders its files may include
set(_allowed
  "VeloryCore/domain=VeloryCore/domain/:VeloryCore/support/"
  "VeloryCore/support=VeloryCore/support/"
  "velory/setup=velory/setup/:velory/settings/:velory/app/:${_below_app}"
  "velory/settings=velory/settings/:velory/app/:${_below_app}"
  "velory/history=velory/history/:velory/sessions/:velory/app/:${_below_app}"
  "velory/sessions=velory/sessions/:velory/app/:${_below_app}"
  "velory/tray=velory/tray/:velory/app/:${_below_app}"
  "velory/app=velory/app/:${_below_app}"
  "velory/dictation=velory/dictation/:velory/platform/:velory/ui/:velory/tasks/:${_core}"
  "velory/translation=velory/translation/:velory/platform/:velory/ui/:velory/tasks/:${_core}"
  "velory/platform=velory/platform/:velory/ui/:velory/tasks/:${_core}"
  "velory/ui=velory/ui/:${_core}"
  "velory/tasks=velory/tasks/:${_core}")

set(_violations "")
foreach(_rule IN LISTS _allowed)
  string(REGEX MATCH "^[^=]+" _folder "${_rule}")
  string(REGEX REPLACE "^[^=]+=" "" _prefixes "${_rule}")
  string(REPLACE ":" ";" _prefixes "${_prefixes}")
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${_folder}/*.h" "${SOURCE_DIR}/${_folder}/*.cpp")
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
  message(FATAL_ERROR "These files include a header from above their folder (the layers are "
                      "listed at the top of cmake/CheckLayering.cmake):\n${_violations}")
endif()
message(STATUS "No folder includes a header from above it")
