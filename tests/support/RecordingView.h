#pragma once

#include "RunView.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A window stand-in for the runs: controls as plain values, everything shown recorded.
class RecordingView : public RunView {
public:
    std::string path;
    std::string search;
    std::array<bool, 9> ticked{};
    bool utf8 = false;
    bool open = true;

    int clears = 0;
    std::vector<int32_t> progress;
    std::vector<std::string> found;
    std::vector<std::pair<std::string, ConvertOutcome>> converted;

    Text pathText() override { return Text(path); }
    Text searchText() override { return Text(search); }
    bool extensionChecked(int row) override { return ticked.at(static_cast<size_t>(row)); }
    bool utf8Checked() override { return utf8; }
    void clearResults() override {
        ++clears;
        found.clear();
        converted.clear();
    }
    void setProgress(int32_t position) override { progress.push_back(position); }
    void listFound(const Text& p) override { found.push_back(p.str()); }
    void listConverted(const Text& p, ConvertOutcome outcome) override {
        converted.emplace_back(p.str(), outcome);
    }
    bool keepGoing() override { return open; }

    // Ticks the boxes of the given suffixes, in extension table order names (".js", ...).
    void tick(std::initializer_list<std::string> suffixes);
};
