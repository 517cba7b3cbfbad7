# Run with cmake -P at build time: makes sure the web UI is built and writes
# the manifest the asset packer reads.
#   -DWEB_DIR=<repo>/web -DOUT_DIR=<folder for the fallback page> -DMANIFEST=<file>
#   [-DWEB_TEST_PAGES=ON -DWEB_OUT=<folder>] [-DICON_TOOL=<quarvine-make-icons>]
#
# With web/package.json: builds the UI (npm run build) when its index.html is
# missing or older than a source file. The shipped build goes to web/build; with
# WEB_TEST_PAGES (the end-to-end build) the UI is built with its test pages
# (QUARVINE_TEST_PAGES=1) into WEB_OUT instead, so web/build never holds them.
# Without web/package.json: packs web/build as it is, or, when there is none, a
# minimal page generated here, so the application and its tests always have a
# page to serve.
cmake_minimum_required(VERSION 3.25)

set(page "")
set(build_env "")
set(web_out "${WEB_DIR}/build")
if(WEB_TEST_PAGES)
  set(web_out "${WEB_OUT}")
  set(build_env QUARVINE_TEST_PAGES=1 "QUARVINE_WEB_OUT=${WEB_OUT}")
endif()
if(EXISTS "${WEB_DIR}/package.json")
  set(index "${web_out}/index.html")
  set(stale FALSE)
  if(NOT EXISTS "${index}")
    set(stale TRUE)
  else()
    file(GLOB_RECURSE sources "${WEB_DIR}/src/*" "${WEB_DIR}/static/*")
    file(GLOB configs "${WEB_DIR}/package.json" "${WEB_DIR}/package-lock.json" "${WEB_DIR}/*.config.*"
         "${WEB_DIR}/tsconfig.json")
    foreach(src IN LISTS sources configs)
      if("${src}" IS_NEWER_THAN "${index}")
        set(stale TRUE)
        break()
      endif()
    endforeach()
  endif()
  if(stale)
    find_program(NPM npm REQUIRED)
    set(installed "${WEB_DIR}/node_modules/.package-lock.json")
    if(NOT EXISTS "${installed}" OR "${WEB_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
      message(STATUS "Installing the web UI's npm packages")
      execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "npm ci failed in ${WEB_DIR}")
      endif()
    endif()
    message(STATUS "Building the web UI into ${web_out}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${build_env} "${NPM}" run build WORKING_DIRECTORY "${WEB_DIR}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${index}")
      message(FATAL_ERROR "npm run build failed in ${WEB_DIR}")
    endif()
  endif()
  set(page "${web_out}")
elseif(EXISTS "${WEB_DIR}/build/index.html")
  set(page "${WEB_DIR}/build")
else()
  set(page "${OUT_DIR}/fallback-web")
  file(WRITE "${page}/index.html.new" [=[<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>quarvine</title>
<script type="module" src="/_app/start.js"></script>
</head>
<body><main id="app">quarvine</main></body>
</html>
]=])
  file(WRITE "${page}/_app/start.js.new" [=[// Stand-in page until the web UI is built: marks the page as started.
document.getElementById('app').dataset.started = 'true';
]=])
  file(WRITE "${page}/_app/version.json.new" "{\"version\":\"fallback\"}\n")
  foreach(f index.html _app/start.js _app/version.json)
    file(COPY_FILE "${page}/${f}.new" "${page}/${f}" ONLY_IF_DIFFERENT)
    file(REMOVE "${page}/${f}.new")
  endforeach()
endif()

# The scene-object icons the page shows are drawn here, beside the built page
# (the tool leaves unchanged files alone, so an unchanged page is not repacked).
if(ICON_TOOL AND NOT page STREQUAL "${OUT_DIR}/fallback-web")
  execute_process(COMMAND "${ICON_TOOL}" --scene-objects "${page}/icons/mvr_object_icons" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "drawing the scene-object icons failed")
  endif()
endif()

# The manifest changes whenever a file of the page does, so the packer reruns
# exactly then.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${page}/*")
list(SORT files)
set(text "${page}\n")
foreach(f IN LISTS files)
  file(SIZE "${f}" size)
  file(TIMESTAMP "${f}" stamp "%Y%m%d%H%M%S" UTC)
  file(RELATIVE_PATH rel "${page}" "${f}")
  string(APPEND text "${rel} ${size} ${stamp}\n")
endforeach()
file(WRITE "${MANIFEST}.new" "${text}")
file(COPY_FILE "${MANIFEST}.new" "${MANIFEST}" ONLY_IF_DIFFERENT)
file(REMOVE "${MANIFEST}.new")
