/*
 * Checks that the controls of a CVarnstowView are created in a fixed order with fixed texts, and
 * that they land on exact pixel rectangles for a given client size. Each test builds its own view,
 * so no state passes from one to the next. The layout test sets which progress rows show before it
 * calls LayoutControls directly, then compares geometries with formulas in the width and height.
 * The last test reaches the same layout through a real resize and show, which ties the direct call
 * to what a window does.
 */
#include "view/CEstProgressCtrl.h"
#include "view/CPictureBox.h"
#include "view/CVarnListCtrl.h"
#include "view/CVarnstowView.h"
#include "view/CXEditPrompt.h"

#include "TempDir.h"
#include "Timeouts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using view::CVarnstowView;

namespace {
// Takes edges rather than a size, with right and bottom exclusive: Ltrb(10, 80, 110, 108) is 100
// wide and 28 high. QRect's own two-corner constructor counts the bottom right pixel as inside, so
// it would give a rectangle one pixel larger each way.
QRect Ltrb(int l, int t, int r, int b)
{
    return QRect(l, t, r - l, b - t);
}
}

class ViewLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsInCreationOrder()
    {
        testsupport::TempDir temp;
        CVarnstowView view;
        struct Row {
            int id;
            const char* type;
            QString text;
            QString tip;
        };
        // The position in this table is the creation index, and the id alone doesn't identify a
        // control: 9 is shared by four labels. layoutTable() relies on these positions when it
        // picks Controls()[7] and Controls()[13], so a control inserted earlier shifts those
        // indices too.
        const Row rows[] = {
            { 1, "view::CVarnListCtrl", {}, {} },
            { 2, "view::CImageButton", QStringLiteral("Select files"), QStringLiteral("Select file(s)") },
            { 3, "view::CImageButton", QStringLiteral("Remove files"), QStringLiteral("Remove file(s)") },
            { 307, "view::CImageButton", QStringLiteral("Repair files"), QStringLiteral("Repair file(s)") },
            { 4, "view::CImageButton", QStringLiteral("Save..."), QStringLiteral("Save file(s)") },
            { 11, "view::CImageButton", QStringLiteral("Stop"), QStringLiteral("Stop") },
            { 12, "view::CImageButton", QStringLiteral("Exit"), QStringLiteral("Exit") },
            { 9, "QLabel", QStringLiteral("Please select location to save repaired file(s):"), {} },
            { 15, "view::CPictureBox", {}, {} },
            { 5, "QTextEdit", QStringLiteral("Click Select files to select .odf file(s) to repair...."), {} },
            { 7, "QTextEdit",
                QStringLiteral("Click Select files to select .odf file(s) to repair.\nClick Repair files to see the "
                               "preview of the .odf file(s)."),
                {} },
            { 8, "view::CXEditPrompt", {}, {} },
            { 10, "view::CImageButton", QStringLiteral("..."), QStringLiteral("Browse folder") },
            { 9, "QLabel", QStringLiteral("File preview:"), {} },
            { 16, "QCheckBox", QStringLiteral("Extract Media.."), {} },
            { 9, "QLabel", QStringLiteral("File progress:"), {} },
            { 9, "QLabel", QStringLiteral("Total files progress:"), {} },
            { 18, "view::CEstProgressCtrl", {}, {} },
            { 57666, "view::CEstProgressCtrl", {}, {} },
        };
        // Must come before the loop: QCOMPARE leaves the test function on failure, so a shorter
        // control list is never indexed past its end.
        QCOMPARE(view.Controls().size(), std::size(rows));
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            QWidget* w = view.Controls()[i];
            QCOMPARE(w->property("controlId").toInt(), rows[i].id);
            QCOMPARE(QString::fromLatin1(w->metaObject()->className()), QString::fromLatin1(rows[i].type));
            // Stays empty for a widget that is none of the three kinds below, which matches the
            // empty text in rows such as the file list and the progress bars.
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* e = qobject_cast<QTextEdit*>(w))
                text = e->toPlainText();
            QCOMPARE(text, rows[i].text);
            QCOMPARE(w->toolTip(), rows[i].tip);
        }
        // The stacking order among siblings follows creation.
        const QObjectList children = view.children();
        // Starting at -1 also catches a control that isn't a direct child of the view: indexOf()
        // then returns -1, which is not greater than last.
        qsizetype last = -1;
        for (QWidget* w : view.Controls()) {
            const qsizetype at = children.indexOf(w);
            QVERIFY(at > last);
            last = at;
        }
        // The prompt is kept apart from the edit's text, so it is checked here.
        QCOMPARE(view.DestinationEdit()->PromptText(),
            QStringLiteral("<Please select valid path to save repaired Math file(s)>"));
        QCOMPARE(view.DestinationEdit()->PromptColor(), QColor(158, 158, 158));
        QCOMPARE(view.FileList()->horizontalHeaderItem(0)->text(), QStringLiteral("File Name"));
        QCOMPARE(view.FileList()->columnWidth(0), 900);
        QVERIFY(view.ExtractMediaBox()->isChecked());
        QCOMPARE(view.PreviewPane()->ShownMessage(), QStringLiteral("No .odf file(s) is available\n in the list"));
    }

    void layoutTable_data()
    {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<int>("rows"); // 0 none, 1 total only, 2 both
        QTest::newRow("1280x800 no rows") << 1280 << 800 << 0;
        // The odd height makes the halving in layoutTable() round, which an even height can't
        // test.
        QTest::newRow("1000x601 no rows") << 1000 << 601 << 0;
        QTest::newRow("1280x800 both rows") << 1280 << 800 << 2;
        QTest::newRow("1000x601 total only") << 1000 << 601 << 1;
    }

    void layoutTable()
    {
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(int, rows);
        testsupport::TempDir temp;
        CVarnstowView view;
        view.ShowProgressGroup(rows == 2);
        if (rows == 1)
            view.ShowTotalProgressOnly(true);
        view.ShowStopButton(true);
        view.LayoutControls(W, H);
        // Integer division rounds down: 601 gives 300, so the list ends at 300 + 25 = 325. The
        // controls in the middle band hang from this value, while the bottom ones are measured
        // from H.
        const int M = H / 2;
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get the exclusive
        // edge.
        if (H == 601)
            QCOMPARE(view.FileList()->geometry().bottom() + 1, 325);

        using Id = CVarnstowView::ControlId;
        // The two labels are fetched by creation index, 13 for "File preview:" and 7 for the save
        // location, because they share their id with other labels.
        const std::vector<std::pair<QWidget*, QRect>> expected = {
            { view.Button(Id::ID_VARN_BTN_SELECT_FILES), Ltrb(10, 80, 110, 108) },
            { view.Button(Id::ID_VARN_BTN_REMOVE_FILES), Ltrb(115, 80, 215, 108) },
            { view.Button(Id::ID_VARN_BTN_RECOVER_FILES), Ltrb(220, 80, 320, 108) },
            { view.Controls()[13], Ltrb(W - 210, 95, W - 120, 111) },
            { view.FileList(), Ltrb(10, 113, W - 220, M + 25) },
            { view.PreviewPane(), Ltrb(W - 210, 113, W - 10, M + 25) },
            { view.Controls()[7], Ltrb(10, M + 30, 300, M + 56) },
            { view.DestinationEdit(), Ltrb(305, M + 32, W - 280, M + 54) },
            { view.Button(Id::ID_VARN_BTN_BROWSE), Ltrb(W - 275, M + 30, W - 225, M + 56) },
            { view.Button(Id::ID_VARN_BTN_SAVE_FILES), Ltrb(W - 220, M + 30, W - 150, M + 56) },
            { view.ExtractMediaBox(), Ltrb(W - 145, M + 30, W - 10, M + 56) },
            { view.Button(Id::ID_VARN_BTN_STOP), Ltrb(W - 130, H - 40, W - 70, H - 10) },
            { view.Button(Id::ID_VARN_BTN_EXIT), Ltrb(W - 65, H - 40, W - 10, H - 10) },
            { view.Instructions(), Ltrb(75, H - 50, 385, H - 5) },
        };
        for (const auto& [widget, rect] : expected) {
            QVERIFY2(widget->geometry() == rect, widget->metaObject()->className());
        }

        // The log and the progress rows.
        const int l = 10, t = M + 61, r = W - 10;
        // The log gives up height to the rows below it. At H = 800 it starts at 461 and ends at
        // 730 with no rows, at 695 with both, and would end at 710 with the total row alone, which
        // then takes the upper slot at b + 5.
        if (rows == 0) {
            QCOMPARE(view.Log()->geometry(), Ltrb(l, t, r, H - 70));
        } else if (rows == 2) {
            const int b = H - 105;
            QCOMPARE(view.Log()->geometry(), Ltrb(l, t, r, b));
            QCOMPARE(view.FileProgressLabel()->geometry(), Ltrb(l, b + 5, l + 150, b + 23));
            QCOMPARE(view.FileProgress()->geometry(), Ltrb(l + 155, b + 5, r, b + 18));
            QCOMPARE(view.TotalProgressLabel()->geometry(), Ltrb(l, b + 28, l + 150, b + 46));
            QCOMPARE(view.TotalProgress()->geometry(), Ltrb(l + 155, b + 28, r, b + 41));
        } else {
            const int b = H - 90;
            QCOMPARE(view.Log()->geometry(), Ltrb(l, t, r, b));
            QCOMPARE(view.TotalProgressLabel()->geometry(), Ltrb(l, b + 5, l + 150, b + 23));
            QCOMPARE(view.TotalProgress()->geometry(), Ltrb(l + 155, b + 5, r, b + 18));
        }

        // The list's background picture: (W - 230) x (M - 73).
        QCOMPARE(view.FileList()->BackgroundPicture().deviceIndependentSize().toSize(), QSize(W - 230, M - 73));
    }

    void resizeRunsTheLayout()
    {
        testsupport::TempDir temp;
        CVarnstowView view;
        view.resize(900, 700);
        view.show();
        // Qt holds back the resize event of a hidden widget until it is shown, so the geometry is
        // only read once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&view, testsupport::SafetyMs(5000)));
        // The same formulas as in layoutTable() with W = 900 and H = 700: Exit starts at 900 - 65
        // = 835 and 700 - 40 = 660. The log runs from 350 + 61 = 411 to 700 - 70 = 630, the case
        // without progress rows.
        QCOMPARE(view.Button(CVarnstowView::ID_VARN_BTN_EXIT)->geometry(), Ltrb(835, 660, 890, 690));
        QCOMPARE(view.Log()->geometry(), Ltrb(10, 411, 890, 630));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because a Q_OBJECT class defined in a .cpp file has no header from which it would be built
// separately.
QTEST_MAIN(ViewLayoutTest)
#include "ViewLayoutTest.moc"
