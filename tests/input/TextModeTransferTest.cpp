// Which files count as mangled by a text-mode transfer: only ZIP packages with no LF left bare
// that line up once restored and not as they are. An intact archive is never restored, whatever
// CR LF pairs it holds.
#include "input/TextModeTransfer.h"
#include "LineEnds.h"
#include "ZipFixture.h"
#include "input/FaultInjectingReader.h"
#include "input/MemoryReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

using namespace recovery;
using namespace testsupport;
using lineends::HasBareLineFeed;
using lineends::Mangled;
using lineends::Restored;

namespace {

const QByteArray kMimetype = "application/vnd.oasis.opendocument.text";
// Stored data with no line end at all, where a bad sector shifts nothing.
const QByteArray kBlank(8192, 'x');

QByteArray Paragraphs(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "<text:p>Paragraph " + QByteArray::number(i) + "</text:p>\n";
    return text;
}

enum class First { Mimetype, DescriptorEntry };

// A package whose deflated entries hold LF bytes in their data.
ZipFixture Package(First first = First::Mimetype)
{
    ZipFixture zip;
    if (first == First::Mimetype)
        zip.Stored("mimetype", kMimetype);
    else
        zip.Deflated("content.xml", Paragraphs(300), true);
    zip.Deflated("styles.xml", Paragraphs(200));
    zip.Stored("Pictures/raw.bin", RandomBytes(3000, 5));
    zip.Stored("layout-cache", kBlank);
    zip.Deflated("META-INF/manifest.xml", Paragraphs(20));
    return zip;
}

enum class Skew { None, FirstHeaderSize, EndRecordOffset };

// Stored text entries with CR LF line ends and no LF without a CR anywhere in the archive:
// contents are tried until no header field holds a bare 0x0A. With `crLfFirst` the first entry
// holds them, so restoring would shift it; otherwise only later ones do. `skew` writes one field
// as if each pair were a lone LF, so that it lines up only once restored.
QByteArray IntactWithCrLf(bool crLfFirst, Skew skew = Skew::None)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QByteArray text = "line one\r\nline two\r\nattempt " + QByteArray::number(attempt) + "\r\n";
        ZipFixture zip;
        if (crLfFirst) {
            FixtureEntry notes;
            notes.name = "notes.txt";
            notes.content = text;
            if (skew == Skew::FirstHeaderSize)
                notes.headerCompressedSize = quint32(Restored(text).size());
            zip.Add(notes);
        }
        zip.Stored("mimetype", kMimetype);
        zip.Stored("more.txt", text + text);
        QByteArray bytes = zip.Build();
        if (skew == Skew::EndRecordOffset) {
            const qsizetype field = bytes.size() - 22 + 16;
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + field);
            const quint32 offset = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
            const quint32 skewed = offset - quint32(bytes.left(offset).count("\r\n"));
            const char le[4] = { char(skewed), char(skewed >> 8), char(skewed >> 16), char(skewed >> 24) };
            bytes = Overwritten(bytes, field, QByteArray(le, 4));
        }
        if (!HasBareLineFeed(bytes))
            return bytes;
    }
    return {};
}

// An archive without a single LF byte.
QByteArray WithoutLineFeeds()
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ZipFixture zip;
        zip.Stored("mimetype", kMimetype);
        zip.Stored("note.txt", "nothing but one line " + QByteArray::number(attempt));
        const QByteArray bytes = zip.Build();
        if (!bytes.contains('\n'))
            return bytes;
    }
    return {};
}

QByteArray CrLfText(const QByteArray& start)
{
    QByteArray text = start;
    for (int i = 0; i < 200; ++i)
        text += "Line " + QByteArray::number(i) + " of a text file\r\n";
    return text;
}

} // namespace

