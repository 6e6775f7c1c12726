# Writes a header that holds the text of INPUT as a string constant NAME.
file(READ ${INPUT} content)
string(FIND "${content}" ")OVLEN\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string terminator")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\n#pragma once\n\nnamespace ovlen::shell {\n\ninline constexpr char ${NAME}[] = R\"OVLEN(${content})OVLEN\";\n\n}  // namespace ovlen::shell\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
