# The shipped PPDs, compiled from the driver information file with CUPS's ppdc.
find_program(PPDC_PROGRAM ppdc REQUIRED)

set(TAV_PPD_DIR ${CMAKE_BINARY_DIR}/ppd)
set(TAV_PPD_NAMES tavc3520.ppd tavm4020.ppd tavm3540.ppd)
set(TAV_PPD_LANGUAGES de fr es)
list(TRANSFORM TAV_PPD_LANGUAGES REPLACE "(.+)" "${CMAKE_SOURCE_DIR}/ppd/locale/\\1.po")
list(TRANSFORM TAV_PPD_NAMES PREPEND ${TAV_PPD_DIR}/ OUTPUT_VARIABLE TAV_PPD_FILES)

add_custom_command(
  OUTPUT ${TAV_PPD_FILES}
  # English first: the PPDs' own texts stay English; German, French and Spanish come as
  # translation lines from the message catalogues the driver file names.
  COMMAND ${PPDC_PROGRAM} -l en,de,fr,es -d ${TAV_PPD_DIR} ${CMAKE_SOURCE_DIR}/ppd/tavolen.drv
  DEPENDS ${CMAKE_SOURCE_DIR}/ppd/tavolen.drv ${TAV_PPD_LANGUAGES}
  COMMENT "Compiling the PPDs with ppdc"
  VERBATIM)
add_custom_target(ppds ALL DEPENDS ${TAV_PPD_FILES})
