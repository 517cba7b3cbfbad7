// Escaping text for XML documents we write (attribute values and element
// text alike), so that any text reads back as itself.
#pragma once

#include <string>
#include <string_view>

namespace quarvine::xml {

// Appends `text` with & < > " ' as entities; tab, line feed and carriage
// return kept; other control characters and U+FFFE, U+FFFF left out, since
// no XML 1.0 document can hold them.
void append_escaped(std::string& out, std::string_view text);

std::string escape(std::string_view text);

}  // namespace quarvine::xml
