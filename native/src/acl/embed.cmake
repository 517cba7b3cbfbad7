# Writes OUT, a C++ file that holds the data files as string constants.
# Called at build time, so editing a data file rebuilds the library.
file(READ ${CATALOGUES} catalogues)
file(READ ${CAPABILITIES} capabilities)
file(WRITE ${OUT}.tmp
"// Generated from data/catalogues.json and data/capabilities.json; do not edit.
#include \"acl/embedded_data.hpp\"

namespace quarvine::acl::data {

const char* const catalogues_json = R\"qvdata(${catalogues})qvdata\";
const char* const capabilities_json = R\"qvdata(${capabilities})qvdata\";

}  // namespace quarvine::acl::data
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
