#include "EventPump.h"
#include "FileServices.h"
#include "Handlers.h"
#include "PreviewText.h"
#include "RunSupport.h"
#include "Sha256.h"

namespace quarnel {

namespace {

// A file a dry run would rewrite: shown as the conversion would write it (a GBK file's new bytes
// read as GBK), with what it changes marked; statusEdit says how many characters change, or that
// the file no longer holds what the dry run read (so that writing will leave it alone).
void previewWouldRewrite(AppState& state, FormView& view, uint64_t serial) {
    const Text path = view.selectedPath();
    view.setStatusPath(path, "");
    const DryRun* dryRun = state.dryRun ? &*state.dryRun : nullptr;
    const ConversionVariant variant =
        dryRun != nullptr ? dryRun->variant : view.conversionVariant();
    const bool gbk = dryRun != nullptr ? dryRun->gbk : view.gbkConversionChecked();
    const DryRunFile* read = dryRunFileOf(dryRun, state.fileList, path);
    const std::optional<Digest> expected =
        read != nullptr ? std::optional(read->digest) : std::nullopt;
    std::unique_ptr<CodeViewText> text = view.newCodeViewText();
    std::optional<ConversionPreviewText> preview;
    bool changedSince = false;
    AsideWork([&] {
        {
            const Bytes content = readFileBytes(path);
            changedSince = expected && sha256(content.view()) != *expected;
            preview = conversionPreviewText(content.view(), variant, gbk);
        }
        if (preview && text != nullptr) {
            text->reserve(preview->shown.size());
            if (text->add(preview->shown)) {
                text->setPieceBreaks(std::move(preview->pieceBreaks));
            } else {
                preview->changed.clear();
                preview->byPhrase.clear();
            }
        }
        if (preview) {
            std::string().swap(preview->shown);
        }
    }).finish();
    pumpEvents();
    if (state.previewSerial != serial) {
        return;
    }
    if (view.selectedPath() != path) {
        view.clearCodeView();
        return;
    }
    const std::string note =
        changedSince ? "此文件在预览后已被修改，写入时将保持不变"
        : preview ? "将改写，" + std::to_string(preview->changedCharacters) + " 个字符改变"
                  : "无法预览转换结果";
    view.setStatusPath(path, note);
    if (text != nullptr) {
        view.showCodeViewChanges(std::move(text),
                                 preview ? preview->changed : std::vector<TextRange>(),
                                 preview ? preview->byPhrase : std::vector<TextRange>());
    }
}

} // namespace

void previewSelection(AppState& state, FormView& view) {
    const uint64_t serial = ++state.previewSerial;
    // The selection is fetched anew at every step.
    view.setResultTooltip(view.selectedPath());
    // A file the conversion left alone says why, so that nobody takes it for converted.
    const std::optional<ConvertOutcome> outcome = view.selectedOutcome();
    if (outcome == ConvertOutcome::WouldRewrite) {
        previewWouldRewrite(state, view, serial);
        return;
    }
    const std::optional<UndoOutcome> undone = view.selectedUndoOutcome();
    std::string_view note;
    if (outcome && isLeftUnchanged(*outcome)) {
        note = outcomeInfo(*outcome).reason;
    } else if (undone && !isBackToOriginal(*undone)) {
        note = undoOutcomeInfo(*undone).reason;
    }
    view.setStatusPath(view.selectedPath(), note);
    const Text path = view.selectedPath();
    // A conversion's files (and an undo's) are shown as the conversion read them: as UTF-8 when
    // they are UTF-8 throughout, else as GBK, whatever the boxes say; a search's as it searched.
    const bool asConverted = outcome.has_value() || undone.has_value();
    SearchKey key = searchKeyOf(view);
    key.autoEncoding = key.autoEncoding || asConverted;
    // A large file takes a while to read, decode and take in: the window goes on meanwhile.
    std::unique_ptr<CodeViewText> text = view.newCodeViewText();
    PreviewText preview;
    AsideWork([&] {
        // The file's bytes go before the pane takes in its text, which is made at its full
        // size: the file is never held more than twice over.
        preview = previewText(readFileBytes(path).view(), key);
        if (text != nullptr) {
            text->reserve(preview.shown.size());
            if (text->add(preview.shown)) {
                text->setPieceBreaks(std::move(preview.pieceBreaks));
            } else {
                preview.hits.clear();
            }
        }
        std::string().swap(preview.shown); // the pane's text holds it now
    }).finish();
    // However soon the file was in, events go through before it is shown.
    pumpEvents();
    // The latest selection wins. A later preview has the pane now; a list changed under this one
    // (a run cleared it, the window went) leaves it nothing of its own to show.
    if (state.previewSerial != serial) {
        return;
    }
    if (view.selectedPath() != path) {
        view.clearCodeView();
        return;
    }
    if (text != nullptr) {
        view.showCodeViewText(std::move(text), preview.hits);
    }
}

} // namespace quarnel
