/*
 * Walks the control table that layout() returns and checks its names, its geometry, its order and
 * its starting texts, then the conversion from twips to pixels. A control names its holder in
 * `frame`, and findControl() turns that name into the entry, so the geometry checks lean on the
 * names being unique. A failed check on an entry reports the control's name.
 */
#include <QtTest>

#include <set>
#include <string>

#include "form/form.h"
#include "form/layout.h"

// The design table against itself and against Form: every control fits inside
// what holds it, and the texts that handlers take over start out the same in
// both places.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void namesAreUnique() {
        std::set<std::string_view> names;
        for (const Control& c : layout()) {
            // insert() reports false in `second` for a name already in the set. The name is a view
            // without a promised terminating NUL, so it is copied into a string for the message.
            QVERIFY2(names.insert(c.name).second, std::string(c.name).c_str());
        }
    }

    void everyControlLiesInsideWhatHoldsIt() {
        for (const Control& c : layout()) {
            const std::string name(c.name);
            int width = kClientWidth;
            int height = kClientHeight;
            // Positions count from the holder's corner, so the limits are the holder's own size:
            // left 100 and width 200 fail in a holder 250 wide. An empty `frame` means the
            // window's client area.
            if (!c.frame.empty()) {
                const Control* holder = findControl(c.frame);
                QVERIFY2(holder, name.c_str());
                QVERIFY2(holder->kind == ControlKind::GroupBox ||
                             holder->kind == ControlKind::PictureBox,
                         name.c_str());
                width = holder->width;
                height = holder->height;
            } else {
                // Only group boxes may lie directly on the window; other kinds have to name a
                // holder.
                QVERIFY2(c.kind == ControlKind::GroupBox, name.c_str());
            }
            // A line is given by two end points and may run either way, so its far edge is the
            // larger coordinate.
            const int right =
                c.kind == ControlKind::Line ? std::max(c.left, c.toLeft) : c.left + c.width;
            const int bottom =
                c.kind == ControlKind::Line ? std::max(c.top, c.toTop) : c.top + c.height;
            QVERIFY2(c.left >= 0 && c.top >= 0, name.c_str());
            QVERIFY2(right <= width && bottom <= height, name.c_str());
            if (c.kind != ControlKind::Line) {
                QVERIFY2(c.width > 0 && c.height > 0, name.c_str());
            }
        }
    }

    // A holder listed after what it holds could not be built first.
    void framesComeBeforeTheirControls() {
        std::set<std::string_view> seen;
        for (const Control& c : layout()) {
            if (!c.frame.empty()) {
                QVERIFY2(seen.count(c.frame) == 1, std::string(c.name).c_str());
            }
            // Added after the check, so a control that names itself as its holder fails too.
            seen.insert(c.name);
        }
    }

    void designTextsMatchForm_data() {
        // A freshly built Form supplies the expected texts, so changing a default there calls for
        // the same change in the table.
        const Form f;
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("formText");
        auto row = [](const std::string& control, const std::string& text) {
            QTest::newRow(control.c_str())
                << QString::fromStdString(control) << QString::fromStdString(text);
        };
        row("txtStationID", f.txtStationID);
        row("txtFunID", f.txtFunID);
        row("txtStartID", f.txtStartID);
        row("txtDataLength", f.txtDataLength);
        row("txtTimerSet", f.txtTimerSet);
        row("txtCommand", f.txtCommand);
        row("txtState", f.txtState);
        row("lblErrCounter", f.lblErrCounter);
        row("lblCounter", f.lblCounter);
        row("lblDanWei(0)", f.lblDanWei0);
        row("Combo1", f.Combo1.text);
        row("Combo2", f.Combo2.text);
        row("Combo3", f.Combo3.text);
        row("Combo4", f.Combo4.text);
        row("Combo5", f.Combo5.text);
        // The count comes from the Form, so an element added there without a control in the table
        // fails the lookup. Names carry the index in parentheses, as in "txtSetID(0)".
        for (std::size_t i = 0; i < f.txtSetID.size(); ++i) {
            row("txtSetID(" + std::to_string(i) + ")", f.txtSetID[i]);
        }
        for (std::size_t i = 0; i < f.txtValue.size(); ++i) {
            row("txtValue(" + std::to_string(i) + ")", f.txtValue[i]);
        }
    }
    void designTextsMatchForm() {
        QFETCH(QString, control);
        QFETCH(QString, formText);
        const Control* c = findControl(control.toStdString());
        QVERIFY(c);
        // Both sides are decoded from UTF-8, and the length is passed because the text is a view.
        QCOMPARE(QString::fromUtf8(c->text.data(), qsizetype(c->text.size())), formText);
    }

    void pixels_data() {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        // 15 twips make a pixel, and the result is rounded to the nearest: 9255 / 15 = 617.
        QTest::newRow("whole") << 9255 << 617;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("two thirds up") << 1000 << 67;   // 66.67
        QTest::newRow("four fifths up") << 1092 << 73;  // 72.8
        QTest::newRow("a third") << 275 << 18;          // 18.33
        QTest::newRow("under half a pixel") << 7 << 0;  // 0.47
        QTest::newRow("over half a pixel") << 8 << 1;   // 0.53
        // Mirrors the positive row: -72.8 gives -73, while adding a half and cutting off would
        // give -72.
        QTest::newRow("negative") << -1092 << -73;
    }
    void pixels() {
        QFETCH(int, twips);
        QFETCH(int, pixels);
        // Without the :: the name would mean the local variable fetched above.
        QCOMPARE(::pixels(twips), pixels);
    }

    void unknownName() {
        QVERIFY(findControl("txtValue(10)") == nullptr);
        QVERIFY(findControl("lblDanWei(10)") == nullptr);
        // An empty name finds nothing, in keeping with an empty `frame` standing for no holder.
        QVERIFY(findControl("") == nullptr);
    }
};

QTEST_GUILESS_MAIN(LayoutTest)
#include "layout_test.moc"
