/*
 * Builds an encrypted package in memory and can decrypt a single part again. Parts are collected
 * in plain form and encrypted on first need by Seal(), which keeps the results in m_sealed. The
 * manifest, the zip entries and Ciphertext() read that one cache, so the encryption data listed
 * always belongs to the bytes stored. Changing the parts or the iteration count empties it. Const
 * methods fill the mutable members without a lock, so an object should stay on one thread.
 */
#include "ProtectedPackage.h"

#include "ZipFixture.h"
#include "protection/PackageKey.h"
#include "protection/PartCipher.h"

#include <zlib.h>

#include <cstring>

namespace testsupport {

namespace {
    // The algorithm names are fixed text and have to match the model set up in Seal(); change both
    // together. Checksum, vector and salt are raw bytes, hence the base64.
    QByteArray EncryptionData(const protection::PartEncryption& e)
    {
        return "  <manifest:encryption-data "
               "manifest:checksum-type=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k\" "
               "manifest:checksum=\""
            + e.checksum.toBase64()
            + "\">\n   <manifest:algorithm manifest:algorithm-name=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\" "
              "manifest:initialisation-vector=\""
            + e.iv.toBase64()
            + "\"/>\n   <manifest:start-key-generation "
              "manifest:start-key-generation-name=\"http://www.w3.org/2000/09/xmldsig#sha256\" "
              "manifest:key-size=\"32\"/>\n   <manifest:key-derivation manifest:key-derivation-name=\"PBKDF2\" "
              "manifest:key-size=\"32\" manifest:iteration-count=\""
            + QByteArray::number(e.iterationCount) + "\" manifest:salt=\"" + e.salt.toBase64()
            + "\"/>\n  </manifest:encryption-data>\n";
    }

