#include "Sha256.h"

#include <gcrypt.h>

namespace quarnel {

namespace {

// libgcrypt wants to be told once, before its first use, that the program has set it up; the
// window may have loaded it already for another library, which then did so.
bool setUpGcrypt() {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) == 0) {
        gcry_check_version(nullptr);
        // Digests of file contents hold no secret: no locked memory is needed.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    return true;
}

} // namespace

Digest sha256(std::string_view data) {
    static const bool ready = setUpGcrypt();
    (void)ready;
    Digest digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), data.data(), data.size());
    return digest;
}

} // namespace quarnel
