#include "cli/ScanCommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
constexpr const char* kUsage = "Usage: obrenta-torvello-cli scan FILE...\n"
                               "       obrenta-torvello-cli --help | --version\n";
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        std::puts("Obrenta Torvello v1.0");
        return 0;
    }
    if (command == QLatin1String("scan") && !args.isEmpty())
        return cli::RunScanCommand(args);
    std::fputs(kUsage, stderr);
    return 2;
}
