# Writes a C++ source that defines `extern const unsigned char NAME[]` and
# `extern const std::size_t NAME_size` in namespace ovlen::config with the
# bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace ovlen::config {\n\n"
  "extern const unsigned char ${NAME}[] = {\n  ${bytes}\n};\nextern const std::size_t ${NAME}_size = ${size};\n\n"
  "}  // namespace ovlen::config\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