TEST(TextModeTransfer, OnlyAMangledArchiveThatLinesUpOnceRestoredIsRestored)
{
    const QByteArray package = Package().Build();
    const QByteArray mangled = Mangled(package);
    ASSERT_TRUE(HasBareLineFeed(package));
    QByteArray oneLeftBare = mangled;
    oneLeftBare.remove(oneLeftBare.indexOf("\r\n"), 1);
    ASSERT_TRUE(HasBareLineFeed(oneLeftBare));
    const QByteArray intactCrLfFirst = IntactWithCrLf(true);
    const QByteArray intactCrLfLater = IntactWithCrLf(false);
    const QByteArray sizeSkewed = IntactWithCrLf(true, Skew::FirstHeaderSize);
    const QByteArray endSkewed = IntactWithCrLf(true, Skew::EndRecordOffset);
    const QByteArray noLineFeeds = WithoutLineFeeds();
    for (const QByteArray* intact : { &intactCrLfFirst, &intactCrLfLater, &sizeSkewed, &endSkewed })
        ASSERT_FALSE(intact->isEmpty());
    ASSERT_FALSE(noLineFeeds.isEmpty());
    const QByteArray cut = Package().Build(false);
    const QByteArray descriptorFirst = Package(First::DescriptorEntry).Build();
    const QByteArray descriptorFirstCut = Package(First::DescriptorEntry).Build(false);
    // One sector inside the stored blank entry.
    const qsizetype blank = mangled.indexOf(kBlank);
    ASSERT_GT(blank, 0);
    const ByteReader::Range badSector { quint64(blank / 512 + 2) * 512, quint64(blank / 512 + 3) * 512 };

    const struct {
        const char* what;
        QByteArray bytes;
        QByteArray restored; // empty: nothing to restore
        std::optional<ByteReader::Range> bad = std::nullopt;
    } cases[] = {
        { "a mangled package", mangled, package },
        { "a mangled package behind a few bytes with a line end", Mangled("#!\n" + package), "#!\n" + package },
        { "a mangled package cut before its central directory", Mangled(cut), cut },
        { "a mangled package whose first entry has a data descriptor", Mangled(descriptorFirst), descriptorFirst },
        { "a mangled package with a bad sector", mangled, package, badSector },
        { "the intact package", package, {} },
        { "an intact package with CR LF pairs in its first entry", intactCrLfFirst, {} },
        { "an intact package with CR LF pairs in a later entry", intactCrLfLater, {} },
        // Each lines up one way once restored, and the other way only as it is.
        { "an intact package whose first header's size counts each pair as one byte", sizeSkewed, {} },
        { "an intact package whose end record counts each pair as one byte", endSkewed, {} },
        { "an intact package without any LF", noLineFeeds, {} },
        { "a mangled package with one LF left bare", oneLeftBare, {} },
        { "a mangled package with a data descriptor first and no central directory", Mangled(descriptorFirstCut), {} },
        { "a text file with CR LF line ends", CrLfText("Dear all,\r\n"), {} },
        { "a CR LF text file that starts like a local header", CrLfText("PK\x03\x04"), {} },
        { "an empty file", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MemoryReader memory(c.bytes);
        FaultInjectingReader file(memory);
        if (c.bad) {
            file.FailRange(c.bad->begin, c.bad->end - c.bad->begin, EIO);
            file.SetZeroFillUnreadable(true); // as the repair opens a damaged file
        }
        const bool mangledCase = !c.restored.isEmpty();
        EXPECT_EQ(LooksLikeTextModeTransfer(file), mangledCase);
        const std::unique_ptr<TextModeRestoredReader> restored = RestoreTextModeTransfer(file);
        ASSERT_EQ(restored != nullptr, mangledCase);
        if (!restored)
            continue;
        ASSERT_EQ(restored->Length(), quint64(c.restored.size()));
        restored->SetZeroFillUnreadable(true);
        QByteArray out(c.restored.size(), '\0');
        ASSERT_EQ(restored->ReadAt(0, out.data(), std::size_t(out.size())), std::size_t(out.size()));
        EXPECT_EQ(restored->UnreadableRanges().empty(), !c.bad.has_value());
        for (const ByteReader::Range& r : restored->UnreadableRanges()) {
            ASSERT_TRUE(c.bad.has_value());
            out = Overwritten(out, qsizetype(r.begin), c.restored.mid(qsizetype(r.begin), qsizetype(r.end - r.begin)));
        }
        EXPECT_EQ(out, c.restored);
    }
}
