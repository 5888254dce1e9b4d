#pragma once

#include "deep/DocumentType.h"

#include <QByteArray>

namespace recovery {

// The content.xml of an empty document of `kind`, written by deep repair where a damaged package
// gave no usable one: for a formula the built-in 191-byte template, for the other classes the
// smallest well-formed document the office suite opens as that class (it adds the first paragraph,
// sheet or page itself, and takes its styles from a surviving styles.xml).
QByteArray EmptyContentXml(DocumentKind kind);

} // namespace recovery
