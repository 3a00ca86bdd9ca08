#pragma once

#include "AppState.h"
#include "Text.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string_view>

class QLineEdit;
class QListWidget;

namespace quarnel {

// What statusEdit shows. While a line of the list a run made is selected, its path (the user's
// own choice stays in sight); while none is, what the run under way or the last run says:
// 正在查找… with the files done and the total while it goes, its summary once it has ended.
// What a run says without having made a list of its own (nothing to undo) answers what the
// user just did, and shows at once, as a notice does; either stays until the next selection.
// While a path covers the run's message, the line's tooltip holds that message.
class StatusLine {
public:
    StatusLine(QLineEdit* edit, QListWidget* list);

    // The selected line's path and note (UTF-8); an empty path: nothing is selected.
    void showPath(const Text& path, std::string_view note);
    // resultList was emptied for a new list.
    void listCleared();

    void runStarted(RunKind kind);
    // A run has seen to done of its total files. Written into the box at most every few dozen
    // milliseconds: a run can say so a hundred thousand times a second.
    void runProgress(int32_t done, int32_t total);
    void runEnded();
    // A run's own message (UTF-8), its summary above all.
    void runMessage(std::string_view message);

    void notice(std::string_view message);

private:
    bool lineSelected() const;
    // The run's message as it stands now.
    QString runText() const;
    void write(const QString& text);
    void writeProgress();

    QLineEdit* edit_;
    QListWidget* list_;
    std::optional<RunKind> running_;
    // While running_: the files done and the total, once the run has said; -1 before.
    int32_t done_ = -1;
    int32_t total_ = -1;
    // What the run said last, when that was not progress.
    QString message_;
    bool progressShown_ = false;
    // The run under way, or the last one, emptied the list for a list of its own.
    bool listed_ = false;
    QElapsedTimer sinceWritten_;
    QTimer later_;
};

} // namespace quarnel
