#pragma once

#include <QString>

namespace recovery {

class ExtractionTarget;

// What making an Office Open XML package consistent with its surviving parts did.
struct OfficeOpenXmlFixes {
    int relationshipsRemoved = 0; // relationships to parts that are not in the package
    int referencesRemoved = 0; // slides, masters, sheets (and what points at them by id or index) lost with them
    int linksRemoved = 0; // pictures', headers', charts' references to lost parts in the parts that showed them
    int contentTypesAdded = 0; // Overrides and Defaults for parts that had no content type
    int overridesRemoved = 0; // Overrides of parts that are not in the package
    bool noSheetLeft = false; // every sheet of the workbook is lost; its list was left as it was
    int writeError = 0; // a changed part could not be written back (system error); its changes are not counted
    bool Any() const { return relationshipsRemoved + referencesRemoved + linksRemoved + contentTypesAdded + overridesRemoved > 0; }
};

// The office applications refuse a package whose relationships, slide and sheet lists or content
// types name parts it does not hold, or that holds a part without a content type. Over the files in
// `target` (an Office Open XML package after deep repair): every internal relationship to a part
// that is not there is taken out of its .rels part; the presentation's slides and masters and the
// workbook's sheets whose relationship is gone are taken out of their lists (never the last sheet);
// and a [Content_Types].xml that parses gets a type for every part and loses the Overrides of parts
// that are gone. Each part is edited as text, every other byte kept, and written back only when it
// still parses; a part that does not parse is left as it is. `fileName`: the damaged file's name,
// whose extension tells a macro-enabled package or a template. Repair job thread.
OfficeOpenXmlFixes MakeOfficeOpenXmlConsistent(ExtractionTarget& target, const QString& fileName = {});

} // namespace recovery
