/*
 * Runs the Traditional conversion as a filter from standard input to standard output, runTrad
 * through toTraditional and runTrad8 through convertTraditional with a chosen variant; both take
 * in the whole input first, so a failure writes nothing to standard output.
 */
#include "Commands.h"
#include "Text.h"
#include "Traditional.h"
#include "TraditionalConversion.h"

#include <cstdio>
#include <string_view>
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

int runTrad8(int argc, char** argv) {
    ConversionVariant variant = defaultConversionVariant;
    for (int k = 0; k < argc; ++k) {
        const std::string_view a = argv[k];
        std::optional<ConversionVariant> named;
        if (a == "--variant" && k + 1 < argc) {
            named = variantNamed(argv[++k]);
        }
        // Empty for an unknown argument, a --variant without a value and a name variantNamed does
        // not know.
        if (!named) {
            std::fputs("usage: quarnel-bench trad8 [--variant char|trad|tw|hk|twp]\n", stderr);
            return usageStatus;
        }
        variant = *named;
    }
    const std::optional<std::string> converted =
        convertTraditional(readStream(STDIN_FILENO), variant);
    if (!converted) {
        std::fprintf(stderr, "quarnel-bench: the conversion failed: %s\n",
                     conversionProblem(variant).c_str());
        return absentStatus;
    }
    writeOut(*converted);
    return 0;
}

} // namespace quarnel
