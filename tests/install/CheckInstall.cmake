# cmake -DBUILD_DIR=... -DPREFIX=... -DWITH_GUI=ON|OFF -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(expected
  bin/obrenta-torvello-cli
  share/man/man1/obrenta-torvello-cli.1.gz)
if(WITH_GUI)
  list(APPEND expected
    bin/obrenta-torvello
    share/applications/obrenta-torvello.desktop
    share/icons/hicolor/256x256/apps/obrenta-torvello.png
    share/icons/hicolor/48x48/apps/obrenta-torvello.png
    share/man/man1/obrenta-torvello.1.gz
    share/obrenta-torvello/help/index.html
    share/obrenta-torvello/help/screenshots/01-start.png)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

foreach(program obrenta-torvello-cli obrenta-torvello)
  if(EXISTS ${PREFIX}/bin/${program} AND NOT IS_DIRECTORY ${PREFIX}/bin/${program})
    file(READ ${PREFIX}/bin/${program} head LIMIT 4 HEX)
    if(NOT head STREQUAL "7f454c46")
      message(FATAL_ERROR "bin/${program} is not an executable")
    endif()
  endif()
endforeach()

# The installed command-line program runs and knows its version.
execute_process(COMMAND ${PREFIX}/bin/obrenta-torvello-cli --version
  RESULT_VARIABLE result OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR NOT version STREQUAL "Obrenta Torvello v1.0")
  message(FATAL_ERROR "installed CLI --version gave ${result}: ${version}")
endif()

# The icon sizes are what their folders say (PNG width and height at bytes 16 to 23).
if(WITH_GUI)
  foreach(size 256 48)
    file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/obrenta-torvello.png header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 dimensions)
    string(SUBSTRING "${dimensions}" 0 8 w)
    string(SUBSTRING "${dimensions}" 8 8 h)
    math(EXPR w "0x${w}")
    math(EXPR h "0x${h}")
    if(NOT w EQUAL size OR NOT h EQUAL size)
      message(FATAL_ERROR "icon in ${size}x${size} is ${w}x${h}")
    endif()
  endforeach()

  # The desktop entry starts the installed program with the files and handles .odf formulas and
  # every other OpenDocument type (jobs/DocumentTypes.h).
  file(STRINGS ${PREFIX}/share/applications/obrenta-torvello.desktop entry)
  foreach(line "Exec=obrenta-torvello %F" "Icon=obrenta-torvello" "Type=Application")
    list(FIND entry "${line}" at)
    if(at LESS 0)
      message(FATAL_ERROR "desktop entry lacks '${line}'")
    endif()
  endforeach()
  list(FILTER entry INCLUDE REGEX "^MimeType=")
  string(REGEX REPLACE "^MimeType=" "" mime_types "${entry}")
  foreach(type formula text spreadsheet presentation graphics text-template spreadsheet-template
      presentation-template graphics-template text-flat-xml spreadsheet-flat-xml presentation-flat-xml
      graphics-flat-xml)
    list(FIND mime_types "application/vnd.oasis.opendocument.${type}" at)
    if(at LESS 0)
      message(FATAL_ERROR "desktop entry's MimeType lacks application/vnd.oasis.opendocument.${type}: ${mime_types}")
    endif()
  endforeach()
  list(GET mime_types 0 first)
  if(NOT first STREQUAL "application/vnd.oasis.opendocument.formula")
    message(FATAL_ERROR "desktop entry's MimeType starts with ${first}, not the formula type")
  endif()
  find_program(VALIDATE desktop-file-validate)
  if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/obrenta-torvello.desktop
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "desktop-file-validate: ${output}")
    endif()
  endif()
endif()
message(STATUS "installed into ${PREFIX}: ${expected}")
