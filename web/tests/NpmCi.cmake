# Installs what the browser tests use into DIR/node_modules from
# web/package-lock.json, unless it is there already: playwright-core (drives
# the system's Chromium and downloads no browser), axe-core (the
# accessibility check) and fflate (whose zip code the site carries as
# fflate.min.js; the tests check that it is this one and read its zips).
#
#   cmake -DSOURCE=<web folder> -DDIR=<folder> -P NpmCi.cmake
if(EXISTS ${DIR}/node_modules/playwright-core/package.json
   AND EXISTS ${DIR}/node_modules/axe-core/axe.min.js
   AND EXISTS ${DIR}/node_modules/fflate/umd/index.js
   AND NOT ${SOURCE}/package-lock.json IS_NEWER_THAN ${DIR}/node_modules/.package-lock.json)
  return()
endif()
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "The browser tests need npm (Debian: apt-get install npm)")
endif()
file(MAKE_DIRECTORY ${DIR})
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${DIR})
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts WORKING_DIRECTORY ${DIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${DIR}")
endif()
