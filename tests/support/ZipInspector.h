#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace testsupport {

// Reads an archive with Python's zipfile (an independent reader) and returns what it saw:
// {"bad": first bad member or null, "entries": [{name_hex, method, flag, made_by, ...}]}.
inline QJsonObject InspectZip(const QString& archive)
{
    QByteArray out;
    ChildProcess::Run(QStringLiteral(OBRENTA_PYTHON),
        { QStringLiteral(OBRENTA_TEST_SUPPORT_DIR) + QStringLiteral("/inspect_zip.py"), archive }, &out, nullptr,
        60000);
    return QJsonDocument::fromJson(out).object();
}

} // namespace testsupport
