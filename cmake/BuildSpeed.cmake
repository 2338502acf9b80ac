# What makes a build of the project fast without changing what it builds: ccache in front of
# the compilers, with its cache in the user's cache folder (outside the clone, so a fresh
# clone compiles what an earlier one did from the cache), and mold as the linker. Either is
# used only when it is installed; without them the build is the same, only slower.
option(VELORY_CCACHE "Compile through ccache when it is installed" ON)
option(VELORY_MOLD "Link with mold when it is installed" ON)

find_program(VELORY_CCACHE_PROGRAM ccache)
if(VELORY_CCACHE AND VELORY_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Paths under the source folder are hashed relative to it and the working folder is left
  # out, so clones in other folders share the cache entries. -Werror stays in the hash: an
  # object compiled without it, warnings and all, must not pass a build that refuses them. The
  # sloppiness lets ccache cache compiles that use a precompiled header. The inode cache keeps
  # each header's digest between compiles: a precompiled header of the sanitized builds is about
  # 300 MB, and without it every compile that uses one spent 5 s hashing it again, a hit too.
  set(_launcher /usr/bin/env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
                CCACHE_MAXSIZE=16G CCACHE_INODECACHE=true
                CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                ${VELORY_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

find_program(VELORY_MOLD_PROGRAM mold)
if(VELORY_MOLD AND VELORY_MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  add_link_options(-fuse-ld=mold)
endif()
