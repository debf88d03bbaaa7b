# The icon glyph font (Symbola, from Debian's fonts-symbola) is built into the program:
# an assembler file includes the installed font file's bytes at build time.
set(QMRX_ICON_FONT_FILE /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
    CACHE FILEPATH "Monochrome emoji font embedded for the icon glyphs")
if(NOT EXISTS ${QMRX_ICON_FONT_FILE})
  message(FATAL_ERROR "Icon font ${QMRX_ICON_FONT_FILE} not found (Debian package fonts-symbola)")
endif()

set(QMRX_ICON_FONT_ASM ${CMAKE_BINARY_DIR}/generated/icon_font_data.S)
file(WRITE ${QMRX_ICON_FONT_ASM}.in
"    .section .rodata
    .global qmrx_icon_font_data
    .global qmrx_icon_font_end
    .balign 16
qmrx_icon_font_data:
    .incbin \"${QMRX_ICON_FONT_FILE}\"
qmrx_icon_font_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
configure_file(${QMRX_ICON_FONT_ASM}.in ${QMRX_ICON_FONT_ASM} COPYONLY)
set_source_files_properties(${QMRX_ICON_FONT_ASM} PROPERTIES OBJECT_DEPENDS ${QMRX_ICON_FONT_FILE})
