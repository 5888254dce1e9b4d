// Writes the seed corpus of the protected-package fuzz target into the folder given as argument:
// password-protected packages encrypted with kFuzzPassword, their manifests holding valid
// encryption data for each of the ciphers, start keys and checksums deep repair reads, and most of
// them with an encrypted part cut or overwritten, so that deep repair asks for the password,
// decrypts, repairs and encrypts again. The encryption is done here with OpenSSL directly, not with
// the engine's cipher, so a run starts from the same bytes every time (fixed salts, vectors and
// padding), and a cipher that misreads its own output the same way it writes it still meets
// packages it must open.
#include "FuzzPassword.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

enum class Cipher { Aes128, Aes192, Aes256, Blowfish };
enum class Digest { Sha1, Sha256 };

struct Method {
    Cipher cipher = Cipher::Aes256;
    Digest startKey = Digest::Sha256;
    // ODF 1.1 packages leave the start key element out: the start key is then SHA-1.
    bool startKeyElement = true;
    std::optional<Digest> checksum = Digest::Sha256;
    // Each name of a value exists in a short and a long form; the seeds use both.
    bool shortNames = false;
    int iterations = kSeedIterations;
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "make-protected-seeds: %s\n", what);
    std::exit(1);
}

// `size` bytes that depend only on `label`: salts, vectors and padding that are the same every run.
QByteArray Fixed(const QByteArray& label, qsizetype size)
{
    QByteArray out;
    for (int block = 0; out.size() < size; ++block)
        out += QCryptographicHash::hash(label + QByteArray::number(block), QCryptographicHash::Sha256);
    return out.left(size);
}

