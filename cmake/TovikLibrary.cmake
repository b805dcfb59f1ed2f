# tovik_library(<name> FOLDERS <folders of src/> DEPS <targets>)
#
# A static library of every .cpp below the given folders of src/, linking its
# dependencies publicly. Its include directory is a view in the build tree that
# holds only its own folders (symbolic links made at configure time), so code
# writes "<folder>/<file>.h" and reaches exactly the headers of its own library
# and of the libraries it links: including any other library's header fails
# to compile. A library whose folders hold no sources yet (a layer still
# empty, or one made only of headers) becomes an interface library, so the
# one-way graph of libraries stands from the first commit on.
function(tovik_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(view ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${view})
  set(sources "")
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
    if(NOT IS_SYMLINK ${view}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${view})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${view})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
