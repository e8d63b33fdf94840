# Writes OUT, a C++ source that holds the PNG files PNGS as byte arrays: the
# window icon compiled into the program (see src/ui/app_identity.h). Each file
# lies in a folder named after its size ("32x32").
set(body "")
set(table "")
foreach(png ${PNGS})
  get_filename_component(dir "${png}" DIRECTORY)
  get_filename_component(size "${dir}" NAME)
  string(REGEX REPLACE "x.*" "" size "${size}")
  file(READ "${png}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char PNG_${size}[] = {\n    ${bytes}};\n")
  string(APPEND table "    {${size}, PNG_${size}, sizeof PNG_${size}},\n")
endforeach()
set(text "// Generated from the program's icon at build time; do not edit.
#include \"ui/app_identity.h\"

namespace quorvane {
namespace {
${body}}  // namespace

const WindowIconImage WINDOW_ICON_IMAGES[] = {
${table}};
const size_t WINDOW_ICON_IMAGE_COUNT = sizeof WINDOW_ICON_IMAGES / sizeof WINDOW_ICON_IMAGES[0];

}  // namespace quorvane
")
# Rewritten only when it changes, so that a rebuild of the icons alone does
# not recompile it.
file(CONFIGURE OUTPUT "${OUT}" CONTENT "${text}" @ONLY)
