# The shipped PPDs, compiled from the driver information file with CUPS's ppdc.
find_program(PPDC_PROGRAM ppdc REQUIRED)

set(TAV_PPD_DIR ${CMAKE_BINARY_DIR}/ppd)
set(TAV_PPD_NAMES tavc3520.ppd tavm4020.ppd tavm3540.ppd)
list(TRANSFORM TAV_PPD_NAMES PREPEND ${TAV_PPD_DIR}/ OUTPUT_VARIABLE TAV_PPD_FILES)

add_custom_command(
  OUTPUT ${TAV_PPD_FILES}
  COMMAND ${PPDC_PROGRAM} -d ${TAV_PPD_DIR} ${CMAKE_SOURCE_DIR}/ppd/tavolen.drv
  DEPENDS ${CMAKE_SOURCE_DIR}/ppd/tavolen.drv
  COMMENT "Compiling the PPDs with ppdc"
  VERBATIM)
add_custom_target(ppds ALL DEPENDS ${TAV_PPD_FILES})
