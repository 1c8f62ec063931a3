# Writes a C++ source that holds the text of INPUT as demo_recording().
file(READ "${INPUT}" text)
string(FIND "${text}" ")tavix\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"commands/demo_recording.h\"\n"
  "namespace tavix::tool {\n"
  "static const char kText[] = R\"tavix(${text})tavix\";\n"
  "std::string_view demo_recording() { return {kText, sizeof kText - 1}; }\n"
  "}  // namespace tavix::tool\n")
