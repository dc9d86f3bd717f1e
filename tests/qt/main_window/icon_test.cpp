#include <QtTest>

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <cstdlib>

#include "qt/main_window/lights.h"

// The window's icon is rendered from the SVG it carries as a resource; the
// installed PNGs are rendered from the same SVG by rsvg-convert at build time.
// Both must be that one drawing, at every size.
class IconTest : public QObject {
    Q_OBJECT

private slots:
    void resourceIsTheSvgInData() {
        QFile resource(QStringLiteral(":/icons/io.github.gasbench.gasbench.svg"));
        QFile source(QStringLiteral(GASBENCH_ICON_SVG));
        QVERIFY2(resource.open(QIODevice::ReadOnly), "the icon is not among the resources");
        QVERIFY2(source.open(QIODevice::ReadOnly), GASBENCH_ICON_SVG);
        QCOMPARE(resource.readAll(), source.readAll());
    }

    void windowsIconMatchesTheInstalledPngs_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("limit");  // of the mean difference per channel, of 255

        // Qt's and librsvg's renderers anti-alias edges a little differently,
        // which counts most at small sizes; a changed colour or shape moves
        // far more (the reading light red instead of green: 2 at 64 x 64).
        for (const int size : {16, 24, 32}) {
            QTest::addRow("%dx%d", size, size) << size << 3.0;
        }
        for (const int size : {48, 64, 128}) {
            QTest::addRow("%dx%d", size, size) << size << 1.0;
        }
    }
    void windowsIconMatchesTheInstalledPngs() {
        QFETCH(int, size);
        QFETCH(double, limit);
        const QString file =
            QStringLiteral(GASBENCH_ICON_PNGS "/%1/io.github.gasbench.gasbench.png").arg(size);
        QImage installed(file);
        QVERIFY2(!installed.isNull(), qPrintable(file));
        installed = installed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage drawn = applicationIcon()
                                 .pixmap(size, size)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(drawn.size(), QSize(size, size));
        QCOMPARE(installed.size(), drawn.size());

        long total = 0;
        int largest = 0;
        for (int y = 0; y < size; ++y) {
            const auto* a = reinterpret_cast<const uchar*>(installed.constScanLine(y));
            const auto* b = reinterpret_cast<const uchar*>(drawn.constScanLine(y));
            for (int i = 0; i < size * 4; ++i) {
                const int difference = std::abs(int(a[i]) - int(b[i]));
                total += difference;
                largest = std::max(largest, difference);
            }
        }
        const double mean = double(total) / (size * size * 4);
        qInfo("%dx%d: mean difference %.2f, largest %d (of 255)", size, size, mean, largest);
        QVERIFY2(mean < limit, qPrintable(QString::number(mean)));
    }
};

QTEST_MAIN(IconTest)
#include "icon_test.moc"
