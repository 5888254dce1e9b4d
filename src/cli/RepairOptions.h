#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

// The options of `repair FILE... [--out DIR] [--no-media] [--json] [--plain | --deep] [--quiet]
// [--password-file FILE] [--jobs N]`.
struct RepairOptions {
    QStringList files;
    QString outDir; // empty: the current folder
    bool media = true;
    bool json = false;
    bool deep = true; // --plain: the repair without deep repair's checks and restorations
    bool quiet = false; // errors only
    // A file whose first line is the password of protected documents: never the password itself,
    // which every user of the machine could read in the process list.
    QString passwordFile;
    // Files repaired and saved at the same time (--jobs N, N from 1 on); 0: one per core.
    int jobs = 0;

    // Parses the arguments behind "repair"; nothing and a message in `error` on a usage error.
    static std::optional<RepairOptions> Parse(const QStringList& args, QString* error);
};

} // namespace cli
