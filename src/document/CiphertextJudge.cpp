#include "document/CiphertextJudge.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace recovery {

namespace {
    QString ExtensionOf(const QString& fullPath)
    {
        const QString name = fullPath.section(QLatin1Char('/'), -1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot < 0 ? QString() : name.mid(dot + 1).toLower();
    }

    bool IsXmlExtension(const QString& extension)
    {
        return extension == QLatin1String("xml") || extension == QLatin1String("rdf")
            || extension == QLatin1String("rels");
    }

    // Text a short XML part could hold: UTF-8 without control characters but tab and line breaks.
    bool IsText(const QByteArray& data)
    {
        for (const char c : data) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F)
                return false;
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString decoded = utf8(data);
        return !utf8.hasError();
    }
}

bool CiphertextJudge::LooksEncrypted(const QByteArray& data)
{
    const qsizetype n = std::min<qsizetype>(data.size(), kLook);
    if (n < 64)
        return false;
    bool seen[256] = {};
    int distinct = 0;
    int controls = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        distinct += seen[byte] ? 0 : 1;
        seen[byte] = true;
        controls += byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' ? 1 : 0;
    }
    // Random bytes show 256 * (1 - e^(-n/256)) values on average; text shows far fewer, even in a
    // script of many letters. And about one random byte in nine is a control character that XML
    // forbids, so ciphertext that happens to begin with "<" is not taken for markup.
    const double expected = 256.0 * (1.0 - std::exp(-double(n) / 256.0));
    return distinct > 0.8 * expected && controls * 32 >= n;
}

bool CiphertextJudge::IsKnownPictureName(const QString& fullPath)
{
    static const char* const kKnown[] = { "png", "jpg", "jpeg", "gif", "bmp", "emf", "wmf", "tif", "tiff", "svg" };
    const QString extension = ExtensionOf(fullPath);
    return std::any_of(
        std::begin(kKnown), std::end(kKnown), [&](const char* known) { return extension == QLatin1String(known); });
}

bool CiphertextJudge::HasPictureMagic(const QString& fullPath, const QByteArray& start)
{
    const QString extension = ExtensionOf(fullPath);
    if (extension == QLatin1String("png"))
        return start.startsWith("\x89PNG\r\n\x1A\n");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return start.startsWith("\xFF\xD8\xFF");
    if (extension == QLatin1String("gif"))
        return start.startsWith("GIF87a") || start.startsWith("GIF89a");
    if (extension == QLatin1String("bmp"))
        return start.startsWith("BM");
    if (extension == QLatin1String("emf"))
        return start.startsWith(QByteArray("\x01\x00\x00\x00", 4)) && start.mid(40, 4) == " EMF";
    if (extension == QLatin1String("wmf"))
        return start.startsWith("\xD7\xCD\xC6\x9A") || start.startsWith(QByteArray("\x01\x00\x09\x00", 4))
            || start.startsWith(QByteArray("\x02\x00\x09\x00", 4));
    if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
        return start.startsWith(QByteArray("II*\x00", 4)) || start.startsWith(QByteArray("MM\x00*", 4));
    if (extension == QLatin1String("svg"))
        return !LooksEncrypted(start);
    return false;
}

bool CiphertextJudge::IsCiphertext(const QString& fullPath, const QByteArray& start)
{
    if (fullPath == QLatin1String("mimetype") || fullPath == QLatin1String("META-INF/manifest.xml"))
        return false;
    const QByteArray look = start.left(kLook);
    if (IsXmlExtension(ExtensionOf(fullPath)))
        // Ciphertext comes in blocks of 8 or 16 bytes: an empty part encrypted is one block, which no
        // count of byte values can judge, but text it is not.
        return LooksEncrypted(look) || (look.size() >= 8 && look.size() < 64 && !IsText(look));
    if (IsKnownPictureName(fullPath))
        return !HasPictureMagic(fullPath, look) && LooksEncrypted(look);
    return LooksEncrypted(look);
}

} // namespace recovery
