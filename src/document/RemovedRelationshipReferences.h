#pragma once

#include <QByteArray>
#include <QSet>

namespace document {

// A part's text after its relationships lost some entries (their targets were not recovered).
struct WithoutRemovedReferences {
    QByteArray text;
    int removed = 0; // references taken out; 0 leaves `text` as it was given
};

// The office applications call a part unreadable when it refers by relationship id to an entry
// that is gone. In `text` (a part that parses), for every reference to one of `removedIds`: a
// picture's link (`a:blip`, `v:imagedata`) loses the attribute, so the picture's frame stays where
// it stood; a header or footer reference, a sheet's drawing, and a drawing, picture, object or
// anchor that holds the reference go whole. A reference anywhere else stays. Pure; any thread.
WithoutRemovedReferences DropRemovedReferences(const QByteArray& text, const QSet<QByteArray>& removedIds);

} // namespace document
