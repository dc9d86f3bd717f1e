/*
 * Checks selectEntry() on a plain ListBox value, without any widget: a valid index moves both the
 * choice and the shown text, any other leaves the list alone.
 */
#include <QtTest>

#include <string>
#include <vector>

#include "form/form.h"

class FormTest : public QObject {
    Q_OBJECT

private slots:
    // Choosing from code shows the entry's text; an index outside the list
    // chooses nothing and the list stays as it was.
    void selectEntry_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("listIndex");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 0 << 0 << "2400";
        QTest::newRow("last") << 3 << 3 << "19200";
        QTest::newRow("just past the end") << 4 << 1 << "4800";
        QTest::newRow("far past the end") << 1000 << 1 << "4800";
        // -1 does not clear the choice; it is ignored like the other indexes outside the list.
        QTest::newRow("none") << -1 << 1 << "4800";
        QTest::newRow("far below") << -1000 << 1 << "4800";
    }
    void selectEntry() {
        QFETCH(int, index);
        QFETCH(int, listIndex);
        QFETCH(QString, text);
        // Starts on entry 1, so the rows with a refused index expect 1 and "4800" again.
        ListBox list{{"2400", "4800", "9600", "19200"}, 1, "4800"};

        ::selectEntry(list, index);

        QCOMPARE(list.listIndex, listIndex);
        QCOMPARE(QString::fromStdString(list.text), text);
        QCOMPARE(list.entries.size(), std::size_t(4));
    }

    void selectEntryOfAnEmptyList() {
        ListBox list{{}, -1, "typed"};
        ::selectEntry(list, 0);
        // With no entries even index 0 is outside; comparing the whole list shows that the typed
        // text survives too.
        QCOMPARE(list, (ListBox{{}, -1, "typed"}));
    }
};

QTEST_GUILESS_MAIN(FormTest)
#include "form_test.moc"
