# cpack's External generator runs this with the install staged in
# CPACK_TEMPORARY_DIRECTORY: msi.py makes the Windows installer of it.
set(package ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
execute_process(COMMAND ${CPACK_TYNNYRI_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/msi.py
                        --version ${CPACK_TYNNYRI_VERSION} --icon ${CPACK_TYNNYRI_ICON}
                        --source ${CPACK_TYNNYRI_SOURCE_DIR}
                        ${CPACK_TEMPORARY_DIRECTORY} ${package}
                COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES ${package})
