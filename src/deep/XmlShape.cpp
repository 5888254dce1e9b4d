#include "deep/XmlShape.h"

#include <QtGlobal>

#include <vector>

namespace recovery {

namespace {

    bool IsNameStart(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }

    bool IsNameChar(unsigned char c)
    {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool IsSpace(unsigned char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Reads the bytes of one document in order; `bad` is where its shape first fails.
    class ShapeReader {
    public:
        ShapeReader(const char* data, std::size_t size)
            : m_data(reinterpret_cast<const unsigned char*>(data))
            , m_size(size)
        {
        }

        std::size_t Check()
        {
            while (m_at < m_size) {
                const unsigned char c = m_data[m_at];
                if (c < 0x20 && !IsSpace(c))
                    return m_at;
                if (c != '<') {
                    // Only white space may stand outside the root element.
                    if (m_rootDone && !IsSpace(c))
                        return m_at;
                    ++m_at;
                    continue;
                }
                if (!Markup())
                    return m_at < m_size ? m_at : m_size; // a cut at the end is no fault
            }
            return m_size;
        }

    private:
        bool AtEnd() const { return m_at >= m_size; }
        unsigned char Peek() const { return m_data[m_at]; }

        // The name at the current position; false at a byte that cannot be in one.
        bool Name(quint64& hash)
        {
            if (AtEnd() || !IsNameStart(Peek()))
                return false;
            hash = 1469598103934665603ull;
            while (!AtEnd() && IsNameChar(Peek())) {
                hash = (hash ^ Peek()) * 1099511628211ull;
                ++m_at;
            }
            return !AtEnd();
        }

        void SkipSpace()
        {
            while (!AtEnd() && IsSpace(Peek()))
                ++m_at;
        }

        // Skips to behind `close` ("?>", "-->", ">"); false when a control character comes first
        // or the data ends.
        bool SkipPast(const char* close, std::size_t length)
        {
            for (; m_at + length <= m_size; ++m_at) {
                const unsigned char c = Peek();
                if (c < 0x20 && !IsSpace(c))
                    return false;
                bool match = true;
                for (std::size_t i = 0; i < length && match; ++i)
                    match = m_data[m_at + i] == static_cast<unsigned char>(close[i]);
                if (match) {
                    m_at += length;
                    return true;
                }
            }
            m_at = m_size;
            return false;
        }

        // One tag, declaration, comment or processing instruction from its '<'.
        bool Markup()
        {
            ++m_at;
            if (AtEnd())
                return false;
            if (Peek() == '?')
                return SkipPast("?>", 2);
            if (Peek() == '!') {
                if (m_at + 2 < m_size && m_data[m_at + 1] == '-' && m_data[m_at + 2] == '-')
                    return SkipPast("-->", 3);
                if (m_at + 7 < m_size && m_data[m_at + 1] == '[')
                    return SkipPast("]]>", 3);
                return SkipPast(">", 1);
            }
            if (Peek() == '/')
                return EndTag();
            return StartTag();
        }

        bool EndTag()
        {
            ++m_at;
            quint64 hash = 0;
            if (!Name(hash) || m_open.empty() || m_open.back() != hash)
                return false;
            SkipSpace();
            if (AtEnd() || Peek() != '>')
                return false;
            ++m_at;
            m_open.pop_back();
            m_rootDone = m_open.empty();
            return true;
        }

        bool StartTag()
        {
            quint64 hash = 0;
            if (m_rootDone || !Name(hash))
                return false;
            for (;;) {
                const bool spaced = !AtEnd() && IsSpace(Peek());
                SkipSpace();
                if (AtEnd())
                    return false;
                if (Peek() == '>') {
                    ++m_at;
                    m_open.push_back(hash);
                    return true;
                }
                if (Peek() == '/') {
                    ++m_at;
                    if (AtEnd() || Peek() != '>')
                        return false;
                    ++m_at;
                    m_rootDone = m_open.empty();
                    return true;
                }
                quint64 attribute = 0;
                if (!spaced || !Name(attribute))
                    return false;
                SkipSpace();
                if (AtEnd() || Peek() != '=')
                    return false;
                ++m_at;
                SkipSpace();
                if (AtEnd() || (Peek() != '"' && Peek() != '\''))
                    return false;
                const unsigned char quote = Peek();
                for (++m_at; !AtEnd() && Peek() != quote; ++m_at) {
                    if (Peek() == '<' || (Peek() < 0x20 && !IsSpace(Peek())))
                        return false;
                }
                if (AtEnd())
                    return false;
                ++m_at;
            }
        }

        const unsigned char* m_data;
        std::size_t m_size;
        std::size_t m_at = 0;
        std::vector<quint64> m_open; // names of the open elements, hashed
        bool m_rootDone = false;
    };

} // namespace

std::size_t XmlShapePrefix(const char* data, std::size_t size)
{
    return ShapeReader(data, size).Check();
}

} // namespace recovery
