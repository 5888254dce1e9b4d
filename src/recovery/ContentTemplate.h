#pragma once

#include <QByteArrayView>

namespace recovery {

// The built-in content.xml of an empty formula (191 bytes, compiled in from
// res/content-template.xml), written where a damaged file gave no usable content.xml.
QByteArrayView ContentTemplate();

} // namespace recovery
