// libFuzzer target: each input is a damaged archive, read from memory. It is scanned and
// extracted into memory exactly as the repair job does (and then once more with deep repair),
// and then checked: the scan finishes, the outcome accounts for every record, every file that
// was written belongs to a record or to the parts deep repair restores, and no write is left
// unfinished. What the plain repair extracted is then saved as the save job does: written into a
// folder on tmpfs, packed into an archive beside it, and that archive scanned and extracted again,
// which must give back every file byte for byte and leave nothing but the archive behind. The
// same bytes also go through the content.xml salvage, whose result must be well-formed by
// libxml2 as well as by our own check. A failed check traps, so libFuzzer keeps the input.
// Sanitizers report memory faults, leaks and undefined behaviour; -malloc_limit_mb catches an
// allocation sized by a claim.
#include "FuzzChecks.h"
#include "deep/ContentSalvager.h"
#include "deep/DeepExtractor.h"
#include "deep/DeepScanner.h"
#include "document/DocumentRepair.h"
#include "document/XmlCheck.h"
#include "document/XmlParts.h"
#include "input/MemoryReader.h"
#include "packing/CFolderPacker.h"
#include "recovery/EntryExtractor.h"
#include "recovery/LocalHeaderScanner.h"
#include "workfolder/MemoryTarget.h"
#include "workfolder/WorkFolders.h"
#include "zipkit/ZipEntryLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include <unistd.h>

namespace {

using fuzzing::Check;
using fuzzing::CheckFilesBelongTo;
using fuzzing::TargetName;

// Below the run's allocation limit, so a claimed size ends as a failed write, not an abort.
constexpr qint64 kTargetCapacity = 16ll * 1024 * 1024;

using FileMap = std::map<QString, QByteArray>;

void PackAndReadBack(const recovery::MemoryTarget& extracted, bool mimetypeFirst);

void PlainRepair(const recovery::MemoryReader& reader, bool mimetypeFirst)
{
    recovery::EntryList entries;
    Check(recovery::ScanLocalHeaders(reader, {}, entries).IsComplete(), "the scan finished");
    recovery::MemoryTarget target(kTargetCapacity);
    struct Recorder : recovery::ExtractionProgress {
        std::vector<recovery::EntryFate> fates;
        void EntryDone(int, const recovery::EntryOutcome& outcome) override { fates.push_back(outcome.fate); }
    } seen;
    const recovery::ExtractionOutcome outcome = recovery::ExtractEntries(entries, reader, target, seen);
    Check(outcome.total == int(entries.size()) && seen.fates.size() == entries.size(), "one outcome per record");
    std::set<QString> expected;
    if (!entries.empty())
        expected.insert(QStringLiteral("content.xml"));
    bool full = false; // the capped target is full: the entries after it are not reached
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Check(full || seen.fates[i] != recovery::EntryFate::NotReached, "only a full target leaves entries unreached");
        full = full || seen.fates[i] == recovery::EntryFate::WriteFailed;
        // A folder's own entry is written as its folder: no file.
        const QString name = TargetName(entries[i].entryPath);
        if (seen.fates[i] == recovery::EntryFate::Written && !name.endsWith(QLatin1Char('/'))) {
            expected.insert(name);
            Check(target.FileSize(name) >= 0, "a written entry is there");
        }
    }
    CheckFilesBelongTo(target, expected, "every file belongs to a written record");
    Check(entries.empty() || target.FileSize(QStringLiteral("content.xml")) >= 191, "content.xml is usable");
    if (!entries.empty())
        PackAndReadBack(target, mimetypeFirst);
}

// A folder of this process on tmpfs (or in the temporary folder), made once and removed at exit.
const QString& ScratchFolder()
{
    struct Scratch {
        QString path;
        Scratch()
        {
            const QString base
                = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
            path = base + QStringLiteral("/obrenta-fuzz-") + QString::number(::getpid());
            QDir().mkpath(path);
        }
        ~Scratch() { QDir(path).removeRecursively(); }
    };
    static const Scratch scratch;
    return scratch.path;
}

// Every regular file below `root` by its path relative to it.
FileMap ReadTree(const QString& root)
{
    FileMap files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files[path.mid(root.size() + 1)] = file.readAll();
    }
    return files;
}

