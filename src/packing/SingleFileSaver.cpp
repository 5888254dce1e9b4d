/*
 * Copies one file through memory into an atomically replaced target and reports it as a packing of
 * one file.
 */
#include "packing/SingleFileSaver.h"

#include "input/SystemError.h"
#include "workfolder/AtomicFileWriter.h"

#include <QFile>

#include <cerrno>

namespace recovery {

PackOutcome SaveSingleFile(const QString& source, const QString& target, qint64 maxBytes)
{
    PackOutcome outcome;
    outcome.total = 1;
    QFile in(source);
    // The size is checked before reading, so an oversized file is never loaded. If the file is
    // open here, its size was the reason.
    if (!in.open(QIODevice::ReadOnly) || in.size() > maxBytes) {
        outcome.systemReason = in.isOpen() ? SystemErrorText(EFBIG) : in.errorString();
        return outcome;
    }
    const QByteArray bytes = in.readAll();
    AtomicFileWriter output(target, true);
    output.SetDurable(true);
    // Stops at the first failing step; Commit() runs only after a successful write.
    if (!output.Open() || !output.Write(bytes.constData(), std::size_t(bytes.size())) || !output.Commit()) {
        outcome.systemReason = output.ErrorText();
        return outcome;
    }
    outcome.added = 1;
    outcome.complete = true;
    return outcome;
}

} // namespace recovery
