# Turns a file into a C++ source holding it as one text, returned by krv::${FUNCTION}().
file(READ ${IN} content HEX)
string(LENGTH "${content}" hexlen)
math(EXPR n "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUT} "#include <string_view>\nnamespace krv {\nstatic const char kBytes[] = {${bytes} 0};\nstd::string_view ${FUNCTION}() { return {kBytes, ${n}}; }\n}\n")
