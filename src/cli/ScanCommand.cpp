#include "cli/ScanCommand.h"

#include "cli/EntryListPrinter.h"
#include "cli/TerminalView.h"
#include "recovery/LocalHeaderScanner.h"

#include <atomic>
#include <cstdio>

namespace cli {

int RunScanCommand(const QStringList& files)
{
    int status = 0;
    for (const QString& file : files) {
        TerminalView view(stderr, { file });
        if (files.size() > 1)
            std::printf("==> %s <==\n", EntryListPrinter::EscapeControls(file).constData());
        recovery::EntryList entries;
        const std::atomic<int> running { 1 };
        const int scanned = recovery::ScanLocalHeaders(file, running, entries, view);
        if (scanned != 1) {
            const QStringList notices = view.Notices();
            std::fprintf(stderr, "obrenta-torvello-cli: cannot scan %s: %s\n", file.toLocal8Bit().constData(),
                notices.isEmpty() ? "stopped" : notices.last().toLocal8Bit().constData());
            status = 1;
        }
        for (const auto& record : entries) {
            const QByteArray line = EntryListPrinter::FormatRecord(record);
            std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        }
        std::fflush(stdout);
    }
    return status;
}

} // namespace cli
