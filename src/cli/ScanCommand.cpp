#include "cli/ScanCommand.h"

#include "cli/EntryListPrinter.h"
#include "cli/TerminalView.h"
#include "recovery/DamagedFile.h"
#include "recovery/LocalHeaderScanner.h"

#include <cstdio>

namespace cli {

int RunScanCommand(const QStringList& files)
{
    int status = 0;
    for (const QString& file : files) {
        if (files.size() > 1)
            std::printf("==> %s <==\n", EntryListPrinter::EscapeControls(file).constData());
        recovery::EntryList entries;
        recovery::DamagedFile damaged;
        if (!damaged.Open(file)) {
            std::fprintf(stderr, "obrenta-torvello-cli: cannot scan %s: %s\n", file.toLocal8Bit().constData(),
                damaged.ErrorText().toLocal8Bit().constData());
            status = 1;
            continue;
        }
        const recovery::ScanOutcome scan = recovery::ScanLocalHeaders(damaged, {}, entries);
        if (scan.systemError != 0) {
            std::fprintf(stderr, "obrenta-torvello-cli: reading %s: %s\n", file.toLocal8Bit().constData(),
                scan.errorText.toLocal8Bit().constData());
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
