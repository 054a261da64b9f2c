# Writes the bytes of the file INPUT into OUTPUT as the C++ byte array SYMBOL
# (with a closing 0 that SYMBOL##Size does not count) in namespace kv::app.
file(READ ${INPUT} kv_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," kv_bytes "${kv_hex}")
get_filename_component(kv_name ${INPUT} NAME)
file(WRITE ${OUTPUT}
  "// Generated from ${kv_name}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace kv::app {\n"
  "extern const unsigned char ${SYMBOL}Bytes[] = {${kv_bytes} 0x00};\n"
  "extern const size_t ${SYMBOL}Size = sizeof(${SYMBOL}Bytes) - 1;\n"
  "}  // namespace kv::app\n")
