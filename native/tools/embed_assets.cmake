# quarvine_embed_assets(<library> MANIFEST <file> SYMBOL <name>
#                       [DEPENDS_TARGET <target>] [DEPENDS <files>...])
# Packs the folder named on the manifest's first line into a static library
# that defines `const quarvine::shell::AssetTable& quarvine::generated::<name>()`.
function(quarvine_embed_assets lib)
  cmake_parse_arguments(A "" "MANIFEST;SYMBOL;DEPENDS_TARGET" "DEPENDS" ${ARGN})
  # Named by the library: two libraries may define one symbol for two executables.
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${lib}.cpp)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${lib}.bin)
  add_custom_command(OUTPUT ${cpp} ${bin}
    COMMAND quarvine-pack-assets ${A_MANIFEST} ${cpp} ${bin} ${A_SYMBOL}
    DEPENDS quarvine-pack-assets ${A_MANIFEST} ${A_DEPENDS}
    COMMENT "Packing web assets into ${A_SYMBOL}"
    VERBATIM)
  # The object pulls the stored bytes in with .incbin.
  set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS ${bin})
  add_library(${lib} STATIC ${cpp})
  target_link_libraries(${lib} PUBLIC quarvine_shell)
  if(A_DEPENDS_TARGET)
    add_dependencies(${lib} ${A_DEPENDS_TARGET})
  endif()
endfunction()
