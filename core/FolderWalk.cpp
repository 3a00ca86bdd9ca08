#include "FolderWalk.h"

#include "EventPump.h"
#include "FileReplace.h"
#include "FileServices.h"
#include "Folder.h"
#include "FolderReadAhead.h"
#include "JournalStore.h"
#include "PickEntries.h"
#include "RunBudget.h"
#include "ThreadTurns.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnel {

namespace {

// Folders a walk keeps open below the start folder; deeper ones are closed as the walk goes
// down and reopened through ".." on the way back, so depth costs no descriptors. Fewer where
// the run's descriptors are few: down to the folder being read alone.
constexpr size_t mostOpenLevels = 48;

size_t openLevelsAllowed() {
    return static_cast<size_t>(
        std::clamp(runBudget().descriptors() / 4, 1, static_cast<int>(mostOpenLevels)));
}

// Folders read ahead at once. Cold, a folder's reading waits behind the searched files' reads;
// several at once keep the walk from waiting on each in turn. 8 read a cold tree of 2,000 folders
// in 65 ms, against 150 ms for one and 78 ms for 4. Warm, they list 100,000 files in 10,000
// folders in 31 ms, against 66 ms for the walk's thread alone. No more than the cores: on 2,
// 2 readers beside 2 workers gave a click 3 % sooner than 8.
constexpr int readAheadThreads = 8;

// The folders' listings read ahead and not yet walked, at most: a few thousand folders' worth,
// far more than the readers get ahead of the walk warm, where they wait for it.
constexpr size_t mostKeptListingBytes = size_t{4} << 20;

void noteUnreadable(WalkReport& report, std::string_view path) {
    ++report.unreadableFolders;
    if (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    if (report.firstUnreadable.size() < namedInReport) {
        report.firstUnreadable.emplace_back(path);
    }
}

// One folder of the walk under way.
struct Level {
    Folder folder; // closed while the walk is deeper than openLevels below it
    FileIdentity identity;
    std::string name;      // its name in its parent
    size_t pathLength = 0; // its path's length, separator included, in the walk's path
    std::vector<std::string> subfolders;
    size_t next = 0; // the next subfolder to walk
};

class Walk {
public:
    Walk(AppState& state, std::function<void(int32_t)> listed, bool letEventsThrough,
         ReadAhead readAhead = ReadAhead::Never,
         std::optional<int64_t> clearLeftoversChangedBefore = std::nullopt,
         const WalkOptions& options = {})
        : state_(state), report_(walkReport(state.fileList)), openLevels_(openLevelsAllowed()),
          listed_(std::move(listed)), letEventsThrough_(letEventsThrough), readAhead_(readAhead),
          clearLeftoversChangedBefore_(clearLeftoversChangedBefore), options_(options) {}

    // Lists folder's files (path is its path with the separator), letting events through as
    // the designed enumeration did: after every file, or once for a folder without any; with
    // subfolders, gathers them for the walk. False when a stop was asked for.
    bool listFolder(const Folder& folder, const std::string& path,
                    std::vector<std::string>* subfolders) {
        bool anyFile = false;
        reader_.start(folder);
        FolderEntry entry;
        while (reader_.next(entry)) {
            if (!listEntry(entry.kind, entry.name, &folder, path, subfolders, anyFile)) {
                return false;
            }
        }
        if (reader_.failed()) {
            noteUnreadable(report_, path);
        }
        return anyFile || pump();
    }

    // As listFolder, from the entries the readers ahead found in the walk's last folder.
    bool listListed(const FolderListing& listing, const std::string& path,
                    std::vector<std::string>& subfolders) {
        bool anyFile = false;
        const char* name = listing.names.data();
        for (const char kind : listing.kinds) {
            const std::string_view entry(name);
            name += entry.size() + 1;
            if (!listEntry(static_cast<EntryKind>(kind), entry, nullptr, path, &subfolders,
                           anyFile)) {
                return false;
            }
        }
        return anyFile || pump();
    }

    // One entry of the folder being listed (folder; nullptr for the walk's last one, opened
    // only when a leftover in it is to be removed). False when a stop was asked for.
    bool listEntry(EntryKind kind, std::string_view name, const Folder* folder,
                   const std::string& path, std::vector<std::string>* subfolders, bool& anyFile) {
        if (kind == EntryKind::Folder) {
            if (subfolders != nullptr) {
                subfolders->emplace_back(name);
            }
            return true;
        }
        if (kind != EntryKind::File) {
            return true; // links, FIFOs, sockets and devices are never listed
        }
        anyFile = true;
        if (isTemporaryFileName(name)) {
            if (clearLeftoversChangedBefore_) {
                if (folder == nullptr && ensureOpen(levels_.size() - 1)) {
                    folder = &levels_.back().folder;
                }
                if (folder != nullptr) {
                    clearLeftover(*folder, path, name);
                }
            }
        } else {
            appendToFileList(state_.fileList, path, name);
            if (listed_) {
                listed_(fileListSize(state_.fileList));
            }
        }
        return pump();
    }

    // Lets events through; false when the run was asked to stop meanwhile.
    bool pump() {
        if (letEventsThrough_) {
            pumpEvents();
        }
        return !state_.stopRequested;
    }

    void walkTree(const Text& base);

private:
    // Opens the walk's next subfolder, for the walk to read itself. Where the system refuses it
    // a descriptor, the walk lets go of every folder it holds but the start and the one being
    // read, and holds no more from then on; refused again, the folder truly cannot be opened.
    FolderOpening openNext(const Folder& parent, std::string_view name) {
        FolderOpening opening = openNextOnce(parent, name);
        if (opening.problem == FolderProblem::Shortage) {
            holdNoMore();
            opening = openNextOnce(parent, name);
        }
        return opening;
    }

    // Lets go of every folder but the start and the one being read, and of the reading ahead,
    // and holds no more from now on.
    void holdNoMore() {
        runBudget().refused(Shortage::Descriptors);
        openLevels_ = 1;
        folderReadAhead_.reset();
        for (size_t k = 1; k + 1 < levels_.size(); ++k) {
            levels_[k].folder.close();
        }
    }

    FolderOpening openNextOnce(const Folder& parent, std::string_view name) {
        return openSubfolder(parent, name);
    }

    // Starts the readers ahead once the start folder's subfolders are known.
    void startReadAhead(const std::vector<std::string>& subfolders) {
        if (readAhead_ == ReadAhead::Never || subfolders.empty()) {
            return;
        }
        // Each thread holds a folder's reading buffer while it reads; the listings kept wait in
        // the run's memory too.
        const size_t keptBytes =
            std::clamp(runBudget().memory() / 16, size_t{256} << 10, mostKeptListingBytes);
        folderReadAhead_ = std::make_unique<FolderReadAhead>(
            levels_.front().folder,
            runBudget().threads(std::min(readAheadThreads, usableCores()), size_t{64} << 10),
            FolderReadAhead::Keep::Listings, options_.excludedNames, keptBytes);
        if (!folderReadAhead_->started()) {
            folderReadAhead_.reset();
            return;
        }
        folderReadAhead_->listedElsewhere({}, {}, subfolders);
    }

    // Opens levels[k] where the walk took its listing from the readers ahead, or closed it to
    // save descriptors: down from the nearest open folder above it, by names, each still the
    // folder it was. False when one is no longer there.
    bool ensureOpen(size_t k, bool again = false) {
        size_t open = k;
        while (!levels_[open].folder.isOpen()) {
            --open; // the start folder is never closed
        }
        for (size_t j = open + 1; j <= k; ++j) {
            FolderOpening down = openSubfolder(levels_[j - 1].folder, levels_[j].name);
            if (down.problem == FolderProblem::Shortage && !again) {
                holdNoMore();
                return ensureOpen(k, true);
            }
            if (!down.folder.isOpen() || !(down.folder.identity() == levels_[j].identity)) {
                for (size_t i = open + 1; i < j; ++i) {
                    levels_[i].folder.close();
                }
                return false;
            }
            levels_[j].folder = std::move(down.folder);
            if (j - 1 > open && k - (j - 1) >= openLevels_) {
                levels_[j - 1].folder.close();
            }
        }
        return true;
    }

    // The walk's path below the start folder, without the trailing separator.
    std::string belowStart(const std::string& path) const {
        const size_t start = levels_.front().pathLength;
        return path.size() > start ? path.substr(start, path.size() - start - 1) : std::string();
    }

    void clearLeftover(const Folder& folder, const std::string& path, std::string_view name) {
        switch (removeLeftoverAt(folder, name, *clearLeftoversChangedBefore_)) {
        case LeftoverRemoval::Removed:
            ++report_.leftoversRemoved;
            report_.removedLeftovers.push_back(Text(path + std::string(name)));
            break;
        case LeftoverRemoval::InUse:
        case LeftoverRemoval::NotOurs:
            break; // a writer at work, or nothing a writer of ours left
        case LeftoverRemoval::Failed:
            ++report_.leftoversKept;
            if (report_.firstLeftoversKept.size() < namedInReport) {
                report_.firstLeftoversKept.push_back(Text(path + std::string(name)));
            }
            break;
        }
    }

    // Reopens levels[k], closed to save descriptors, from levels[k + 1] through "..", or else
    // down from the nearest open folder above it by names; false when it is no longer there.
    bool reopen(size_t k) {
        FolderOpening up = openParent(levels_[k + 1].folder, levels_[k].identity);
        if (up.problem == FolderProblem::Shortage) {
            holdNoMore();
            up = openParent(levels_[k + 1].folder, levels_[k].identity);
        }
        if (up.folder.isOpen()) {
            levels_[k].folder = std::move(up.folder);
            return true;
        }
        size_t open = k;
        while (!levels_[open].folder.isOpen()) {
            --open; // the start folder is never closed
        }
        for (size_t j = open + 1; j <= k; ++j) {
            FolderOpening down = openSubfolder(levels_[j - 1].folder, levels_[j].name);
            if (!down.folder.isOpen() || !(down.folder.identity() == levels_[j].identity)) {
                for (size_t i = open + 1; i < j; ++i) {
                    levels_[i].folder.close();
                }
                return false;
            }
            levels_[j].folder = std::move(down.folder);
        }
        for (size_t i = open + 1; i < k; ++i) {
            levels_[i].folder.close();
        }
        return true;
    }

    bool excludedByName(std::string_view name) const {
        return std::find(options_.excludedNames.begin(), options_.excludedNames.end(), name) !=
               options_.excludedNames.end();
    }

    bool excludedFolder(const FileIdentity& identity) const {
        return std::find(options_.excludedFolders.begin(), options_.excludedFolders.end(),
                         identity) != options_.excludedFolders.end();
    }

    AppState& state_;
    WalkReport& report_;
    size_t openLevels_;
    std::function<void(int32_t)> listed_;
    bool letEventsThrough_;
    ReadAhead readAhead_;
    std::optional<int64_t> clearLeftoversChangedBefore_;
    const WalkOptions& options_;
    FolderReader reader_;
    std::vector<Level> levels_;
    TreePlace place_;                                  // the last level's place in the tree
    std::unique_ptr<FolderReadAhead> folderReadAhead_; // stopped when the walk ends
};

void Walk::walkTree(const Text& base) {
    FolderOpening start = openFolder(base);
    if (start.folder.isOpen() && isPseudoFileSystem(start.folder)) {
        start.folder.close();
        start.problem = FolderProblem::PseudoFileSystem;
    }
    report_.root = base;
    if (!start.folder.isOpen()) {
        report_.startProblem = start.problem;
        pump(); // as an enumeration that could not be opened
        return;
    }
    report_.rootIdentity = start.folder.identity();
    std::string path = base.str();
    levels_.push_back(Level{std::move(start.folder), report_.rootIdentity, {}, path.size(), {}, 0});
    if (!listFolder(levels_.back().folder, path, &levels_.back().subfolders)) {
        return;
    }
    startReadAhead(levels_.back().subfolders);
    while (!levels_.empty()) {
        if (levels_.back().next == levels_.back().subfolders.size()) {
            // Done with this folder: back to its parent. A parent closed to save descriptors is
            // reopened through "..", while that is open; else when it is needed.
            const size_t parent = levels_.size() - 2;
            if (levels_.size() > 1 && !levels_[parent].folder.isOpen() &&
                levels_.back().folder.isOpen() &&
                levels_[parent].next < levels_[parent].subfolders.size() && !reopen(parent)) {
                path.resize(levels_[parent].pathLength);
                noteUnreadable(report_, path); // moved away meanwhile: its rest is not seen
                levels_[parent].next = levels_[parent].subfolders.size();
            }
            levels_.pop_back();
            if (!levels_.empty()) {
                path.resize(levels_.back().pathLength);
                if (!place_.empty()) {
                    place_.pop_back();
                }
            }
            continue;
        }
        Level& current = levels_.back();
        const auto index = static_cast<uint32_t>(current.next);
        std::string name = std::move(current.subfolders[current.next++]);
        if (excludedByName(name)) {
            ++report_.excludedFolders;
            continue;
        }
        place_.push_back(index);
        if (folderReadAhead_ != nullptr) {
            if (std::optional<FolderListing> listing = folderReadAhead_->take(place_)) {
                if (excludedFolder(listing->identity)) {
                    ++report_.excludedFolders;
                    place_.pop_back();
                    continue;
                }
                path.append(name).push_back('/');
                levels_.push_back(
                    Level{Folder(), listing->identity, std::move(name), path.size(), {}, 0});
                if (!listListed(*listing, path, levels_.back().subfolders)) {
                    return;
                }
                continue;
            }
        }
        const size_t k = levels_.size() - 1;
        if (!ensureOpen(k)) {
            noteUnreadable(report_, path); // moved away meanwhile: its rest is not seen
            levels_[k].next = levels_[k].subfolders.size();
            place_.pop_back();
            continue;
        }
        FolderOpening sub = openNext(levels_[k].folder, name);
        if (!sub.folder.isOpen()) {
            place_.pop_back();
            // An entry that stopped being a folder since it was listed is passed over.
            if (sub.problem != FolderProblem::NotAFolder && sub.problem != FolderProblem::Missing) {
                noteUnreadable(report_, path + name);
                if (!pump()) {
                    return;
                }
            }
            continue;
        }
        if (!(sub.folder.identity().device == levels_[k].identity.device) &&
            isPseudoFileSystem(sub.folder)) {
            place_.pop_back();
            continue; // proc, sysfs and the like hold no files of the user's
        }
        if (excludedFolder(sub.folder.identity())) {
            ++report_.excludedFolders;
            place_.pop_back();
            continue;
        }
        path.append(name).push_back('/');
        Level level{std::move(sub.folder), {}, std::move(name), path.size(), {}, 0};
        level.identity = level.folder.identity();
        levels_.push_back(std::move(level));
        // The walk keeps the start folder and the last openLevels folders open.
        if (levels_.size() > openLevels_ + 1) {
            levels_[levels_.size() - openLevels_ - 1].folder.close();
        }
        if (!listFolder(levels_.back().folder, path, &levels_.back().subfolders)) {
            return;
        }
        if (folderReadAhead_ != nullptr) {
            folderReadAhead_->listedElsewhere(place_, belowStart(path), levels_.back().subfolders);
        }
    }
}

Text withSeparator(const Text& folder) {
    const Text separator("/");
    return textRight(folder, 1) == separator ? folder : concatText(folder, separator);
}

void appendPath(std::string& out, const Text& path) {
    out.append(path.view());
}

std::string folderProblemWords(FolderProblem problem) {
    switch (problem) {
    case FolderProblem::Missing:
        return "文件夹不存在";
    case FolderProblem::NotAFolder:
        return "不是文件夹";
    case FolderProblem::NoAccess:
        return "无法读取文件夹（没有权限）";
    case FolderProblem::PseudoFileSystem:
        return "是系统的伪文件系统（如 proc、sysfs），不查看";
    default:
        return "无法读取文件夹";
    }
}

} // namespace

void collectFolderFiles(AppState& state, const Text& folder) {
    Walk walk(state, {}, true);
    FolderOpening opening = openFolder(folder);
    if (!opening.folder.isOpen()) {
        walk.pump(); // as an enumeration that could not be opened
        return;
    }
    std::string path = folder.str();
    walk.listFolder(opening.folder, path, nullptr);
}

void collectTree(AppState& state, const Text& folder, const std::function<void(int32_t)>& listed,
                 bool letEventsThrough, ReadAhead readAhead,
                 std::optional<int64_t> clearLeftoversChangedBefore, const WalkOptions& options) {
    Walk walk(state, listed, letEventsThrough, readAhead, clearLeftoversChangedBefore, options);
    walk.walkTree(withSeparator(folder));
}

WalkOptions walkOptionsOf(std::string_view excluded) {
    std::vector<Text> entries;
    for (const std::string& entry : pickEntries(excluded)) {
        entries.emplace_back(entry);
    }
    return walkOptionsOf(entries);
}

WalkOptions walkOptionsOf(const std::vector<Text>& excluded) {
    WalkOptions options;
    const char* home = std::getenv("HOME");
    for (const Text& typed : excluded) {
        std::string entry = typed.str();
        if (entry.find('/') == std::string::npos) {
            if (entry != "." && entry != "..") {
                options.excludedNames.push_back(std::move(entry));
            }
            continue;
        }
        if (entry.starts_with("~/") && home != nullptr && home[0] == '/') {
            entry.replace(0, 1, home);
        }
        if (!entry.starts_with('/')) {
            continue; // relative to nothing a user could mean
        }
        const FolderOpening opening = openFolder(Text(entry));
        if (opening.folder.isOpen()) {
            options.excludedFolders.push_back(opening.folder.identity());
        }
    }
    return options;
}

std::string defaultExcludedFolders() {
    std::string journals = journalRootPath();
    if (journals.empty()) {
        return joinEntries({".git", ".svn", ".hg", "node_modules"}); // no state folder is named
    }
    const char* home = std::getenv("HOME");
    const std::string homeFolder = home != nullptr && home[0] == '/' ? std::string(home) + "/" : "";
    if (!homeFolder.empty() && homeFolder != "/" && journals.starts_with(homeFolder)) {
        journals.replace(0, homeFolder.size() - 1, "~");
    }
    return joinEntries({".git", ".svn", ".hg", "node_modules", journals});
}

std::string startProblemMessage(const WalkReport& report) {
    if (report.startProblem == FolderProblem::None) {
        return {};
    }
    std::string message = "未查看任何文件：" + folderProblemWords(report.startProblem) + "：";
    appendPath(message, report.root);
    return message;
}

std::string walkNote(const WalkReport& report) {
    std::string note;
    auto add = [&](const std::string& part, const std::vector<Text>& named, int32_t count) {
        note += note.empty() ? "" : "；";
        note += part;
        for (size_t k = 0; k < named.size(); ++k) {
            note += k == 0 ? "：" : "、";
            appendPath(note, named[k]);
        }
        if (count > static_cast<int32_t>(named.size()) && !named.empty()) {
            note += " 等";
        }
    };
    if (report.unreadableFolders > 0) {
        add(std::to_string(report.unreadableFolders) + " 个文件夹无法读取", report.firstUnreadable,
            report.unreadableFolders);
    }
    if (report.leftoversRemoved > 0) {
        add("清除了 " + std::to_string(report.leftoversRemoved) + " 个遗留的临时文件", {}, 0);
    }
    if (report.leftoversKept > 0) {
        add(std::to_string(report.leftoversKept) + " 个遗留的临时文件无法删除",
            report.firstLeftoversKept, report.leftoversKept);
    }
    if (report.excludedFolders > 0) {
        add("跳过了 " + std::to_string(report.excludedFolders) + " 个排除的文件夹", {}, 0);
    }
    if (report.filesWithoutMemory > 0) {
        add(std::to_string(report.filesWithoutMemory) + " 个文件因内存不足未能查看", {}, 0);
    }
    return note;
}

} // namespace quarnel
