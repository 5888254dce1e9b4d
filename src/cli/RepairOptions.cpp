#include "cli/RepairOptions.h"

namespace cli {

std::optional<RepairOptions> RepairOptions::Parse(const QStringList& args, QString* error)
{
    RepairOptions options;
    bool onlyFiles = false;
    bool depthGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (onlyFiles || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            options.files.append(arg);
        } else if (arg == QLatin1String("--")) {
            onlyFiles = true;
        } else if (arg == QLatin1String("--out") || arg == QLatin1String("-o")) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--out needs a folder");
                return std::nullopt;
            }
            options.outDir = args[++i];
        } else if (arg.startsWith(QLatin1String("--out="))) {
            options.outDir = arg.mid(6);
        } else if (arg == QLatin1String("--password-file")) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--password-file needs a file");
                return std::nullopt;
            }
            options.passwordFile = args[++i];
        } else if (arg.startsWith(QLatin1String("--password-file="))) {
            options.passwordFile = arg.mid(16);
        } else if (arg.startsWith(QLatin1String("--password"))) {
            // A password on the command line would be readable by every user of the machine.
            *error = QStringLiteral("the password goes in a file: --password-file FILE");
            return std::nullopt;
        } else if (arg == QLatin1String("--no-media")) {
            options.media = false;
        } else if (arg == QLatin1String("--json")) {
            options.json = true;
        } else if (arg == QLatin1String("--deep") || arg == QLatin1String("--plain")) {
            const bool deep = arg == QLatin1String("--deep");
            if (depthGiven && options.deep != deep) {
                *error = QStringLiteral("--plain and --deep exclude each other");
                return std::nullopt;
            }
            options.deep = deep;
            depthGiven = true;
        } else if (arg == QLatin1String("--quiet") || arg == QLatin1String("-q")) {
            options.quiet = true;
        } else {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        }
    }
    if (options.files.isEmpty()) {
        *error = QStringLiteral("no file to repair");
        return std::nullopt;
    }
    return options;
}

} // namespace cli
