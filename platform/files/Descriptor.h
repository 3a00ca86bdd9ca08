#pragma once

#include <string_view>
#include <utility>

namespace quarnel {

// The one owner of an open file descriptor: closes it when it goes, moves but never copies, so
// that every path out of a scope lets go of what it opened.
class Descriptor {
public:
    Descriptor() = default;
    // Takes over fd; a negative fd is none.
    explicit Descriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Gives up the descriptor without closing it, for an owner that closes it elsewhere.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and takes over fd.
    void reset(int fd = -1) noexcept;
    // Closes it now; false when the close failed (a write may not have reached the file).
    bool close() noexcept;
    // A second descriptor of the same open file, close-on-exec; none when it cannot be had.
    Descriptor duplicate() const;

private:
    int fd_ = -1;
};

// Writes every byte of data to fd, going on after short writes; false, with errno set, when a
// write fails.
bool writeAll(const Descriptor& fd, std::string_view data);

} // namespace quarnel
