/*
 * Scans the files one after the other and prints each entry the moment the scan hands it over. The
 * view logs to standard error, so standard output holds just the entry lists and their headings
 * and can be piped. One failed file does not end the run; it only turns the final status to 1.
 */
#include "cli/ScanCommand.h"

#include "cli/EntryListPrinter.h"
#include "cli/TerminalView.h"
#include "jobs/RepairFileStep.h"

#include <cstdio>

namespace cli {

int RunScanCommand(const QStringList& files, bool quiet)
{
    int status = 0;
    for (const QString& file : files) {
        if (files.size() > 1)
            std::printf("==> %s <==\n", EntryListPrinter::EscapeControls(file).constData());
        // A fresh view for each file, whose file list is that one file.
        TerminalView view(stderr, { file });
        view.SetErrorsOnly(quiet);
        // Each record is printed as it is found: no list is kept, however many headers there are.
        const recovery::ScanOutcome scan = jobs::ScanFileStep(view, file, {}, [](recovery::LocalEntryRecord&& record) {
            const QByteArray line = EntryListPrinter::FormatRecord(record);
            std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        });
        // A scan that ran to its end still counts as failed when it met a system error; entries
        // printed before that stay printed.
        if (!scan.IsComplete() || scan.systemError != 0) {
            std::fprintf(stderr, "obrenta-torvello-cli: cannot scan %s: %s\n", file.toLocal8Bit().constData(),
                scan.errorText.toLocal8Bit().constData());
            status = 1;
        }
        // Pushes this file's entries out before the next file's log lines appear on standard
        // error.
        std::fflush(stdout);
    }
    return status;
}

} // namespace cli
