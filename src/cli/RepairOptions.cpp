/*
 * Turns the arguments behind "repair" into a RepairOptions value, or into a message for the user.
 * Parse walks the list once from left to right, and an option that takes a value consumes the
 * argument after it too. The first usage error ends the walk, so a caller gets either a complete
 * set of options or nothing. Only the wording and the job count are judged here; no file or folder
 * is opened.
 */
#include "cli/RepairOptions.h"

namespace cli {

namespace {
    constexpr int kMaxJobs = 256; // a thread each

    // N of --jobs N: a whole number from 1 to kMaxJobs, or nothing (and why in `error`).
    std::optional<int> ParseJobs(const QString& text, QString* error)
    {
        // toInt clears `ok` for an empty text, for "4x" and for a number too large for an int. "0"
        // converts but is refused by the range, which keeps 0 free to mean one job per core.
        bool ok = false;
        const int jobs = text.toInt(&ok);
        if (!ok || jobs < 1 || jobs > kMaxJobs) {
            *error = QStringLiteral("--jobs needs a whole number of files from 1 to %2, not \"%1\"")
                         .arg(text)
                         .arg(kMaxJobs);
            return std::nullopt;
        }
        return jobs;
    }
}

std::optional<RepairOptions> RepairOptions::Parse(const QStringList& args, QString* error)
{
    RepairOptions options;
    bool onlyFiles = false;
    bool depthGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" counts as a file name, and so does everything behind "--", so "-- -x.docx"
        // names the file "-x.docx".
        if (onlyFiles || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            options.files.append(arg);
        } else if (arg == QLatin1String("--")) {
            onlyFiles = true;
        } else if (arg == QLatin1String("--out") || arg == QLatin1String("-o")) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("--out needs a folder");
                return std::nullopt;
            }
            // Stepping `i` keeps the folder from being read again as a file to repair. The value
            // is taken as it stands, even when it begins with a dash.
            options.outDir = args[++i];
        } else if (arg.startsWith(QLatin1String("--out="))) {
            options.outDir = arg.mid(6);
        } else if (arg == QLatin1String("--password-file")) {
            // This branch and the next must stay ahead of the "--password" prefix test, which
            // matches their spellings too and would refuse them.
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
        } else if (arg == QLatin1String("--jobs") || arg == QLatin1String("-j")
            || arg.startsWith(QLatin1String("--jobs="))) {
            QString value;
            if (arg.startsWith(QLatin1String("--jobs="))) {
                value = arg.mid(7);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                *error = QStringLiteral("--jobs needs a number of files");
                return std::nullopt;
            }
            const std::optional<int> jobs = ParseJobs(value, error);
            if (!jobs)
                return std::nullopt;
            // A repeated option overwrites the earlier one: "--jobs 2 --jobs 4" gives 4.
            options.jobs = *jobs;
        } else if (arg == QLatin1String("--no-media")) {
            options.media = false;
        } else if (arg == QLatin1String("--json")) {
            options.json = true;
        } else if (arg == QLatin1String("--deep") || arg == QLatin1String("--plain")) {
            const bool deep = arg == QLatin1String("--deep");
            // `deep` starts out true, so without `depthGiven` a first "--plain" would already look
            // like a contradiction. Repeating the same choice is accepted.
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
    // Checked only after the walk, since files and options may come in any order.
    if (options.files.isEmpty()) {
        *error = QStringLiteral("no file to repair");
        return std::nullopt;
    }
    return options;
}

} // namespace cli
