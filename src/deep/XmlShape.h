#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace recovery {

// Reads decoded data as the start of an XML document, judged by its shape (see XmlShapePrefix),
// in pieces: each call reads on from where the last one stopped, so a copy of a reader is a
// snapshot of the document's shape at its Position() that data decoded again from there can be
// judged from. Plain data, no thread of its own.
class XmlShapeReader {
public:
    // Reads `data` from Position() up to `size`; the bytes before Position() are not read again
    // and must be what the last call saw. Returns the offset where the shape first fails, or
    // `size` when nothing is wrong so far; a construct cut by `size` is read again from its start
    // by the next call. After a failure the reader is not to be continued.
    std::size_t Continue(const char* data, std::size_t size);
    // The offset up to which the data has been read: every construct before it is complete.
    std::size_t Position() const { return m_at; }

private:
    bool AtEnd() const { return m_at >= m_size; }
    unsigned char Peek() const { return m_data[m_at]; }
    // The name at the current position; false at a byte that cannot be in one.
    bool Name(quint64& hash);
    void SkipSpace();
    // Skips to behind `close` ("?>", "-->", ">"); false when a control character comes first or
    // the data ends.
    bool SkipPast(const char* close, std::size_t length);
    // One tag, declaration, comment or processing instruction from its '<'.
    bool Markup();
    bool EndTag();
    bool StartTag();

    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
    std::vector<quint64> m_open; // names of the open elements, hashed
    bool m_rootDone = false;
};

// How many leading bytes of `data` could begin a well-formed XML document, judged by its shape
// alone: tags and their names, attributes and their quotes, end tags against the open elements,
// control characters. Text and entities are not checked, nor is the encoding. `size` when nothing
// is wrong (a document cut short is no fault). Decoded data that went wrong shows here within a few
// dozen bytes, long before a deflate stream itself fails. One pass, no allocation beyond the open
// elements.
std::size_t XmlShapePrefix(const char* data, std::size_t size);

} // namespace recovery
