#pragma once

#include <liburing.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateHappensBefore(const char* file, int line, const volatile void* at);
extern "C" void AnnotateHappensAfter(const char* file, int line, const volatile void* at);
#endif

namespace quarnel {

// A ring's memory is mapped and unmapped by the kernel, through calls the thread sanitizer does
// not see: a ring mapped where another thread's ring was a moment ago would read to it as
// memory that thread wrote with no hand-over between them. Each ring hands its memory over when
// it goes and takes it over when it comes; a thread's rings are alike, so a new one lies where
// an old one lay. Nothing in an ordinary build.
inline void takeOverRingMemory([[maybe_unused]] const io_uring& ring) {
#if defined(__SANITIZE_THREAD__)
    AnnotateHappensAfter(__FILE__, __LINE__, ring.sq.ring_ptr);
    AnnotateHappensAfter(__FILE__, __LINE__, ring.sq.sqes);
    AnnotateHappensAfter(__FILE__, __LINE__, ring.cq.ring_ptr);
#endif
}

inline void handOverRingMemory([[maybe_unused]] const io_uring& ring) {
#if defined(__SANITIZE_THREAD__)
    AnnotateHappensBefore(__FILE__, __LINE__, ring.sq.ring_ptr);
    AnnotateHappensBefore(__FILE__, __LINE__, ring.sq.sqes);
    AnnotateHappensBefore(__FILE__, __LINE__, ring.cq.ring_ptr);
#endif
}

} // namespace quarnel
