#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace testsupport {

// Reads an archive with Python's zipfile (an independent reader) and returns what it saw:
// {"bad": first bad member or null, "entries": [{name_hex, method, flag, made_by, ...}]}.
inline QJsonObject InspectZip(const QString& archive)
{
    QProcess p;
    p.start(QStringLiteral(OBRENTA_PYTHON),
        { QStringLiteral(OBRENTA_TEST_SUPPORT_DIR) + QStringLiteral("/inspect_zip.py"), archive });
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace testsupport
