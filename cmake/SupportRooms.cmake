# Keeps the includes between the support library's rooms one way.
#
# The support library (src/support) is a top of a few files every room uses
# and rooms, one folder each. tovik_support_rooms(<dir> ROOMS <room>...)
# takes the rooms from the bottom up: a room includes the top and the rooms
# before it in that list, never one after it, so no two rooms include each
# other, directly or through a third; the top includes no room; and a room
# missing from the list is refused until it is given its place. Includes of
# the form "support/<room>/<file>" or <support/<room>/<file>> are looked at,
# the one way the include views of TovikLibrary.cmake give support to its
# rooms, and so is every other quoted include that names a file found beside
# the including one ("json/json.h" in a file of the top), which the
# compiler takes before any view; in the files RefuseParentIncludes.cmake
# scans too (.h, .hpp, .cpp, .inc). An include found is shown as its whole
# line.
#
# The include views cannot refuse such an include: every room of support is
# in the one view of the library. So the check runs twice: when the build is
# configured (src/support/CMakeLists.txt, one pass over the library's
# sources), and as a test of the tree (tests/CMakeLists.txt), so that an
# include added since the last configure fails `ctest` of an incremental
# build. Runnable on its own:
#   cmake -DTOVIK_SUPPORT_DIR=<dir> -DTOVIK_SUPPORT_ROOMS=<room>,<room>... -P cmake/SupportRooms.cmake
function(tovik_support_rooms dir)
  cmake_parse_arguments(ARG "" "" "ROOMS" ${ARGN})
  get_filename_component(dir ${dir} ABSOLUTE)
  file(GLOB_RECURSE files RELATIVE ${dir} ${dir}/*.h ${dir}/*.hpp ${dir}/*.cpp ${dir}/*.inc)
  list(SORT files)
  set(found "")
  foreach(file IN LISTS files)
    string(FIND "${file}" "/" slash)
    if(slash EQUAL -1)
      set(room "")  # the top
    else()
      string(SUBSTRING "${file}" 0 ${slash} room)
      list(FIND ARG_ROOMS ${room} place)
      if(place EQUAL -1)
        string(APPEND found "\n  ${file}: the room \"${room}\" has no place in the order of rooms")
        continue()
      endif()
    endif()
    get_filename_component(beside ${dir}/${file} DIRECTORY)
    # Read as UTF-8, or file(STRINGS) ends a line at its first byte beyond ASCII.
    file(STRINGS ${dir}/${file} lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*(\"|<support/[^>/]+/)")
    foreach(line IN LISTS lines)
      if(line MATCHES "include[ \t]*[\"<]support/([^\">/]+)/")
        set(target ${CMAKE_MATCH_1})
      elseif(line MATCHES "include[ \t]*\"([^\"]+)\"")
        # Found beside the file: the room it stands in, if any.
        set(found_at ${beside}/${CMAKE_MATCH_1})
        if(NOT EXISTS ${found_at} OR IS_DIRECTORY ${found_at})
          continue()
        endif()
        get_filename_component(found_at ${found_at} ABSOLUTE)
        file(RELATIVE_PATH target ${dir} ${found_at})
        string(FIND "${target}" "/" slash)
        if(slash EQUAL -1 OR target MATCHES "^\\.\\./")
          continue()  # the top, or outside support
        endif()
        string(SUBSTRING "${target}" 0 ${slash} target)
      else()
        continue()
      endif()
      string(STRIP "${line}" shown)
      if(room STREQUAL "")
        string(APPEND found "\n  ${file}: ${shown} (the top includes no room)")
      elseif(NOT target STREQUAL room)
        list(FIND ARG_ROOMS ${target} target_place)
        if(target_place EQUAL -1)
          string(APPEND found "\n  ${file}: ${shown} (the room \"${target}\" has no place in the order of rooms)")
        elseif(target_place GREATER place)
          string(APPEND found "\n  ${file}: ${shown} (\"${room}\" comes before \"${target}\" in the order of rooms)")
        endif()
      endif()
    endforeach()
  endforeach()
  if(found)
    list(JOIN ARG_ROOMS " < " order)
    message(FATAL_ERROR "An include between support's rooms runs against their order "
                        "(the top < ${order}):${found}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TOVIK_SUPPORT_DIR)
  string(REPLACE "," ";" rooms "${TOVIK_SUPPORT_ROOMS}")
  tovik_support_rooms(${TOVIK_SUPPORT_DIR} ROOMS ${rooms})
endif()
