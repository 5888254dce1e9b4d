/*
 * Turns the command line into one run of a command and its exit status. The first argument picks
 * the path: top-level help or version text, a scan, a repair, or a usage error. Scan arguments are
 * sorted into files and a quiet flag right here, while repair arguments go to a separate parser
 * that hands back options or an error text. For both commands a request for help is looked for
 * before the arguments are parsed, so it wins over mistakes among them. Help that was asked for
 * goes to standard output with status 0, and usage errors go to standard error with status 2.
 */
#include "cli/RepairCommand.h"
#include "cli/RepairOptions.h"
#include "cli/ScanCommand.h"
#include "zipkit/ZipEntryLayout.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
// Also the default text of UsageError, for errors found before a command is known. It is printed
// with fputs, which adds no line break, so the text has to end in its own.
constexpr const char* kUsage
    = "Usage: obrenta-torvello-cli repair FILE... [--out DIR] [--no-media] [--json] [--plain] [--quiet]\n"
      "                                    [--password-file FILE] [--jobs N]\n"
      "       obrenta-torvello-cli scan FILE... [--quiet]\n"
      "       obrenta-torvello-cli COMMAND --help\n"
      "       obrenta-torvello-cli --help | --version\n"
      "\n"
      "repair  repairs damaged office documents and saves each as DIR/TRAVIK_<name>: OpenDocument\n"
      "        files (.odf formulas, .odt, .ods, .odp, .odg, .odc, .odb, .odm, .odi, .oth and their\n"
      "        templates), flat XML ones (.fodt, .fods, .fodp, .fodg, .fodf) and Office Open XML ones\n"
      "        (.docx, .xlsx, .pptx, their templates, macro-enabled variants and .ppsx shows).\n"
      "scan    prints the entries found in each file.\n"
      "\n"
      "Colours: on when the log goes to a terminal, off when NO_COLOR is set.\n"
      "Exit status: 0 when every file was repaired and saved with nothing known lost, 3 when\n"
      "every file was saved but some with losses, 1 when any was not repaired or not saved,\n"
      "2 for a usage error.\n";

// The options described here are read by RepairOptions::Parse, so a change to one has to be made
// in both places.
constexpr const char* kRepairUsage
    = "Usage: obrenta-torvello-cli repair FILE... [--out DIR] [--no-media] [--json] [--plain] [--quiet]\n"
      "                                    [--password-file FILE] [--jobs N]\n"
      "\n"
      "Repairs damaged office documents (OpenDocument, flat XML and Office Open XML files) and\n"
      "saves each as DIR/TRAVIK_<name>, with its pictures in DIR/<name>_MediaContent. The damaged\n"
      "files are only read.\n"
      "\n"
      "  -o, --out DIR   where the repaired files go (default: the current folder)\n"
      "  --no-media      do not copy the pictures\n"
      "  --json          print one machine-readable report instead of the log\n"
      "  --plain         the plain repair: extract the entries as found, without deep repair's\n"
      "                  checks, corrections and restorations (deep repair is the default)\n"
      "  --deep          deep repair (the default): verify every entry, correct and salvage\n"
      "                  damaged ones, rebuild the package for its document type\n"
      "  --password-file FILE\n"
      "                  the first line of FILE is the password of the protected documents:\n"
      "                  deep repair decrypts their parts, repairs them and encrypts them again\n"
      "                  with it (without it, their encrypted parts are kept as they are)\n"
      "  -j, --jobs N    repair and save N files at the same time (default: one per core the\n"
      "                  program may use); the log and the report keep the files' order\n"
      "  -q, --quiet     print errors only (on standard error)\n"
      "  -h, --help      print this help\n"
      "  --              every later argument is a file\n"
      "\n"
      "Ctrl+C stops after the current step; a second Ctrl+C aborts. Colours: on when the log goes\n"
      "to a terminal, off when NO_COLOR is set. Exit status: 0 when every file was repaired and\n"
      "saved with nothing known lost, 3 when every file was saved but some with losses (each\n"
      "file's log ends in a sentence saying what was lost; --json gives its verdict), 1 when\n"
      "any was not repaired or not saved, 2 for a usage error.\n";

// These options are matched by the loop in main's scan branch, which has to change along with this
// text.
constexpr const char* kScanUsage
    = "Usage: obrenta-torvello-cli scan FILE... [--quiet]\n"
      "\n"
      "Prints the entries found in each file, one per line: data offset, compressed size,\n"
      "uncompressed size and path, separated by tabs. The scan's log goes to standard error.\n"
      "\n"
      "  -q, --quiet     print errors only\n"
      "  -h, --help      print this help\n"
      "  --              every later argument is a file\n"
      "\n"
      "Exit status: 0 when every file was scanned, 1 when any could not be, 2 for a usage error.\n";

// Returns the exit status so that main can report and leave in one statement. An empty message
// prints the usage text alone, as when the program is started without arguments.
int UsageError(const QString& message, const char* usage = kUsage)
{
    if (!message.isEmpty())
        std::fprintf(stderr, "obrenta-torvello-cli: %s\n", message.toLocal8Bit().constData());
    std::fputs(usage, stderr);
    return 2;
}

// True when --help or -h comes before any "--".
bool AsksForHelp(const QStringList& args)
{
    for (const QString& arg : args) {
        // What follows "--" is a file name, so "scan -- --help" scans a file called "--help".
        if (arg == QLatin1String("--"))
            return false;
        // Option values are not told apart here: "repair --out --help" prints the help too.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}
}

int main(int argc, char* argv[])
{
    zipkit::ZipEntryLayout::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    // The list comes from the application object, so that has to exist first; its first item is
    // the program's name, dropped next.
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return UsageError(QString());
    // Only the first argument can be the command: "--quiet scan a.odt" ends as unknown command
    // "--quiet".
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
        if (AsksForHelp(args)) {
            std::fputs(kScanUsage, stdout);
            return 0;
        }
        QStringList files;
        bool quiet = false;
        bool onlyFiles = false;
        for (const QString& arg : args) {
            // A lone "-" counts as a file name, not an option. With "-q -- -a.odt" the first sets
            // quiet, "--" sets onlyFiles, and "-a.odt" is then taken as a file despite its dash.
            if (onlyFiles || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
                files << arg;
            else if (arg == QLatin1String("--"))
                onlyFiles = true;
            else if (arg == QLatin1String("--quiet") || arg == QLatin1String("-q"))
                quiet = true;
            else
                return UsageError(QStringLiteral("unknown option %1").arg(arg), kScanUsage);
        }
        // Checked after the loop, so an unknown option is reported first; "scan -q" and "scan --"
        // both end here.
        if (files.isEmpty())
            return UsageError(QStringLiteral("no file to scan"), kScanUsage);
        return cli::RunScanCommand(files, quiet);
    }
    if (command == QLatin1String("repair")) {
        if (AsksForHelp(args)) {
            std::fputs(kRepairUsage, stdout);
            return 0;
        }
        QString error;
        const auto options = cli::RepairOptions::Parse(args, &error);
        // No options means the arguments were refused, and the text the parser left in error goes
        // above the repair usage.
        if (!options)
            return UsageError(error, kRepairUsage);
        return cli::RunRepairCommand(*options);
    }
    return UsageError(QStringLiteral("unknown command %1").arg(command));
}
