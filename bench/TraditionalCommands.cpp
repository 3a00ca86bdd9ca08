/*
 * Runs standard input through toTraditional and prints the result, or returns absentStatus when it
 * is empty.
 */
#include "Commands.h"
#include "Text.h"
#include "Traditional.h"

#include <unistd.h>

namespace quarnel {

int runTrad(int, char**) {
    Text text = toTraditional(Text(readStream(STDIN_FILENO)));
    if (text.empty()) {
        return absentStatus;
    }
    writeOut(text.view());
    return 0;
}

} // namespace quarnel
