# Installs the pinned npm clients of the server tests into the build tree:
# cmake -DSOURCE=<tests/servers> -DDEST=<build folder> -DNPM=<npm> -P npm_ci.cmake
# The source tree stays clean. `npm ci` runs again only when the lock file
# changed since the last install.
foreach(name package.json package-lock.json)
  file(COPY_FILE ${SOURCE}/${name} ${DEST}/${name} ONLY_IF_DIFFERENT)
endforeach()
file(SHA256 ${DEST}/package-lock.json lock_hash)
set(stamp ${DEST}/node_modules/.tovik-installed)
if(EXISTS ${stamp})
  file(READ ${stamp} installed_hash)
  if(installed_hash STREQUAL lock_hash)
    return()
  endif()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${DEST} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci failed (${status})")
endif()
file(WRITE ${stamp} ${lock_hash})
