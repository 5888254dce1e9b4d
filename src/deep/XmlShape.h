#pragma once

#include <cstddef>

namespace recovery {

// How many leading bytes of `data` could begin a well-formed XML document, judged by its shape
// alone: tags and their names, attributes and their quotes, end tags against the open elements,
// control characters. Text and entities are not checked, nor is the encoding. `size` when nothing
// is wrong (a document cut short is no fault). Decoded data that went wrong shows here within a few
// dozen bytes, long before a deflate stream itself fails. One pass, no allocation beyond the open
// elements.
std::size_t XmlShapePrefix(const char* data, std::size_t size);

} // namespace recovery
