# cpack runs this once it has made the packages (CPACK_POST_BUILD_SCRIPTS).
if(NOT CPACK_TYNNYRI_PYTHON)
  message(FATAL_ERROR "Making the packages reproducible needs Python 3, which the build did not find.")
endif()
# The External generator, which makes the MSI, also lists the description
# of what it staged, which is no package.
list(FILTER CPACK_PACKAGE_FILES EXCLUDE REGEX "[.]json$")
execute_process(COMMAND ${CPACK_TYNNYRI_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/repack.py
                        ${CPACK_TYNNYRI_SOURCE_DIR} ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
# Then its bill of materials beside it: NAME.cdx.json, with its checksum.
if(CPACK_TYNNYRI_COMPONENTS)
  execute_process(COMMAND ${CPACK_TYNNYRI_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/sbom.py
                          ${CPACK_TYNNYRI_COMPONENTS} ${CPACK_TYNNYRI_VERSION}
                          ${CPACK_PACKAGE_DIRECTORY} ${CPACK_PACKAGE_FILES}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
