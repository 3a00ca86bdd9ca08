/*
 * Chooses the text of a line edit and its tooltip from the state of a run and the selection in a
 * list. The run's calls, runStarted(), runProgress(), runMessage() and runEnded(), change that
 * state; runText() turns it into words, and write() sends them to the box, or to the tooltip while
 * a line is selected. A single-shot timer writes the progress that the time limit held back.
 */
#include "StatusLine.h"

#include "CodePage936.h"
#include "ControlProperties.h"

#include <QLineEdit>
#include <QListWidget>

using namespace Qt::Literals::StringLiterals;

namespace quarnel {

namespace {

// Often enough to see the count go, seldom enough to cost the run nothing to speak of.
constexpr qint64 progressEveryMilliseconds = 50;

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString runningWords(RunKind kind) {
    switch (kind) {
    case RunKind::Search:
        return u"正在查找…"_s;
    case RunKind::Convert:
        return u"正在转换…"_s;
    case RunKind::Undo:
        return u"正在撤销…"_s;
    }
    return {};
}

} // namespace

StatusLine::StatusLine(QLineEdit* edit, QListWidget* list) : edit_(edit), list_(list) {
    later_.setSingleShot(true);
    // The box as context drops the connection if it goes first; the timer is a member, so it
    // cannot fire once this object is gone.
    QObject::connect(&later_, &QTimer::timeout, edit, [this] { writeProgress(); });
}

bool StatusLine::lineSelected() const {
    return selectedIndex(list_) >= 0;
}

QString StatusLine::runText() const {
    if (!running_ || !progressShown_) {
        return message_;
    }
    if (done_ < 0) {
        return runningWords(*running_);
    }
    return u"%1 %2 / %3 个文件"_s.arg(runningWords(*running_)).arg(done_).arg(total_);
}

void StatusLine::write(const QString& text) {
    if (lineSelected()) {
        edit_->setToolTip(text);
        return;
    }
    edit_->setToolTip(QString());
    // Through code page 936, as every text the box holds, so that reading it back gives bytes.
    const std::optional<Text> bytes = encodeCp936(text);
    setEditText(edit_, bytes ? *bytes : Text());
}

void StatusLine::showPath(const Text& path, std::string_view note) {
    if (path.empty()) {
        write(runText());
        return;
    }
    setEditPathText(edit_, path);
    if (!note.empty()) {
        edit_->setText(edit_->text() + u"    "_s + fromUtf8(note));
    }
    edit_->setToolTip(runText());
}

void StatusLine::listCleared() {
    listed_ = true;
    write(runText());
}

void StatusLine::runStarted(RunKind kind) {
    running_ = kind;
    listed_ = false;
    done_ = -1;
    total_ = -1;
    progressShown_ = true;
    later_.stop();
    // With no last write to measure from, the run's first progress is written at once.
    sinceWritten_.invalidate();
    write(runText());
}

void StatusLine::runProgress(int32_t done, int32_t total) {
    if (!running_) {
        return;
    }
    done_ = done;
    total_ = total;
    progressShown_ = true;
    if (!sinceWritten_.isValid() || sinceWritten_.elapsed() >= progressEveryMilliseconds) {
        writeProgress();
    } else if (!later_.isActive()) {
        // Waits out the rest of the interval: 20 ms after the last write, the timer gets 30. Calls
        // meanwhile only replace done_ and total_, so it writes the newest count.
        later_.start(static_cast<int>(progressEveryMilliseconds - sinceWritten_.elapsed()));
    }
}

void StatusLine::writeProgress() {
    if (!running_ || !progressShown_) {
        return;
    }
    write(runText());
    sinceWritten_.start();
}

void StatusLine::runMessage(std::string_view message) {
    message_ = fromUtf8(message);
    progressShown_ = false;
    later_.stop();
    if (listed_) {
        write(message_);
    } else {
        // notice() writes into the box even over a selected line's path, which write() would leave
        // in place.
        notice(message);
    }
}

void StatusLine::runEnded() {
    // A run that ended without a word of its own says nothing: its count is over.
    if (running_ && progressShown_) {
        // progressShown_ is still true when no runMessage() followed the last progress. The test
        // needs running_, so the reset comes after it.
        message_.clear();
        progressShown_ = false;
        write(message_);
    }
    running_.reset();
    later_.stop();
}

void StatusLine::notice(std::string_view message) {
    const QString text = fromUtf8(message);
    const std::optional<Text> bytes = encodeCp936(text);
    setEditText(edit_, bytes ? *bytes : Text());
    edit_->setToolTip(runText() == text ? QString() : runText());
}

} // namespace quarnel
