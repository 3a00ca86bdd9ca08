#include "DrawingThreads.h"

#include <QThreadPool>
#include <dlfcn.h>

namespace {

constexpr const char* containsSymbol = "_ZNK11QThreadPool8containsEPK7QThread";

} // namespace

// Before Qt splits work across a pool, it asks whether the calling thread is one of the pool's,
// and does the work on the calling thread when it is, so as never to wait on itself. The
// program's own definitions are found before those of the libraries it loads, so this one is
// asked in place of Qt's, and says yes: the program starts no pool of its own, and every part
// of Qt that asks does the work where it stands.
bool QThreadPool::contains(const QThread* /*thread*/) const {
    return true;
}

namespace quarnel {

bool drawingStaysOnItsThread() {
    // The first definition the loader finds is the one every library's call reaches: this
    // program's, unless it was left out of the symbols the program offers them.
    void* const first = ::dlsym(RTLD_DEFAULT, containsSymbol);
    return first != nullptr && first != ::dlsym(RTLD_NEXT, containsSymbol);
}

} // namespace quarnel
