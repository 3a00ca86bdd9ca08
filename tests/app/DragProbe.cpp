// A drag source for the real-window tests, as a file manager is one: its window, titled
// drag-probe, starts a drag of the local path it is given, offering a move or a copy (a move
// first, as file managers do), when the mouse is pressed in it and moved. While the drag goes it
// prints "over ACTION" each time the target under it answers with an action, then "taken
// ACTION" for what the drop was taken as (move, copy, link or none), and stays, serving what
// was dragged, until it is ended (at most 60 s).
//   drag-probe PATH
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <utility>

namespace {

const char* nameOf(Qt::DropAction action) {
    switch (action) {
    case Qt::MoveAction:
        return "move";
    case Qt::CopyAction:
        return "copy";
    case Qt::LinkAction:
        return "link";
    default:
        return "none";
    }
}

class Source : public QWidget {
public:
    explicit Source(QString path) : path_(std::move(path)) {
        setWindowTitle(QStringLiteral("drag-probe"));
        setGeometry(0, 0, 160, 80);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { pressed_ = event->position().toPoint(); }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (started_ || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressed_).manhattanLength() < 8) {
            return;
        }
        started_ = true;
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path_)});
        // On the heap, as Qt wants it: the window system may still ask for what was dropped
        // after exec() returns.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // Said as the target answers, so that the test releases only over a target that has.
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction offered) {
            std::printf("over %s\n", nameOf(offered));
            std::fflush(stdout);
        });
        const Qt::DropAction taken = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        std::printf("taken %s\n", nameOf(taken));
        std::fflush(stdout);
        // Still there while the target fetches what was dropped, as a file manager is.
    }

private:
    QString path_;
    QPoint pressed_;
    bool started_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: drag-probe PATH\n", stderr);
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]));
    source.show();
    QTimer::singleShot(60000, &application, &QCoreApplication::quit);
    return QApplication::exec();
}
