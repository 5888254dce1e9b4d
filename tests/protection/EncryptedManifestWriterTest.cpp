/*
 * Checks how EncryptedManifestWriter edits the manifest of an encrypted OpenDocument file. Replace
 * and Drop collect changes by entry path, and Apply then runs them over the XML bytes and returns
 * the new text, naming the paths it did not meet. The results are compared as bytes and not only
 * as parsed values, because text outside the changed entries has to stay exactly as it was.
 * ManifestEncryption supplies the old values and reads the result back.
 */
#include "protection/EncryptedManifestWriter.h"
#include "protection/ManifestEncryption.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace protection;
using protection::testing::ReadData;

namespace {

// An entry's values as written in the manifest.
QByteArray Attr(const char* name, const QByteArray& value)
{
    // With the name size and the value 42 this gives manifest:size="42". It fits only manifests
    // that use this prefix and double quotes, as the sample file does.
    return "manifest:" + QByteArray(name) + "=\"" + value + '"';
}

// Gives new values of the old lengths and copies the remaining fields, so the part still describes
// the same path and method. With 'a' (97) the iv is all 'a', the salt all 'b', the checksum all
// 'c' and the size 777097.
PartEncryption Fresh(const PartEncryption& old, char fill)
{
    PartEncryption fresh = old;
    fresh.iv = QByteArray(old.iv.size(), fill);
    fresh.salt = QByteArray(old.salt.size(), static_cast<char>(fill + 1));
    fresh.checksum = QByteArray(old.checksum.size(), static_cast<char>(fill + 2));
    fresh.size = 777000 + static_cast<quint64>(fill);
    return fresh;
}

TEST(EncryptedManifestWriterTest, ChangesOnlyTheValuesOfTheRewrittenEntries)
{
    const QByteArray xml = ReadData("aes/manifest.xml");
    const ManifestEncryption before = ManifestEncryption::Parse(xml);
    const PartEncryption& content = *before.Find(QStringLiteral("content.xml"));
    const PartEncryption& settings = *before.Find(QStringLiteral("settings.xml"));
    const PartEncryption newContent = Fresh(content, 'a');

    EncryptedManifestWriter writer;
    writer.Replace(newContent);
    writer.Drop(QStringLiteral("meta.xml"));
    QStringList notFound;
    const QByteArray out = writer.Apply(xml, &notFound);
    EXPECT_TRUE(notFound.isEmpty());

    // The same manifest edited by hand: each old value of content.xml is unique in the file.
    QByteArray expected = xml;
    for (const auto& [name, oldValue, newValue] : {
             std::tuple { "size", QByteArray::number(*content.size), QByteArray::number(*newContent.size) },
             std::tuple { "checksum", content.checksum.toBase64(), newContent.checksum.toBase64() },
             std::tuple { "initialisation-vector", content.iv.toBase64(), newContent.iv.toBase64() },
             std::tuple { "salt", content.salt.toBase64(), newContent.salt.toBase64() },
         }) {
        // The replace below changes every match, so a value that occurred twice would also alter
        // another entry in the expected text.
        ASSERT_EQ(expected.count(Attr(name, oldValue)), 1) << name;
        expected.replace(Attr(name, oldValue), Attr(name, newValue));
    }
    // The search text starts with the line break and the indent, so the whole line goes and no
    // blank line is left. The 22 added below is the length of the closing tag.
    const qsizetype metaStart = expected.indexOf("\n <manifest:file-entry manifest:full-path=\"meta.xml\"");
    const qsizetype metaEnd = expected.indexOf("</manifest:file-entry>", metaStart) + 22;
    ASSERT_GT(metaStart, 0);
    expected.remove(metaStart, metaEnd - metaStart);
    EXPECT_EQ(out, expected);

    const ManifestEncryption after = ManifestEncryption::Parse(out);
    EXPECT_TRUE(after.IsComplete());
    EXPECT_EQ(after.Find(QStringLiteral("meta.xml")), nullptr);
    const PartEncryption* rewritten = after.Find(QStringLiteral("content.xml"));
    ASSERT_NE(rewritten, nullptr);
    EXPECT_TRUE(rewritten->IsSupported());
    EXPECT_EQ(rewritten->iv, newContent.iv);
    EXPECT_EQ(rewritten->salt, newContent.salt);
    EXPECT_EQ(rewritten->checksum, newContent.checksum);
    EXPECT_EQ(rewritten->size, newContent.size);
    // An entry that was neither replaced nor dropped keeps its values.
    EXPECT_EQ(after.Find(QStringLiteral("settings.xml"))->salt, settings.salt);
}

TEST(EncryptedManifestWriterTest, HandlesOddButValidEntries)
{
    // Another prefix, a path with an entity, an entry without a size, and a self-closing entry.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<m:manifest xmlns:m=\"urn:oasis:names:tc:opendocument:xmlns:"
                           "manifest:1.0\">\n"
                           " <m:file-entry m:full-path=\"Pictures/a&amp;b.xml\" m:media-type=\"text/xml\">"
                           "<m:encryption-data m:checksum='AAAA'><m:algorithm m:initialisation-vector='BBBB'/>"
                           "<m:key-derivation m:salt='CCCC'/></m:encryption-data></m:file-entry>\n"
                           " <m:file-entry m:full-path=\"Thumbnails/x.png\" m:media-type=\"\"/>\n"
                           "</m:manifest>";
    PartEncryption part;
    // The path is given unescaped and must match a&amp;b in the XML, so paths are compared after
    // the entity is resolved.
    part.fullPath = QStringLiteral("Pictures/a&b.xml");
    // The entry has no size attribute, so this one has to be added. It is expected after the last
    // attribute of the start tag, with the document's own prefix m.
    part.size = 42;
    part.iv = "iv";
    part.salt = "salt";
    part.checksum = "sum";
    EncryptedManifestWriter writer;
    writer.Replace(part);
    writer.Drop(QStringLiteral("Thumbnails/x.png"));
    writer.Drop(QStringLiteral("missing.xml"));
    QStringList notFound;
    const QByteArray out = writer.Apply(xml, &notFound);
    // A path that is not in the manifest is reported and does not stop the other changes.
    EXPECT_EQ(notFound, QStringList { QStringLiteral("missing.xml") });
    // The new values are the Base64 forms of the raw bytes: "sum" becomes c3Vt, "iv" becomes aXY=
    // and "salt" becomes c2FsdA==. Single quotes stay single, and the self-closing entry goes
    // together with its line break and indent.
    EXPECT_EQ(out,
        "<?xml version=\"1.0\"?>\n<m:manifest xmlns:m=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
        " <m:file-entry m:full-path=\"Pictures/a&amp;b.xml\" m:media-type=\"text/xml\" m:size=\"42\">"
        "<m:encryption-data m:checksum='c3Vt'><m:algorithm m:initialisation-vector='aXY='/>"
        "<m:key-derivation m:salt='c2FsdA=='/></m:encryption-data></m:file-entry>\n"
        "</m:manifest>");
}

TEST(EncryptedManifestWriterTest, CutManifestIsRewrittenAsFarAsItGoes)
{
    const QByteArray xml = ReadData("aes/manifest.xml");
    const ManifestEncryption before = ManifestEncryption::Parse(xml);
    // Cut inside the last entry, content.xml, after its salt.
    const qsizetype cutAt = xml.indexOf("manifest:salt=", xml.indexOf("full-path=\"content.xml\"")) + 50;
    // The last entry now has neither its closing tags nor the end of the manifest after it, so the
    // text is no longer well-formed XML.
    const QByteArray cut = xml.left(cutAt);

    EncryptedManifestWriter replace;
    replace.Replace(Fresh(*before.Find(QStringLiteral("meta.xml")), 'x'));
    const QByteArray replaced = replace.Apply(cut);
    // meta.xml lies before the cut and is complete, so it can be rewritten. The broken tail must
    // come through unchanged, without closing tags being added.
    EXPECT_TRUE(replaced.endsWith(cut.right(200)));
    EXPECT_EQ(ManifestEncryption::Parse(replaced).Find(QStringLiteral("meta.xml"))->salt,
        Fresh(*before.Find(QStringLiteral("meta.xml")), 'x').salt);

    EncryptedManifestWriter drop;
    drop.Drop(QStringLiteral("content.xml"));
    const QByteArray dropped = drop.Apply(cut);
    // The dropped entry has no end tag to stop at, so everything from its line break to the end of
    // the input is removed. As content.xml is the last entry, lastIndexOf finds its start.
    EXPECT_EQ(dropped, cut.left(cut.lastIndexOf("\n <manifest:file-entry")));
}

} // namespace
