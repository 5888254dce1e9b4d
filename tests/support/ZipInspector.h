#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// Reads archives with Python's zipfile (an independent reader) and returns what it saw in each, in
// their order: {"bad": first bad member or null, "entries": [{name_hex, method, flag, made_by, ...,
// data_hex (up to 4 KiB), data_sha256}]}, an empty object for an archive it cannot read. One
// interpreter reads them all.
inline std::vector<QJsonObject> InspectZips(const QStringList& archives)
{
    QByteArray out;
    ChildProcess::Run(QStringLiteral(OBRENTA_PYTHON),
        QStringList { QStringLiteral(OBRENTA_TEST_SUPPORT_DIR) + QStringLiteral("/inspect_zip.py") } + archives, &out,
        nullptr, 60000 + 5000 * int(archives.size()));
    std::vector<QJsonObject> seen;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            seen.push_back(QJsonDocument::fromJson(line).object());
    seen.resize(std::size_t(archives.size()));
    return seen;
}

// The same for one archive.
inline QJsonObject InspectZip(const QString& archive)
{
    return InspectZips({ archive }).front();
}

} // namespace testsupport
