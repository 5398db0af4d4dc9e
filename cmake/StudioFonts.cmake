# The studio's type face, Space Grotesk (Regular, Medium, Bold), compiled into a target's Qt resources under
# ":/fonts/" as the resource "studio_fonts". scripts/install-deps fetches the files into VELMO_FONT_DIR; nothing
# is downloaded when the application runs.
set(VELMO_FONT_DIR /usr/local/share/velmo/fonts/space-grotesk-0.4.1
    CACHE PATH "Folder holding the Space Grotesk TrueType files")

function(velmo_add_studio_fonts target)
  set(entries "")
  foreach(face 400Regular 500Medium 700Bold)
    set(file ${VELMO_FONT_DIR}/SpaceGrotesk_${face}.ttf)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: run scripts/install-deps (or set VELMO_FONT_DIR)")
    endif()
    string(APPEND entries "    <file alias=\"SpaceGrotesk_${face}.ttf\">${file}</file>\n")
  endforeach()
  set(qrc ${CMAKE_CURRENT_BINARY_DIR}/studio_fonts.qrc)
  # Written only when its content changes: a rewritten resource list would recompile the resource and relink
  # every executable on each configure.
  file(CONFIGURE OUTPUT ${qrc} CONTENT "<RCC>\n  <qresource prefix=\"/fonts\">\n${entries}  </qresource>\n</RCC>\n" @ONLY)
  qt_add_resources(font_sources ${qrc} OPTIONS -name studio_fonts)
  target_sources(${target} PRIVATE ${font_sources})
endfunction()
