#include "cli/RepairCommand.h"
#include "cli/RepairOptions.h"
#include "cli/ScanCommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
constexpr const char* kUsage
    = "Usage: obrenta-torvello-cli repair FILE... [--out DIR] [--no-media] [--json] [--deep]\n"
      "       obrenta-torvello-cli scan FILE...\n"
      "       obrenta-torvello-cli --help | --version\n"
      "\n"
      "repair  repairs damaged OpenDocument files (.odt .ods .odp .odg .odf and the templates\n"
      "        .ott .ots .otp .otg) and saves each as DIR/TRAVIK_<name> (DIR: the current\n"
      "        folder unless --out is given), with its pictures in DIR/<name>_MediaContent\n"
      "        unless --no-media. --json prints one report instead of the log. --deep also\n"
      "        verifies every entry, salvages what the plain repair loses and restores the\n"
      "        parts of the document's own type.\n"
      "        Ctrl+C stops after the current step; a second Ctrl+C aborts.\n"
      "scan    prints the entries found in each file: data offset, compressed size,\n"
      "        uncompressed size and path, separated by tabs.\n"
      "\n"
      "Exit status: 0 when every file was repaired (and saved), 1 when any was not, 2 for a\n"
      "usage error.\n";

int UsageError(const QString& message)
{
    if (!message.isEmpty())
        std::fprintf(stderr, "obrenta-torvello-cli: %s\n", message.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return UsageError(QString());
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        std::puts("Obrenta Torvello v1.0");
        return 0;
    }
    if (command == QLatin1String("scan")) {
        if (args.isEmpty())
            return UsageError(QStringLiteral("no file to scan"));
        return cli::RunScanCommand(args);
    }
    if (command == QLatin1String("repair")) {
        QString error;
        const auto options = cli::RepairOptions::Parse(args, &error);
        if (!options)
            return UsageError(error);
        return cli::RunRepairCommand(*options);
    }
    return UsageError(QStringLiteral("unknown command %1").arg(command));
}
