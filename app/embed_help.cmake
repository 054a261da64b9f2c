# Writes the help text file INPUT as a C++ string constant into OUTPUT.
file(READ ${INPUT} kv_help_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," kv_help_bytes "${kv_help_hex}")
file(WRITE ${OUTPUT}
  "// Generated from docs/kelvardo-help.md; do not edit.\n"
  "#include <cstddef>\n"
  "namespace kv::app {\n"
  "extern const unsigned char kHelpTextBytes[] = {${kv_help_bytes} 0x00};\n"
  "extern const size_t kHelpTextSize = sizeof(kHelpTextBytes) - 1;\n"
  "}  // namespace kv::app\n")