QByteArray RawDeflate(const QByteArray& plain)
{
    z_stream z {};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        Fail("deflateInit2 failed");
    QByteArray out(qsizetype(deflateBound(&z, uLong(plain.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        Fail("deflate failed");
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray Hash(Digest digest, const QByteArray& data)
{
    return QCryptographicHash::hash(
        data, digest == Digest::Sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
}

int KeySize(Cipher cipher)
{
    switch (cipher) {
    case Cipher::Aes128:
    case Cipher::Blowfish:
        return 16;
    case Cipher::Aes192:
        return 24;
    case Cipher::Aes256:
        return 32;
    }
    return 0;
}

const char* CipherName(Cipher cipher)
{
    switch (cipher) {
    case Cipher::Aes128:
        return "AES-128-CBC";
    case Cipher::Aes192:
        return "AES-192-CBC";
    case Cipher::Aes256:
        return "AES-256-CBC";
    case Cipher::Blowfish:
        return "BF-CFB";
    }
    return "";
}

QByteArray AlgorithmName(Cipher cipher)
{
    switch (cipher) {
    case Cipher::Aes128:
        return "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
    case Cipher::Aes192:
        return "http://www.w3.org/2001/04/xmlenc#aes192-cbc";
    case Cipher::Aes256:
        return "http://www.w3.org/2001/04/xmlenc#aes256-cbc";
    case Cipher::Blowfish:
        return "Blowfish CFB";
    }
    return {};
}

QByteArray Encrypt(Cipher cipher, const QByteArray& key, const QByteArray& iv, const QByteArray& data)
{
    EVP_CIPHER* algorithm = EVP_CIPHER_fetch(nullptr, CipherName(cipher), nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!algorithm || !context)
        Fail("the cipher is not available (Blowfish needs OpenSSL's legacy provider)");
    QByteArray out(data.size() + 32, '\0');
    int written = 0;
    int last = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptInit_ex2(context, algorithm, k, v, nullptr) != 1 || EVP_CIPHER_CTX_set_padding(context, 0) != 1
        || EVP_EncryptUpdate(
               context, o, &written, reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()))
            != 1
        || EVP_EncryptFinal_ex(context, o + written, &last) != 1)
        Fail("encryption failed");
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(algorithm);
    out.truncate(written + last);
    return out;
}

struct Sealed {
    QByteArray ciphertext;
    QByteArray encryptionData; // the manifest's element for the part
};

// The part deflated and encrypted as an office suite stores it, and its manifest's encryption data.
Sealed Seal(const Method& m, const QByteArray& name, const QByteArray& plain)
{
    const QByteArray compressed = RawDeflate(plain);
    const QByteArray start = Hash(m.startKey, QByteArray(kFuzzPassword));
    const QByteArray salt = Fixed("salt " + name, 16);
    const QByteArray iv = Fixed("iv " + name, m.cipher == Cipher::Blowfish ? 8 : 16);
    QByteArray key(KeySize(m.cipher), '\0');
    if (PKCS5_PBKDF2_HMAC(start.constData(), int(start.size()),
            reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), m.iterations, EVP_sha1(),
            int(key.size()), reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        Fail("PBKDF2 failed");
    QByteArray data = compressed;
    if (m.cipher != Cipher::Blowfish) {
        // CBC data ends in 1 to 16 bytes of padding whose last one gives their count.
        const int pad = 16 - int(compressed.size() % 16);
        data += Fixed("pad " + name, pad - 1) + char(pad);
    }

    QByteArray xml = "  <manifest:encryption-data";
    if (m.checksum) {
        const QByteArray type = *m.checksum == Digest::Sha1
            ? (m.shortNames ? "SHA1/1K" : "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha1-1k")
            : "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#sha256-1k";
        xml += " manifest:checksum-type=\"" + type + "\" manifest:checksum=\""
            + Hash(*m.checksum, compressed.left(1024)).toBase64() + "\"";
    }
    xml += ">\n   <manifest:algorithm manifest:algorithm-name=\"" + AlgorithmName(m.cipher)
        + "\" manifest:initialisation-vector=\"" + iv.toBase64() + "\"/>\n";
    if (m.startKeyElement) {
        const QByteArray startName = m.startKey == Digest::Sha256
            ? (m.shortNames ? "SHA256" : "http://www.w3.org/2000/09/xmldsig#sha256")
            : (m.shortNames ? "SHA1" : "http://www.w3.org/2000/09/xmldsig#sha1");
        xml += "   <manifest:start-key-generation manifest:start-key-generation-name=\"" + startName
            + "\" manifest:key-size=\"" + QByteArray::number(start.size()) + "\"/>\n";
    }
    xml += "   <manifest:key-derivation manifest:key-derivation-name=\""
        + QByteArray(m.shortNames ? "PBKDF2" : "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0#pbkdf2")
        + "\" manifest:key-size=\"" + QByteArray::number(key.size()) + "\" manifest:iteration-count=\""
        + QByteArray::number(m.iterations) + "\" manifest:salt=\"" + salt.toBase64()
        + "\"/>\n  </manifest:encryption-data>\n";
    return { Encrypt(m.cipher, key, iv, data), xml };
}

void PutLe16(QByteArray& out, quint32 value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void PutLe32(QByteArray& out, quint32 value)
{
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

quint32 Crc32(const QByteArray& data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// How an entry's header states its sizes and CRC-32.
enum class Header {
    Complete, // sizes and CRC-32 in the header
    Descriptor, // zeros in the header, a signed data descriptor behind the data
    NoCrc, // sizes but no CRC-32 (flag 8, no descriptor): whole as far as can be told, however edited
};

struct ZipEntry {
    QByteArray name;
    QByteArray data; // as stored
    quint16 method = 0;
    quint32 crc = 0;
    quint32 size = 0; // uncompressed
    Header header = Header::Complete;
};

struct Zip {
    std::vector<ZipEntry> entries;
    std::vector<qsizetype> dataOffsets; // of the last Build()

    void Stored(const QByteArray& name, const QByteArray& bytes, Header header = Header::Complete)
    {
        entries.push_back({ name, bytes, 0, Crc32(bytes), quint32(bytes.size()), header });
    }
    void Deflated(const QByteArray& name, const QByteArray& plain)
    {
        entries.push_back({ name, RawDeflate(plain), 8, Crc32(plain), quint32(plain.size()), Header::Complete });
    }

    QByteArray Build(bool central)
    {
        QByteArray out;
        QByteArray directory;
        dataOffsets.clear();
        for (const ZipEntry& e : entries) {
            const quint32 offset = quint32(out.size());
            const bool zeros = e.header == Header::Descriptor;
            const quint16 flags = e.header == Header::Complete ? 0 : 8;
            PutLe32(out, 0x04034B50);
            PutLe16(out, 20);
            PutLe16(out, flags);
            PutLe16(out, e.method);
            PutLe16(out, 0);
            PutLe16(out, 0x5821);
            PutLe32(out, e.header == Header::Complete ? e.crc : 0);
            PutLe32(out, zeros ? 0 : quint32(e.data.size()));
            PutLe32(out, zeros ? 0 : e.size);
            PutLe16(out, quint32(e.name.size()));
            PutLe16(out, 0);
            out += e.name;
            dataOffsets.push_back(out.size());
            out += e.data;
            if (e.header == Header::Descriptor) {
                PutLe32(out, 0x08074B50);
                PutLe32(out, e.crc);
                PutLe32(out, quint32(e.data.size()));
                PutLe32(out, e.size);
            }
            PutLe32(directory, 0x02014B50);
            PutLe16(directory, 20);
            PutLe16(directory, 20);
            PutLe16(directory, flags);
            PutLe16(directory, e.method);
            PutLe16(directory, 0);
            PutLe16(directory, 0x5821);
            PutLe32(directory, e.crc);
            PutLe32(directory, quint32(e.data.size()));
            PutLe32(directory, e.size);
            PutLe16(directory, quint32(e.name.size()));
            for (int i = 0; i < 4; ++i)
                PutLe16(directory, 0); // extra, comment, disk, internal attributes
            PutLe32(directory, 0);
            PutLe32(directory, offset);
            directory += e.name;
        }
        if (central) {
            const quint32 at = quint32(out.size());
            out += directory;
            PutLe32(out, 0x06054B50);
            PutLe32(out, 0);
            PutLe16(out, quint32(entries.size()));
            PutLe16(out, quint32(entries.size()));
            PutLe32(out, quint32(directory.size()));
            PutLe32(out, at);
            PutLe16(out, 0);
        }
        return out;
    }
};

// Words that compress like prose, the same every run.
QByteArray Prose(int words, quint32 seed)
{
    static const char* kSyllables[] = { "ka", "lo", "mer", "dis", "tan", "ve", "ro", "qui", "sel", "bar", "on", "tri",
        "ul", "pes", "ga", "nor", "fi", "zed", "hu", "cam" };
    QByteArray text;
    quint32 state = seed * 2654435761u + 1;
    const auto next = [&state](quint32 bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % bound;
    };
    for (int i = 0; i < words; ++i) {
        for (quint32 s = 0, n = 1 + next(3); s < n; ++s)
            text += kSyllables[next(std::size(kSyllables))];
        text += (i % 11 == 10) ? ". " : " ";
    }
    return text;
}

const QByteArray kOffice = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" ";

QByteArray TextContent()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + kOffice
        + "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
          "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\"><office:body><office:text>"
          "<text:p>First paragraph opens the letter.</text:p>";
    for (int p = 0; p < 30; ++p)
        xml += "<text:p>" + Prose(40, quint32(p)) + "</text:p>";
    xml += "<text:p><draw:frame><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame></text:p>"
           "<text:p>Last paragraph closes the letter.</text:p></office:text></office:body></office:document-content>";
    return xml;
}

QByteArray Styles()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + kOffice
        + "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
          "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\">"
          "<office:styles>";
    for (int i = 0; i < 40; ++i)
        xml += "<style:style style:name=\"P" + QByteArray::number(i)
            + "\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"" + QByteArray::number(8 + i % 9)
            + "pt\"/></style:style>";
    return xml + "</office:styles></office:document-styles>";
}

QByteArray Meta()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta " + kOffice
        + "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" office:version=\"1.3\"><office:meta>"
          "<meta:generator>fuzz seeds</meta:generator></office:meta></office:document-meta>";
}

// Large enough that its compressed first kilobyte has a checksum to tell the password by.
QByteArray Settings()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-settings " + kOffice
        + "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" office:version=\"1.3\">"
          "<office:settings><config:config-item-set config:name=\"ooo:configuration-settings\">";
    for (int i = 0; i < 120; ++i)
        xml += "<config:config-item config:name=\"Item" + QByteArray::number(i) + "\" config:type=\"int\">"
            + QByteArray::number(i * 7919 % 1000) + "</config:config-item>";
    return xml + "</config:config-item-set></office:settings></office:document-settings>";
}

QByteArray FormulaContent()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<math xmlns=\"http://www.w3.org/1998/Math/MathML\" "
           "display=\"block\"><semantics><mrow><mi>a</mi><mo>=</mo><mfrac><mi>b</mi><mn>2</mn></mfrac></mrow>"
           "<annotation encoding=\"StarMath 5.0\">a = b over 2</annotation></semantics></math>";
}

QByteArray SpreadsheetContent()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + kOffice
        + "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
          "<office:body><office:spreadsheet><table:table table:name=\"Sheet1\">";
    for (int row = 0; row < 60; ++row) {
        xml += "<table:table-row>";
        for (int column = 0; column < 4; ++column)
            xml += "<table:table-cell office:value-type=\"float\" office:value=\""
                + QByteArray::number(row * 31 + column) + "\"><text:p>" + QByteArray::number(row * 31 + column)
                + "</text:p></table:table-cell>";
        xml += "</table:table-row>";
    }
    return xml + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

QByteArray Picture()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Fixed("picture", 600);
}

struct Part {
    QByteArray name;
    QByteArray plain;
    QByteArray mediaType = "text/xml";
    bool encrypted = true;
};

// One package written as an office suite writes a protected one: mimetype stored first, each
// encrypted part stored (its data already deflated), plain parts deflated, the manifest last.
struct Package {
    QByteArray mediaType;
    Method method;
    std::vector<Part> parts;
    // Manifest stored with no CRC-32 anywhere, encrypted parts with their sizes in the header,
    // no central directory: the fuzzer can change the manifest's values in place and deep repair
    // still counts it whole.
    bool editableManifest = false;
    bool central = true;

    Zip zip;
    QByteArray bytes;

    Package& Build()
    {
        QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
                              "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"";
        const QByteArray version = method.cipher == Cipher::Blowfish ? "" : " manifest:version=\"1.3\"";
        manifest += version + ">\n <manifest:file-entry manifest:full-path=\"/\"" + version + " manifest:media-type=\""
            + mediaType + "\"/>\n";
        zip = {};
        zip.Stored("mimetype", mediaType);
        for (const Part& part : parts) {
            manifest += " <manifest:file-entry manifest:full-path=\"" + part.name + "\" manifest:media-type=\""
                + part.mediaType + "\"";
            if (!part.encrypted) {
                manifest += "/>\n";
                zip.Deflated(part.name, part.plain);
                continue;
            }
            const Sealed sealed = Seal(method, part.name, part.plain);
            manifest += " manifest:size=\"" + QByteArray::number(part.plain.size()) + "\">\n" + sealed.encryptionData
                + " </manifest:file-entry>\n";
            zip.Stored(part.name, sealed.ciphertext, editableManifest ? Header::Complete : Header::Descriptor);
        }
        manifest += "</manifest:manifest>\n";
        if (editableManifest)
            zip.Stored("META-INF/manifest.xml", manifest, Header::NoCrc);
        else
            zip.Deflated("META-INF/manifest.xml", manifest);
        bytes = zip.Build(central && !editableManifest);
        return *this;
    }

    qsizetype IndexOf(const QByteArray& name) const
    {
        for (std::size_t i = 0; i < zip.entries.size(); ++i)
            if (zip.entries[i].name == name)
                return qsizetype(i);
        Fail("no such part");
    }

    // The last third of a part's data taken out, as a download cut inside it and joined to what
    // follows would leave it.
    Package& Cut(const QByteArray& name)
    {
        const qsizetype i = IndexOf(name);
        const qsizetype length = zip.entries[std::size_t(i)].data.size();
        const qsizetype keep = length * 2 / 3;
        // Later parts first, so the offsets of earlier ones still hold.
        bytes.remove(zip.dataOffsets[std::size_t(i)] + keep, length - keep);
        return *this;
    }

    // Bytes of a part's data overwritten in its middle, as a bad sector leaves them.
    Package& Overwrite(const QByteArray& name, qsizetype count)
    {
        const qsizetype i = IndexOf(name);
        const qsizetype at = zip.dataOffsets[std::size_t(i)] + zip.entries[std::size_t(i)].data.size() / 2;
        bytes.replace(at, count, QByteArray(count, '\x5A'));
        return *this;
    }
};

const QByteArray kText = "application/vnd.oasis.opendocument.text";
const QByteArray kFormula = "application/vnd.oasis.opendocument.formula";
const QByteArray kSpreadsheet = "application/vnd.oasis.opendocument.spreadsheet";

Package NewPackage(const QByteArray& mediaType, const Method& method)
{
    Package p;
    p.mediaType = mediaType;
    p.method = method;
    return p;
}

Package TextPackage(Method method = {})
{
    Package p = NewPackage(kText, method);
    p.parts = { { "content.xml", TextContent() }, { "styles.xml", Styles() }, { "meta.xml", Meta() },
        { "settings.xml", Settings() }, { "Pictures/a.png", Picture(), "image/png" },
        { "Object 1/content.xml", FormulaContent() },
        { "manifest.rdf",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>",
            "application/rdf+xml", false } };
    return p;
}

Package FormulaPackage(Method method)
{
    Package p = NewPackage(kFormula, method);
    p.parts = { { "content.xml", FormulaContent() }, { "settings.xml", Settings() } };
    return p;
}

std::vector<std::pair<const char*, QByteArray>> Seeds()
{
    const Method blowfish { Cipher::Blowfish, Digest::Sha1, false, Digest::Sha1, true };
    const Method aes128 { Cipher::Aes128, Digest::Sha1, true, std::nullopt, false, 1 };
    const Method aes192 { Cipher::Aes192, Digest::Sha256, true, Digest::Sha1, false };
    const Method shortNames { Cipher::Aes256, Digest::Sha256, true, Digest::Sha256, true };

    std::vector<std::pair<const char*, QByteArray>> seeds;
    seeds.emplace_back("text-intact", TextPackage().Build().bytes);
    seeds.emplace_back("text-cut-content", TextPackage().Build().Cut("content.xml").bytes);
    // Later part first: a cut moves what follows it.
    seeds.emplace_back(
        "text-cut-object-and-picture", TextPackage().Build().Cut("Object 1/content.xml").Cut("Pictures/a.png").bytes);
    seeds.emplace_back("text-overwritten-content", TextPackage().Build().Overwrite("content.xml", 24).bytes);
    seeds.emplace_back("text-cut-styles-short-names", TextPackage(shortNames).Build().Cut("styles.xml").bytes);
    seeds.emplace_back(
        "text-cut-content-junk-first", Fixed("junk", 700) + TextPackage().Build().Cut("content.xml").bytes);
    {
        Package p = TextPackage();
        p.central = false;
        seeds.emplace_back("text-lost-content-no-central", p.Build().Cut("content.xml").bytes);
    }
    {
        Package p = TextPackage();
        p.editableManifest = true;
        seeds.emplace_back("text-editable-manifest-cut-content", p.Build().Cut("content.xml").bytes);
    }
    seeds.emplace_back("formula-blowfish-cut-content", FormulaPackage(blowfish).Build().Cut("content.xml").bytes);
    {
        Package p = FormulaPackage(blowfish);
        p.editableManifest = true;
        seeds.emplace_back("formula-blowfish-editable-manifest-cut-settings", p.Build().Cut("settings.xml").bytes);
    }
    // No checksum: the password is told by what the part decrypts to.
    seeds.emplace_back(
        "formula-aes128-no-checksum-cut-content", FormulaPackage(aes128).Build().Cut("content.xml").bytes);
    {
        Package p = NewPackage(kSpreadsheet, aes192);
        p.parts
            = { { "content.xml", SpreadsheetContent() }, { "styles.xml", Styles() }, { "settings.xml", Settings() } };
        seeds.emplace_back("spreadsheet-aes192-cut-two", p.Build().Cut("styles.xml").Cut("content.xml").bytes);
    }
    return seeds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Blowfish is in OpenSSL's legacy provider; once one provider is loaded by name, the default
    // one is no longer loaded by itself.
    if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default"))
        Fail("OpenSSL's legacy or default provider cannot be loaded");
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder))
        Fail("the folder cannot be made");
    for (const auto& [name, bytes] : Seeds()) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            Fail("a seed cannot be written");
    }
    return 0;
}
