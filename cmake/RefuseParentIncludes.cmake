# Refuses a ".." component in an #include path below a directory of sources.
#
# A quoted include is looked up beside the including file before the include
# directories, and ".." after a folder of a library's view resolves in the
# real tree behind the view's symbolic link: "../cli/cli.h" and
# "services/../cli/cli.h" would both reach a header the include views
# (TovikLibrary.cmake) keep from the library. Such an include fails here.
#
# Included by the top CMakeLists.txt for src/ at configure time (a single
# pass over the sources, well under a second), run on src/ as a test too (an
# include added since the last configure fails `ctest` of an incremental
# build, as SupportRooms.cmake's does), and runnable on its own:
#   cmake -DTOVIK_INCLUDE_SCAN_DIR=<dir> -P cmake/RefuseParentIncludes.cmake
function(tovik_refuse_parent_includes dir)
  file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.hpp ${dir}/*.cpp ${dir}/*.inc)
  set(found "")
  foreach(file IN LISTS files)
    # Read as UTF-8, or file(STRINGS) ends a line at its first byte beyond ASCII.
    file(STRINGS ${file} lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")
    foreach(line IN LISTS lines)
      if(line MATCHES "[\"<]([^\">]*)[\">]" AND CMAKE_MATCH_1 MATCHES "(^|/)\\.\\.(/|$)")
        string(STRIP "${line}" shown)
        string(APPEND found "\n  ${file}: ${shown}")
      endif()
    endforeach()
  endforeach()
  if(found)
    message(FATAL_ERROR "An #include path holds \"..\", which gets past the include views; "
                        "include \"<folder>/<file>.h\" of a library this one links:${found}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TOVIK_INCLUDE_SCAN_DIR)
  tovik_refuse_parent_includes(${TOVIK_INCLUDE_SCAN_DIR})
endif()
