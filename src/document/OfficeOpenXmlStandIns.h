#pragma once

namespace recovery {

struct DeepReport;
class ExtractionTarget;

// The main parts written in place of lost ones, so that a spreadsheet or a presentation opens with
// what survived of it.
struct OfficeOpenXmlStandIns {
    int workbookSheets = -1; // a lost workbook rebuilt listing this many sheets that survived; -1: none
    int presentationSlides = -1; // a lost presentation part rebuilt listing this many slides; -1: none
    bool emptySheetAdded = false; // no sheet survived: the workbook got an empty one
};

// Over the files in `target` (an Office Open XML package after deep repair): a lost
// `xl/workbook.xml` becomes a workbook of every surviving worksheet, in the order of their names'
// numbers, with its relationships rebuilt when they were lost too; a workbook none of whose sheets
// survived gets an empty one, where its first sheet's relationship points; a lost
// `ppt/presentation.xml` becomes a presentation of every surviving slide and master. Write failures
// go to `report`. Repair job thread.
OfficeOpenXmlStandIns WriteOfficeOpenXmlStandIns(ExtractionTarget& target, DeepReport& report);

} // namespace recovery
