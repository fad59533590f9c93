# The packer's portable sources, for each build of skorva-pack: the host one (packer/CMakeLists.txt),
# the Windows one (cmake/windows.cmake) and the released Linux ones (cmake/release-packer.cmake).
# Each adds its own file-system host (host/host_posix or host/host_win32) and entry point
# (cli/main or cli/main_windows). The rooms in the order a build goes through them: the host's
# files, the launcher image, the payload, the product, the command line. The last four are the
# pieces of the core that the packer shares with the launcher: the product data reader, the entry
# name rule, the entry record decoder and the entry index's reader.
set(skorva_packer_sources
  host/names
  image/icon_scaling image/launcher_image image/launcher_reader image/manifest image/pe_image
  image/product_section image/program_image image/resource_reader image/resources
  payload/build_progress payload/directory_packer payload/extractor payload/lister payload/writer
  product/builder product/fixed_arguments product/target_names
  cli/cli cli/listing_json)
list(TRANSFORM skorva_packer_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM skorva_packer_sources APPEND .cpp)
list(APPEND skorva_packer_sources
  ${CMAKE_CURRENT_LIST_DIR}/../common/product_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../payload/entry_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../payload/entry_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../payload/entry_index.cpp)
