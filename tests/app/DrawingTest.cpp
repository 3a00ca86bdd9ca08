// The window draws on its own thread: the large fills, scalings and conversions that Qt would
// split across threads it starts on demand start none, so that a limit on threads or address
// space can never leave a paint waiting for a thread that was refused.
#include "DrawingThreads.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>
#include <dirent.h>
#include <functional>
#include <memory>

using namespace quarnel;

namespace {

// The threads of this process now.
int threadCount() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

} // namespace

class DrawingTest : public QObject {
    Q_OBJECT

private slots:
    void qtDrawingStartsNoThread_data() {
        QTest::addColumn<std::function<void()>>("draw");
        // Each of these split the work across Qt's own threads as it came.
        QTest::newRow("an antialiased fill of a large image") << std::function<void()>([] {
            QImage image(2400, 1800, QImage::Format_RGBA8888);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillRect(QRectF(0.5, 0.5, 2399, 1799), QColor(20, 40, 60, 128));
            QPainterPath path;
            path.addEllipse(QRectF(10, 10, 2300, 1700));
            painter.fillPath(path, QColor(200, 40, 60, 100));
        });
        QTest::newRow("lines and rectangles of a style's frame") << std::function<void()>([] {
            QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.setPen(QColor(10, 10, 10, 90));
            painter.setBrush(QColor(90, 90, 190, 140));
            painter.drawRect(QRect(4, 4, 1500, 1100));
            painter.drawLine(0, 0, 1599, 1199);
        });
        QTest::newRow("a smooth scaling") << std::function<void()>([] {
            QImage image(2000, 2000, QImage::Format_ARGB32);
            image.fill(QColor(1, 2, 3, 4));
            (void)image.scaled(1300, 1300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
    }

    void qtDrawingStartsNoThread() {
        QFETCH(std::function<void()>, draw);
        QVERIFY(drawingStaysOnItsThread());
        const int before = threadCount();
        draw();
        QCOMPARE(threadCount(), before);
    }
};

QTEST_MAIN(DrawingTest)
#include "DrawingTest.moc"
