// Deletion of a work root as large as a repair of big documents leaves it, against `rm -rf` (run
// by scripts/bench.sh on the same tree):
//   make DIR FOLDERS ENTRIES  writes FOLDERS work folders of ENTRIES small files each below DIR,
//                             spread over sub-folders the way a document's parts are
//   ours DIR                  deletes DIR with recovery::RemoveWorkTree and prints the time
//   previous DIR              the same with the walk the program used before (std::filesystem,
//                             one status call per entry), for reference
#include "workfolder/WorkFolders.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

int Make(const fs::path& root, int folders, int entries)
{
    const std::string content(700, 'x');
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / ("document" + std::to_string(f) + ".odf" + std::to_string(f));
        for (int e = 0; e < entries; ++e) {
            // A formula document's parts: objects with their own content, pictures, a flat rest.
            const fs::path sub = e % 4 == 0 ? folder / "Pictures"
                : e % 4 == 1                ? folder / ("Object " + std::to_string(e / 64))
                                            : folder;
            if (e < 8 || e % 64 == 1)
                fs::create_directories(sub);
            std::ofstream(sub / ("part" + std::to_string(e) + ".xml"), std::ios::binary) << content;
        }
    }
    return 0;
}

void RemovePrevious(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path item = it->path();
        std::error_code statusError;
        if (fs::is_directory(fs::symlink_status(item, statusError)) && !statusError)
            RemovePrevious(item);
        std::error_code ignored;
        fs::remove(item, ignored);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    const bool ours = argc == 3 && std::strcmp(argv[1], "ours") == 0;
    if (!ours && !(argc == 3 && std::strcmp(argv[1], "previous") == 0)) {
        std::fputs("Usage: obrenta-bench-delete make DIR FOLDERS ENTRIES | ours DIR | previous DIR\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (ours) {
        recovery::RemoveWorkTree(QString::fromLocal8Bit(argv[2]));
    } else {
        RemovePrevious(argv[2]);
        std::error_code ignored;
        fs::remove(argv[2], ignored);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    std::printf("delete_s=%.3f left=%s\n", seconds, fs::exists(argv[2], ec) ? "yes" : "no");
    return 0;
}
