#pragma once

#include "workfolder/PrivateTempFolder.h"

#include <QDir>
#include <QTemporaryDir>

namespace testsupport {

// A fresh folder per test that also serves as the private temporary folder, so each test has its
// own work root.
class TempDir {
public:
    TempDir()
    {
        recovery::PrivateTempFolder::SetOverride(m_dir.path() + QStringLiteral("/private"));
        QDir().mkpath(m_dir.path() + QStringLiteral("/private"));
    }
    ~TempDir() { recovery::PrivateTempFolder::SetOverride(QString()); }
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
