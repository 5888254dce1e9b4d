// Decodes one raw deflate stream past its damage and says what came of it (for measuring the
// resumer by hand and from scripts):
//   obrenta-bench-resume STREAM SIZE [ORIGINAL]
// STREAM holds an entry's compressed bytes, SIZE is its uncompressed size. Prints one line of
// key=value pairs: damaged, resumed, the damage and resumption bits, prefix, gap and tail
// lengths, the unknown bytes of the tail, what the search cost, and the spliced XML's size; with
// the undamaged data in ORIGINAL also how many bytes of the prefix and tail claimed known differ
// from it (wrongPrefix, wrongTail: both must be 0).
#include "deep/XmlSplicer.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: obrenta-bench-resume STREAM SIZE [ORIGINAL]\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray compressed = file.readAll();
    const quint64 size = std::strtoull(argv[2], nullptr, 10);
    const recovery::ResumedStream r = recovery::ResumeXml(compressed, size);
    // A content.xml is spliced as one, of the kind its body names.
    const QByteArray all = r.prefix + r.tail;
    const recovery::DocumentKind kind = all.contains("<office:spreadsheet") ? recovery::DocumentKind::Spreadsheet
        : all.contains("<office:presentation")                              ? recovery::DocumentKind::Presentation
                                                                            : recovery::DocumentKind::Text;
    const auto spliced
        = all.contains("office:document-content") ? recovery::SpliceContentXml(r, kind) : recovery::SpliceXml(r);
    std::printf("damaged=%d resumed=%d damageBit=%llu resumeBit=%llu prefix=%lld gap=%llu tail=%lld unknown=%lld "
                "candidates=%llu symbols=%llu spliced=%lld splicedTail=%lld\n",
        int(r.damaged), int(r.resumed), static_cast<unsigned long long>(r.damageBit),
        static_cast<unsigned long long>(r.resumeBit), static_cast<long long>(r.prefix.size()),
        static_cast<unsigned long long>(r.gap), static_cast<long long>(r.tail.size()),
        static_cast<long long>(r.tailKnown.count('\0')), static_cast<unsigned long long>(r.candidatesTried),
        static_cast<unsigned long long>(r.symbolsDecoded), static_cast<long long>(spliced ? spliced->xml.size() : -1),
        static_cast<long long>(spliced ? spliced->tailBytes : -1));
    if (argc == 4) {
        QFile originalFile(QString::fromLocal8Bit(argv[3]));
        if (!originalFile.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray original = originalFile.readAll();
        long long wrongPrefix = 0;
        long long wrongTail = 0;
        for (qsizetype i = 0; i < r.prefix.size(); ++i)
            wrongPrefix += i >= original.size() || original[i] != r.prefix[i] ? 1 : 0;
        const qsizetype at = original.size() - r.tail.size();
        for (qsizetype i = 0; i < r.tail.size(); ++i)
            wrongTail += r.tailKnown[i] != 0 && (at + i < 0 || original[at + i] != r.tail[i]) ? 1 : 0;
        std::printf("wrongPrefix=%lld wrongTail=%lld\n", wrongPrefix, wrongTail);
    }
    // With OBRENTA_RESUME_DUMP=FOLDER, the prefix and tail (unknown bytes as '?') and the spliced
    // XML are written to FOLDER/tail.xml and FOLDER/spliced.xml.
    if (const char* folder = std::getenv("OBRENTA_RESUME_DUMP")) {
        QByteArray shown = r.tail;
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (r.tailKnown[i] == 0)
                shown[i] = '?';
        QFile tail(QString::fromLocal8Bit(folder) + QStringLiteral("/tail.xml"));
        if (tail.open(QIODevice::WriteOnly))
            tail.write(r.prefix + "[GAP]" + shown);
        QFile xml(QString::fromLocal8Bit(folder) + QStringLiteral("/spliced.xml"));
        if (spliced && xml.open(QIODevice::WriteOnly))
            xml.write(spliced->xml);
    }
    return 0;
}
