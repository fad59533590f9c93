# The packer's portable sources, for each build of skorva-pack: the host one (packer/CMakeLists.txt),
# the Windows one (cmake/windows.cmake) and the released Linux ones (cmake/release-packer.cmake).
# Each adds its own file-system host and entry point. The last three are the pieces of the core
# that the packer shares with the launcher: the product data reader, the entry name rule and the
# entry index's reader.
set(skorva_packer_sources build_progress cli directory_packer fixed_arguments icon_scaling launcher_image
    listing_json manifest names payload_extractor payload_lister payload_writer pe_image
    product_builder product_section program_image resource_reader resources target_names)
list(TRANSFORM skorva_packer_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM skorva_packer_sources APPEND .cpp)
list(APPEND skorva_packer_sources
  ${CMAKE_CURRENT_LIST_DIR}/../common/product_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../payload/entry_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../payload/entry_index.cpp)
