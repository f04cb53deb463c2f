# Browser tests of the site (label "browser"): the system's Chromium, headless,
# driven by playwright-core, on the site served from 127.0.0.1 (api: window.tavrel;
# page, flow: the page as people use it; access: the accessibility check). Two setup
# steps come first: the npm install of playwright-core into the build folder,
# and the outputs of a native build of the tool for the API to be compared with.
find_program(TAVREL_CHROMIUM NAMES chromium chromium-browser)
if(NOT TAVREL_CHROMIUM)
  message(WARNING "No browser tests: they need node and chromium (Debian: apt-get install nodejs chromium)")
  return()
endif()

set(_web_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)
set(_web_npm ${CMAKE_BINARY_DIR}/npm)
set(_web_reference ${CMAKE_BINARY_DIR}/reference)

add_test(NAME web_npm_ci
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR} -DDIR=${_web_npm} -P ${_web_tests}/NpmCi.cmake)
set_tests_properties(web_npm_ci PROPERTIES FIXTURES_SETUP web_npm LABELS browser)

add_test(NAME web_linux_reference
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK=${_web_reference}
          -P ${_web_tests}/MakeReference.cmake)
set_tests_properties(web_linux_reference PROPERTIES FIXTURES_SETUP web_reference LABELS browser)

set(_web_args
  --site=${TAVREL_SITE_DIR} --fixtures=${PROJECT_SOURCE_DIR}/tests/fixtures
  --samples=${PROJECT_SOURCE_DIR}/samples --reference=${_web_reference}/out
  --shots=${CMAKE_BINARY_DIR}/screenshots --modules=${_web_npm} --chromium=${TAVREL_CHROMIUM})
foreach(name api page flow access memory)
  add_test(NAME web_${name} COMMAND ${TAVREL_NODE} ${_web_tests}/${name}.test.mjs ${_web_args})
  set_tests_properties(web_${name} PROPERTIES
    FIXTURES_REQUIRED "web_npm;web_reference" LABELS browser TIMEOUT 300)
endforeach()

# Speed figures of the module in Chromium (not a test: medians printed).
add_custom_target(web_speed
  COMMAND ${TAVREL_NODE} ${_web_tests}/speed.mjs ${_web_args}
  DEPENDS tavrel_site
  VERBATIM)