    // Undoes a raw deflate stream: the negative window bits tell zlib that there is no header or
    // trailer around it.
    QByteArray Inflate(const QByteArray& compressed, qsizetype plainSize)
    {
        QByteArray out(plainSize, '\0');
        z_stream z {};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return {};
        // The zlib field is not const by default, but inflate only reads its input.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
        z.avail_in = uInt(compressed.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int r = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        // The size must match exactly. If 100 bytes are expected and the stream ends after 90, the
        // result is empty; if it holds more than 100, the buffer fills before the end is reached
        // and the result is empty too.
        return r == Z_STREAM_END && z.total_out == uLong(plainSize) ? out : QByteArray();
    }
}

ProtectedPackage::ProtectedPackage(QString password, QByteArray mediaType)
    : m_password(std::move(password))
    , m_mediaType(std::move(mediaType))
{
}

ProtectedPackage& ProtectedPackage::Iterations(int count)
{
    m_iterations = count;
    // The count is part of each part's encryption data, so everything sealed with the old one has
    // to be redone.
    m_sealed.clear();
    return *this;
}

ProtectedPackage& ProtectedPackage::Part(const QByteArray& name, const QByteArray& plain)
{
    // Each name should be added once, since m_sealed and m_offsets hold one entry per name.
    m_parts.emplace_back(name, plain);
    m_sealed.clear();
    return *this;
}

ProtectedPackage& ProtectedPackage::PlainPart(
    const QByteArray& name, const QByteArray& bytes, const QByteArray& mediaType)
{
    // The sealed parts stay valid here, because plain parts are never encrypted.
    m_plainParts.push_back({ name, bytes, mediaType });
    return *this;
}

ProtectedPackage& ProtectedPackage::Manifest(const QByteArray& xml)
{
    // Replaces only the manifest text; the parts are encrypted as before. An empty `xml` brings
    // the generated manifest back.
    m_manifestOverride = xml;
    return *this;
}

void ProtectedPackage::Seal() const
{
    // A filled cache covers every part, as Part() and Iterations() empty it. Encrypting again
    // would give a fresh vector, and a manifest made earlier would no longer fit the ciphertext.
    if (!m_sealed.empty())
        return;
    const protection::PackageKey key(m_password);
    for (const auto& [name, plain] : m_parts) {
        protection::PartEncryption model;
        model.fullPath = QString::fromUtf8(name);
        model.mediaType = QStringLiteral("text/xml");
        model.checksumAlgorithm = protection::ChecksumAlgorithm::Sha256First1K;
        model.cipher = protection::CipherAlgorithm::Aes256Cbc;
        model.startKey = protection::StartKeyAlgorithm::Sha256;
        model.keySize = 32;
        model.iterationCount = m_iterations;
        model.iv = QByteArray(16, '\0'); // its size: a fresh vector of it comes with each encryption
        model.support = protection::PartSupport::Supported;
        // Deflating comes first because ciphertext hardly compresses. What is kept is the
        // encryption data returned, not `model`, whose vector is just a placeholder for the size.
        const protection::EncryptedPart sealed
            = protection::PartCipher::Encrypt(model, key, RawDeflate(plain), quint64(plain.size()));
        m_sealed[name] = { sealed.ciphertext, sealed.encryption };
    }
}

QByteArray ProtectedPackage::ManifestXml() const
{
    if (!m_manifestOverride.isEmpty())
        return m_manifestOverride;
    Seal();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                     "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">\n"
                     " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\""
        + m_mediaType + "\"/>\n";
    // manifest:size is the length before deflating, which the stored zip entry cannot tell;
    // Decrypt() depends on such a size.
    for (const auto& [name, plain] : m_parts) {
        xml += " <manifest:file-entry manifest:full-path=\"" + name
            + "\" manifest:media-type=\"text/xml\" manifest:size=\"" + QByteArray::number(plain.size()) + "\">\n"
            + EncryptionData(m_sealed.at(name).second) + " </manifest:file-entry>\n";
    }
    for (const Unencrypted& part : m_plainParts)
        xml += " <manifest:file-entry manifest:full-path=\"" + part.name + "\" manifest:media-type=\"" + part.mediaType
            + "\"/>\n";
    return xml + "</manifest:manifest>\n";
}

QByteArray ProtectedPackage::Build(bool withCentralDirectory) const
{
    // Fills m_sealed before the loop below looks parts up with at(), which throws for a missing
    // name.
    Seal();
    ZipFixture zip;
    zip.Stored("mimetype", m_mediaType);
    for (const auto& [name, plain] : m_parts) {
        FixtureEntry e;
        e.name = name;
        e.content = m_sealed.at(name).first;
        e.descriptor = true;
        zip.Add(e);
    }
    for (const Unencrypted& part : m_plainParts)
        zip.Stored(part.name, part.bytes);
    zip.Deflated("META-INF/manifest.xml", ManifestXml());
    const QByteArray bytes = zip.Build(withCentralDirectory);
    m_offsets.clear();
    // Entry 0 is the mimetype, so part i is entry i + 1: the first two parts added are entries 1
    // and 2. Plain parts and the manifest come later and shift nothing; keep that order.
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        m_offsets[m_parts[i].first] = { zip.DataOffsets()[i + 1], m_sealed.at(m_parts[i].first).first.size() };
    return bytes;
}

std::pair<quint64, qsizetype> ProtectedPackage::DataOf(const QByteArray& name) const
{
    // Throws std::out_of_range before the first Build() and for names that were not encrypted
    // parts in it, plain parts included.
    return m_offsets.at(name);
}

const QByteArray& ProtectedPackage::Ciphertext(const QByteArray& name) const
{
    // The reference returned lasts until Part() or Iterations() empties the cache.
    Seal();
    return m_sealed.at(name).first;
}

QByteArray ProtectedPackage::Decrypt(
    const protection::PartEncryption& part, const QString& password, const QByteArray& ciphertext)
{
    const protection::PackageKey key(password);
    const protection::DecryptedPart d = protection::PartCipher::Decrypt(part, key.DeriveKey(part), ciphertext);
    // The size is needed as well as a good decryption, since Inflate() works with a buffer of
    // exactly that length. An empty part gives the same empty result as a failure.
    if (!d.ok || !part.size)
        return {};
    return Inflate(d.compressed, qsizetype(*part.size));
}

} // namespace testsupport
