/*
 * Supplies the wording of the instructions line together with the positions of its bold parts. The
 * functions return fixed values and hold no state. The positions are plain offsets into the text,
 * so any change of wording means counting the runs after it again.
 */
#pragma once

#include "jobs/ViewOperations.h"

#include <QString>

#include <vector>

// The instructions line in each state of the work cycle, with its bold runs ([start, end), a line
// break counting as one character).
namespace jobs::instructions {

// In RepairEnded(), for example, the first line has 56 characters and its break is character 56,
// so the second line starts at 57.
struct Instruction {
    QString text;
    std::vector<BoldRun> boldRuns;
};

inline Instruction Start()
{
    return { QStringLiteral(
                 "Click Select files to select .odf file(s) to repair.\nClick Repair files to see the preview "
                 "of the .odf file(s)."),
        { { 6, 18 }, { 29, 33 }, { 59, 72 }, { 99, 103 } } };
}

inline Instruction ListEmptied()
{
    // The text stays that of Start(); only the runs are replaced, with one more that starts at
    // "preview" (83).
    Instruction i = Start();
    i.boldRuns = { { 6, 18 }, { 29, 33 }, { 59, 72 }, { 83, 91 }, { 99, 103 } };
    return i;
}

inline Instruction RepairStarted()
{
    return { QStringLiteral("Please wait while .odf file(s) are Repairing...."), { { 19, 30 } } };
}

inline Instruction RepairEnded()
{
    return { QStringLiteral("Click item in the list to see the preview in right side.\nClick Browse folder to select "
                            "destination path.\nClick Save.... to save .odf file(s)"),
        { { 6, 22 }, { 62, 76 }, { 110, 118 }, { 127, 132 } } };
}

inline Instruction SaveStarted()
{
    return { QStringLiteral("Please wait while .odf file(s) are saving...."), { { 19, 30 } } };
}

inline Instruction SaveEnded()
{
    return { QStringLiteral(
                 "Saving of .odf file(s) completed....\n Click exit to end the application or \nSelect new .odf "
                 "file(s) to repair...."),
        { { 11, 22 } } };
}

} // namespace jobs::instructions