// The save path: the extracted files as a work folder on disk, packed, and read back by the scan.
void PackAndReadBack(const recovery::MemoryTarget& extracted, bool mimetypeFirst)
{
    const QString root = ScratchFolder() + QStringLiteral("/work");
    const QString out = ScratchFolder() + QStringLiteral("/out");
    recovery::RemoveWorkTree(root);
    QDir().mkpath(root);
    QDir().mkpath(out);
    // What the file system refuses (a name too long, a file where a folder must go) is left out;
    // the folder as it then stands is what the packer must reproduce.
    for (const auto& [name, bytes] : extracted.Contents()) {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    const FileMap onDisk = ReadTree(root);

    const QString archive = out + QStringLiteral("/TRAVIK_fuzz.odf");
    recovery::CFolderPacker packer;
    packer.SetMimetypeFirst(mimetypeFirst);
    const recovery::PackOutcome packed = packer.PackFolder(root, archive);
    const QStringList left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    Check(left.isEmpty() || left == QStringList { QStringLiteral("TRAVIK_fuzz.odf") },
        "the packing leaves only its archive");
    if (!packed.complete) {
        Check(left.isEmpty(), "an incomplete archive is not kept");
        for (const recovery::PackedFile& f : packed.notAdded)
            Check(f.status.GetKind() == zipkit::Status::Kind::NameTooLong,
                "only a name the archive cannot hold keeps a packing from completing");
        return;
    }
    Check(packed.total == int(onDisk.size()) && packed.added + int(packed.NamesLeftOut().size()) == packed.total,
        "every file of the folder is packed");

    QFile file(archive);
    Check(file.open(QIODevice::ReadOnly), "the archive can be read");
    const QByteArray bytes = file.readAll();
    file.close();
    QFile::remove(archive);
    const recovery::MemoryReader reader(bytes);
    recovery::EntryList entries;
    Check(recovery::ScanLocalHeaders(reader, {}, entries).IsComplete(), "the packed archive scans");
    recovery::MemoryTarget back(kTargetCapacity);
    recovery::ExtractionProgress quiet;
    recovery::ExtractEntries(entries, reader, back, quiet);
    // content.xml comes back as the built-in template when the folder's own was missing or short.
    // An empty file that the kit stores has a header with both sizes 0, which the scan passes over
    // by design; an empty deflated one comes back.
    const QString content = QStringLiteral("content.xml");
    for (const auto& [name, data] : onDisk) {
        if (name == content && data.size() < 191)
            continue;
        const bool stored
            = (mimetypeFirst && name == QLatin1String("mimetype")) || zipkit::ZipEntryLayout::IsStoredName(name);
        if (data.isEmpty() && stored)
            continue;
        const auto found = back.Contents().find(name);
        if (found == back.Contents().end() || found->second != data)
            std::fprintf(stderr, "%s does not come back from the archive\n", qPrintable(name));
        Check(found != back.Contents().end() && found->second == data, "every packed file comes back byte for byte");
    }
    for (const auto& [name, data] : back.Contents())
        Check(onDisk.count(name) > 0 || name == content, "nothing comes back that was not packed");
}

// libxml2's verdict, independent of the Qt reader behind IsWellFormedXml.
bool LibxmlWellFormed(const QByteArray& xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "content.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS);
    if (!doc)
        return false;
    xmlFreeDoc(doc);
    return true;
}

void Salvage(const QByteArray& bytes)
{
    const std::optional<QByteArray> salvaged = recovery::SalvageContentXml(bytes);
    if (!salvaged)
        return;
    Check(recovery::IsWellFormedXml(*salvaged), "the salvaged content.xml is well-formed by our check");
    if (!LibxmlWellFormed(*salvaged))
        std::fprintf(stderr, "libxml2 refuses:\n%s\n", salvaged->constData());
    Check(LibxmlWellFormed(*salvaged), "the salvaged content.xml is well-formed by libxml2");
}

void DeepRepair(const recovery::MemoryReader& reader)
{
    recovery::DeepScanResult scan;
    Check(recovery::DeepScanFile(reader, {}, scan).IsComplete(), "the deep scan finished");
    recovery::MemoryTarget target(kTargetCapacity);
    recovery::ExtractionProgress quiet;
    recovery::DeepReport report;
    recovery::PackageReport package;
    if (recovery::RepairDocument(scan, reader, target, quiet, report, package) == 0)
        return;
    std::set<QString> expected { QStringLiteral("content.xml"), QStringLiteral("mimetype"),
        QStringLiteral("META-INF/manifest.xml") };
    for (const recovery::DeepEntryReport& entry : report.entries)
        expected.insert(TargetName(entry.entryPath));
    CheckFilesBelongTo(target, expected, "every file belongs to a reported entry or a restored part");
    for (const recovery::EntryOutcome& refused : report.refused)
        Check(refused.fate == recovery::EntryFate::UnsafeName || refused.fate == recovery::EntryFate::NameTooLong,
            "only names are refused");
    // The document inside: every XML part parses once mended, unless the target ran out of room.
    const document::XmlPartsReport xml = document::MendXmlParts(target, package.documentType.type.Kind());
    Check(xml.AllParse() || xml.writeError != 0, "every XML part parses once mended");
}

// Any bytes as one XML part: the mended part parses, and grows at most by what each mend writes.
void Mend(const QByteArray& bytes)
{
    const std::optional<document::MendedXml> mended = document::MendUntilItParses(bytes, bytes.size() % 2 == 1);
    if (!mended)
        return;
    Check(document::CheckXml(mended->xml).parses, "a mended part parses");
    Check(LibxmlWellFormed(mended->xml), "a mended part is well-formed by libxml2's tree reader");
    Check(mended->xml.size() <= 8 * bytes.size() + 64, "a mended part grows only by its mends");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const recovery::MemoryReader reader(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    PlainRepair(reader, size % 2 == 1);
    DeepRepair(reader);
    Salvage(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    Mend(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
